#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/check/LinksByProject.h"
#include "core/check/Scan.h"

namespace vantrel {

// The projects a collect offers: which of a check's projects the Collect page lists and
// which it ticks by default. Plain functions of the check's result and the project files'
// names and marks; they read the disk only for marks and file status, write nothing and
// never throw. Collect carries them (Collect::offered), so the page asks the plan's type.
struct CollectOffered {
  // Whether the user handed the copies off to a folder of their choosing (yes) or keeps
  // them next to the projects (no).
  enum class HandOff { no, yes };

  // A project the Collect page lists, with its default tick.
  struct Offered {
    std::string path;  // as it stands in the scan
    bool on = false;
    friend bool operator==(const Offered&, const Offered&) = default;
  };

  // The projects the page offers, in the scan's order (with HandOff::yes every project,
  // then the online-only ones; otherwise only those that reach outside the folder),
  // leaving out copies a collect made inside the folder and project copies in a
  // "(Footage)" folder that something links. One member of each family is ticked: the
  // latest relinked copy, else the original, else the first in the Finder's order;
  // another only when keepTicked says so.
  static std::vector<Offered> offered(const Scan::Result& scan, HandOff handOff);
  // The offered paths ticked by default, in the same order.
  static std::vector<std::string> ready(const Scan::Result& scan, HandOff handOff);
  // Whether a copy that is not its family's preferred member is ticked anyway: never with
  // HandOff::yes; otherwise a copy someone has worked in since it was made, when it is an
  // After Effects or Premiere project, or when some of its outside files are not beside it
  // (nor in "tex/" beside it).
  static bool keepTicked(const std::string& path, HandOff handOff, const LinksByProject& links);
  // The projects that use files outside the checked folder, or files a move of the folder
  // would lose, directly or through the projects they link.
  static std::set<std::string> reachingOut(const Scan::Result& scan);
  // Where the original of a project copy would be: copy suffixes taken off the name, a
  // "_relinked" or "_Archive" folder counting as its parent, and a folder named after the
  // copy counting as the copy's own.
  static std::string originalPath(const std::string& path);
};

}  // namespace vantrel
