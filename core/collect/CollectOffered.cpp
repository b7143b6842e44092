#include "core/collect/CollectOffered.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/check/Result.h"
#include "core/collect/NameView.h"
#include "core/files/CopyMarks.h"
#include "core/files/CopyNames.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// A link that leaves the folder: found outside it, or inside it but lost if the folder
// moved alone. A "possible" file is only a guess and does not count.
bool reachesOut(const Scan::Found& found) {
  if (!found.actual || found.standing == Standing::possible) return false;
  return found.standing != Standing::inside || found.stays == false;
}

// Folders that hold relinked copies and put-away projects beside their originals.
bool isCopiesFolder(const std::string& name) { return name == "_relinked" || name == "_Archive"; }

}  // namespace

std::set<std::string> CollectOffered::reachingOut(const Scan::Result& scan) {
  std::unordered_set<std::string_view> reaching;
  std::vector<const Scan::Found*> nested;
  for (const Scan::Found& found : scan.links) {
    if (reachesOut(found)) reaching.insert(found.project.str());
    if (found.standing == Standing::inside && found.actual &&
        ProjectFile::isType(lowerExtension(nameView(*found.actual)))) {
      nested.push_back(&found);
    }
  }
  // A project reaches out through every project it links that does: repeat until a
  // whole pass adds nothing, so chains of any depth and any order are followed.
  for (bool added = true; added;) {
    added = false;
    for (const Scan::Found* found : nested) {
      if (reaching.contains(*found->actual) && reaching.insert(found->project.str()).second) added = true;
    }
  }
  std::set<std::string> out;
  for (const std::string_view project : reaching) out.emplace(project);
  return out;
}

std::string CollectOffered::originalPath(const std::string& path) {
  const PathParts parts = PathParts::of(path);
  const NameParts name = NameParts::of(parts.name);
  const std::string stripped = withoutCopySuffixes(name.base);

  std::string home = parts.folder;
  if (isCopiesFolder(PathParts::of(home).name)) home = PathParts::of(home).folder;
  const std::string homeName = PathParts::of(home).name;

  std::string folder = home;
  // A copy in a folder of its own named after it (Art_collected/Art_collected.psd):
  // the original sits beside that folder.
  if (homeName != stripped && withoutCopySuffixes(homeName) == stripped) folder = PathParts::of(home).folder;
  const std::string original = name.extension.empty() ? stripped : stripped + "." + name.extension;
  return joinPath(folder, original);
}

bool CollectOffered::keepTicked(const std::string& path, HandOff handOff, const LinksByProject& links) {
  if (handOff == HandOff::yes) return false;
  if (!hasCopySuffix(path)) return false;
  if (!savedSinceMade(path)) return false;  // a copy nobody has worked in
  const std::string extension = lowerExtension(PathParts::of(path).name);
  if (extension == "aep" || extension == "prproj") return true;

  // Photoshop, Illustrator and Cinema 4D copies keep their files beside them (or in
  // "tex"): such a copy needs collecting only while some of them are elsewhere.
  const auto own = links.find(path);
  if (own == links.end()) return false;
  const std::string folder = PathParts::of(path).folder;
  for (const Scan::Found* link : own->second) {
    const Scan::Found& found = *link;
    if (!found.actual || found.standing == Standing::possible || found.standing == Standing::inside) continue;
    const std::string name = found.link.name();
    if (!Lookup::exists(joinPath(folder, name)) && !Lookup::exists(joinPath(folder, "tex/" + name))) return true;
  }
  return false;
}

std::vector<CollectOffered::Offered> CollectOffered::offered(const Scan::Result& scan, HandOff handOff) {
  // Handed off, every project is offered whether it reaches out or not.
  const std::set<std::string> reaching = handOff == HandOff::no ? reachingOut(scan) : std::set<std::string>{};

  std::vector<std::string> list = scan.projects;
  if (handOff == HandOff::yes) list.insert(list.end(), scan.onlineOnly.begin(), scan.onlineOnly.end());

  // What the links reach, asked only about projects in a "(Footage)" folder: most folders
  // have none.
  std::optional<std::unordered_set<std::string_view>> linked;
  const auto isLinked = [&](const std::string& path) {
    if (!linked) {
      linked.emplace();
      for (const Scan::Found& found : scan.links) {
        if (found.actual) linked->insert(found.actual.str());
      }
    }
    return linked->contains(path);
  };

  // The preferred member of each family, in the Finder's order: the last relinked copy,
  // else the original itself, else the first collected copy.
  std::vector<std::string> sorted = list;
  text::naturalSort(sorted);
  std::unordered_map<std::string, std::string> preferred;
  for (const std::string& path : sorted) {
    const std::string original = originalPath(path);
    const bool relinked = PathParts::of(path).name.find("_relinked") != std::string::npos;
    const auto recorded = preferred.find(original);
    if (recorded == preferred.end() || relinked) {
      preferred[original] = path;
    } else if (path == original && recorded->second.find("_relinked") == std::string::npos) {
      recorded->second = path;
    }
  }

  // Grouped only when a copy needs its links looked at: most folders have none.
  std::optional<LinksByProject> links;
  std::vector<Offered> out;
  for (const std::string& path : list) {
    if (handOff == HandOff::no && !reaching.contains(path)) continue;
    // A project copy in a collected media folder that some project uses belongs to that
    // project's collect.
    if (path.find("(Footage)/") != std::string::npos && isLinked(path)) continue;
    if (ProjectFile::isCollectedCopy(path, scan.root)) continue;
    const auto recorded = preferred.find(originalPath(path));
    bool on = recorded != preferred.end() && recorded->second == path;
    if (!on && handOff == HandOff::no && hasCopySuffix(path)) {
      if (!links) links = linksByProject(scan.links);
      on = keepTicked(path, handOff, *links);
    }
    out.push_back({path, on});
  }
  return out;
}

std::vector<std::string> CollectOffered::ready(const Scan::Result& scan, HandOff handOff) {
  std::vector<std::string> out;
  for (const Offered& one : offered(scan, handOff)) {
    if (one.on) out.push_back(one.path);
  }
  return out;
}

}  // namespace vantrel
