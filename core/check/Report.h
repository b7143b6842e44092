#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/check/Standing.h"
#include "core/platform/Dates.h"
#include "core/platform/Text.h"

namespace vantrel {

// The answer of one check, as the user reads it: the folder's title and trail, the
// linked files grouped into places of one standing and one location, what was set aside
// and whether links from other folders are known.
//
// A plain value with no stored form: the application keeps the scan result and the date
// of a check, rebuilds the report with Report(result) and puts the stored date into
// `checked`. Building one reads nothing but the result, apart from the cloud folders
// (Cloud), relinked copies (relinkedOriginals) and, for /media paths, the mount table.
// The scan is held shared and never changed, so copies of a report and reports rebuilt
// from one scan hold that scan once. Any thread may build and read reports.
struct Report {
  using Standing = vantrel::Standing;

  // The ten standings in raw-value order.
  static constexpr std::array<Standing, 10> allStandings = {
      Standing::missing,  Standing::synced, Standing::possible,  Standing::oneMac, Standing::thisMac,
      Standing::driveOff, Standing::locked, Standing::elsewhere, Standing::fixed,  Standing::inside};
  static constexpr std::int64_t raw(Standing standing) { return static_cast<std::int64_t>(standing); }
  // Nothing outside 0 to 9.
  static std::optional<Standing> standingFrom(std::int64_t raw);

  // Linked files of one standing and one location. Its identity is `path`.
  struct Place {
    // `drive` empty, `service` false, `names` empty; `copiesThere` defaults to `copies`.
    Place(Standing standing_, std::string name_, std::string path_, std::vector<std::string> usedBy_,
          std::int64_t files_, std::int64_t copies_, std::string copiesIn_,
          std::optional<std::int64_t> copiesThere_ = std::nullopt);

    Standing standing;
    std::string name;                 // the label
    std::string path;                 // the label again, in a report built from a scan
    std::vector<std::string> usedBy;  // project names without extension; distinct, ascending
    std::int64_t files;               // distinct linked files
    // How many files have a same-named file inside the checked folder that the user may
    // mean (looked for only in missing, oneMac and cloud driveOff places)...
    std::int64_t copies;
    // ...the folder below the checked one where most of them lie (its last two levels),
    // empty when there are none or they lie in the checked folder itself...
    std::string copiesIn;
    std::string drive{};       // "This Mac", a volume's name or a cloud service, of the first link
    bool service = false;      // the first link's stored path lies in a cloud service
    std::int64_t copiesThere;  // ...and how many lie there.
    // The files as the user reads them: the file name, or a path tail where several
    // share a name; in natural order.
    std::vector<std::string> names{};

    friend bool operator==(const Place&, const Place&) = default;
  };

  // Something set aside or not read, with a count. Its identity is `name`.
  struct Aside {
    std::string name;  // the title, such as "Online-only files"
    std::string why;   // one line saying why
    std::int64_t count = 0;
    bool unread = false;                // not read or checked at all
    std::optional<std::string> unit{};  // the singular noun of one item, when given
    friend bool operator==(const Aside&, const Aside&) = default;
  };

  // One linked file that the report counts.
  struct File {
    std::string path;  // the file key
    Standing standing{};
    std::vector<std::string> projects;  // the projects that link it; distinct, ascending
    friend bool operator==(const File&, const File&) = default;
  };

  // A project in another folder that links files of this folder. Its identity is `id`.
  struct User {
    std::string id;          // the project's path
    std::string name;        // its file name
    std::string place;       // where it lies
    std::int64_t files = 0;  // distinct files of this folder it links
    friend bool operator==(const User&, const User&) = default;
  };

  // What groups counted links into one place.
  struct Key {
    Standing s{};
    std::string place;
    friend bool operator==(const Key&, const Key&) = default;
  };

  using Counted = std::vector<std::pair<Standing, Scan::Found>>;
  // Counted links grouped by file key, each key's links in their order.
  using Grouped = std::map<std::string, Counted, text::Before>;

  // The report of a check; `checked` is now. The first two take a copy of the result (or
  // take it over); the third shares it, and gathers its places on `threads` threads (0: one
  // per core); the report is the same whatever the count.
  explicit Report(const Scan::Result& result);
  explicit Report(Scan::Result&& result);
  explicit Report(std::shared_ptr<const Scan::Result> result, unsigned threads = 0);
  // A canned report: `root` empty, `checked` now, no scan.
  Report(std::string name_, std::string trail_, std::int64_t projects_, std::vector<Place> places_,
         std::vector<Aside> asides_, bool inboundChecked_);

  std::string root{};  // the checked folder's canonical path; empty in a canned report
  Date checked = now();
  std::shared_ptr<const Scan::Result> scan{};  // null in a canned report
  std::string name;             // the folder's title
  std::string trail;            // where the folder sits: the last three components of its parent
  std::int64_t projects = 0;    // project files read
  std::vector<Place> places;    // in report order
  std::vector<Aside> asides;    // in their fixed order
  bool inboundChecked = false;  // the other-folders index has been searched

  // The names of the two asides about online-only items, for finding them.
  static constexpr std::string_view online = "Online-only projects";
  static constexpr std::string_view onlineFiles = "Online-only files";

  // One entry per distinct linked file that the report counts, by standing and then path;
  // empty without a scan.
  std::vector<File> each() const;
  // Linked files over all places, or over the places of one standing.
  std::int64_t total() const;
  std::int64_t files(Standing standing) const;
  // Where the checked folder lies: "This Mac", a volume's name or a cloud service.
  std::string home() const;

  // The projects in other folders that link files of this folder, most files first;
  // empty without a scan or without what the other folders know.
  std::vector<User> users() const;
  // The same for any links into `root`, such as those a planned move would break.
  static std::vector<User> users(const std::vector<Scan::Found>& founds, const std::string& root);
  static User user(const std::string& project, const std::vector<Scan::Found>& founds, const std::string& root);

  // The title of a folder: its name, or "parent › name" for a short, generic or "_" name.
  static std::string title(const std::string& folder);

  // Where the checked folder is: when it is not on this machine's own disk, a file found
  // on this machine stands out.
  enum class Folder { onThisMac, apart };
  // The report standing of a link.
  static Standing standing(const Scan::Found& found, Folder folder);
  // "This Mac", a volume's name or a cloud service's name.
  static std::string place(const std::string& path);
  // The identity of a linked file: where it was found; else where this machine's copy of
  // its cloud folder would hold it; else the stored path.
  static std::string fileKey(const Scan::Found& found);
  // The links that a report counts, in the result's order: links of projects of the six
  // kinds, without the broken links of an original that has a relinked copy, and of the
  // links to one file only those with its worst standing.
  static Counted counted(const Scan::Result& result);
  static Grouped byFile(const Counted& counted);

  // The short location label of a path seen from the checked folder `root`.
  static std::string location(const std::string& path, const std::string& root);
  // One place from its key and its links, in the order counted.
  static Place gather(const Key& key, const std::vector<Scan::Found>& founds, const std::string& root);
};

}  // namespace vantrel
