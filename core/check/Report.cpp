#include "core/check/Report.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/files/Cloud.h"
#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Drives.h"
#include "core/platform/Env.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// What the user reads.
namespace words {
constexpr std::string_view thisMac = "This Mac";
constexpr std::string_view windowsPC = "A Windows PC";
constexpr std::string_view separator = " \u203A ";
// Folder names too general to title a folder on their own (compared lower-cased).
constexpr std::string_view generic[] = {"working files", "after effects", "project files",
                                        "projects",      "design",        "assets"};

struct AsideText {
  std::string_view name;
  std::string_view why;
  bool unread;
  std::optional<std::string_view> unit;
};
// In the order the report lists them.
constexpr AsideText shortcuts{"Shortcuts to projects", "Not read. They're kept in another folder", true, "shortcut"};
constexpr AsideText damaged{"Projects that wouldn't open", "They may be damaged", true, std::nullopt};
constexpr AsideText folders{"Folders that couldn't be opened", "Nothing in them was checked", true, "folder"};
constexpr AsideText onlineProjects{Report::online,
                                   "Not read. Their contents aren't on this Mac. Open to see what reading them takes",
                                   true, std::nullopt};
constexpr AsideText onlineFiles{Report::onlineFiles, "Found, but they have to download before a project can use them",
                                false, "file"};
constexpr AsideText outputs{"Render output folders", "They don't affect opening a project", false, "folder"};
constexpr AsideText originals{"Originals with a relinked copy", "The files they're missing aren't counted", false,
                              std::nullopt};
constexpr AsideText autoSaves{"Auto-saves", "Skipped", false, std::nullopt};
constexpr AsideText nested{"Collected copies", "Listed, not read", false, std::nullopt};
// An unread project whose message holds this was a shortcut, not a damaged project.
constexpr std::string_view shortcutMark = "shortcut";
}  // namespace words

using Parts = std::vector<std::string>;
using Standing = Report::Standing;

std::string joinedParts(Parts::const_iterator begin, Parts::const_iterator end) {
  std::string out;
  for (auto it = begin; it != end; ++it) {
    if (it != begin) out += words::separator;
    out += *it;
  }
  return out;
}

// At most the first (or last) `count` parts of [begin, end).
std::string firstJoined(Parts::const_iterator begin, Parts::const_iterator end, std::ptrdiff_t count) {
  return joinedParts(begin, end - begin > count ? begin + count : end);
}
std::string lastJoined(Parts::const_iterator begin, Parts::const_iterator end, std::ptrdiff_t count) {
  return joinedParts(end - begin > count ? end - count : begin, end);
}

// The last component of a path as a file URL gives it: "/" for "/", trailing "/" ignored.
std::string_view lastComponentOf(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.find_last_of('/');
  if (path == "/" || slash == std::string_view::npos) return path;
  return path.substr(slash + 1);
}
std::string lastComponent(const std::string& path) { return std::string(lastComponentOf(path)); }

std::string baseName(const std::string& path) { return NameParts::of(PathParts::of(path).name).base; }

bool isProjectPath(const std::string& path) { return ProjectFile::isType(lowerExtension(PathParts::of(path).name)); }

// Numbers texts as the core tells them apart (canonically equivalent texts are one), 0, 1,
// 2 … in the order first seen: a hash look-up per text where an ordered map of a large
// report would compare normalized forms again and again. Holds views: a text added must
// outlive it.
class Distinct {
 public:
  explicit Distinct(std::size_t expected = 0) { numbers_.reserve(expected); }

  // The number of `text`, and whether it is new.
  std::pair<std::size_t, bool> add(std::string_view text) {
    if (const auto known = find(text)) return {*known, false};
    if (!text::isAscii(text)) {
      if (std::string composed = text::nfc(text); composed != text) text = composed_.emplace_back(std::move(composed));
    }
    numbers_.emplace(text, numbers_.size());
    return {numbers_.size() - 1, true};
  }
  // The number of `text`, if it was added. A text found as it is is in NFC already (the
  // keys are NFC forms), so most texts are never normalized.
  std::optional<std::size_t> find(std::string_view text) const {
    auto known = numbers_.find(text);
    if (known == numbers_.end() && !text::isAscii(text)) known = numbers_.find(text::nfc(text));
    if (known == numbers_.end()) return std::nullopt;
    return known->second;
  }
  std::size_t size() const { return numbers_.size(); }

 private:
  absl::flat_hash_map<std::string_view, std::size_t> numbers_;  // NFC form → number
  std::deque<std::string> composed_;                            // the NFC forms that differ from the texts
};

// The drive a path lies on, with the mount table read once for all the paths of one
// report (it settles /media/<a>/<b>).
class DriveNames {
 public:
  std::optional<DrivePath> split(const std::string& path) {
    if (!path.starts_with('/')) return std::nullopt;
    readTable();
    return Drives::split(path, *table_);
  }

  void readTable() {
    if (!table_) table_ = Mounts::table();
  }

  std::string place(const std::string& path) {
    if (auto service = Cloud::service(path)) return *std::move(service);
    if (auto drive = split(path)) return std::move(drive->name);
    return std::string(words::thisMac);
  }

  // Where the label of a path in a home or on a drive begins: the user's name in
  // /Users/<name> or /home/<name>, or the drive's name (/Volumes/<name>, /media/<user>/<name> …).
  std::optional<std::size_t> labelStart(const Parts& parts, const std::string& path) {
    if (parts.size() >= 3 && parts[0] == "/" && (parts[1] == "Users" || parts[1] == "home")) return 2;
    if (const auto drive = split(path)) return pathComponents(drive->root).size() - 1;
    return std::nullopt;
  }

  std::string location(const std::string& path, const std::string& root) {
    const Link asLink(path, Link::Use::media, Link::Entry::file);
    if (asLink.fromPC()) {
      const Parts parts = asLink.components();
      Parts label{std::string(words::windowsPC)};
      for (std::size_t i = 0; i + 1 < parts.size() && i < 2; ++i) label.push_back(parts[i]);
      return joinedParts(label.begin(), label.end());
    }

    const Parts parts = pathComponents(path);
    const auto cloud = std::find(parts.begin(), parts.end(), "CloudStorage");
    if (cloud != parts.end() && parts.end() - cloud > 2) {
      const std::string& account = *(cloud + 1);
      Parts label{account.substr(0, account.find('-'))};
      label.insert(label.end(), cloud + 2, std::min(cloud + 4, parts.end() - 1));
      return joinedParts(label.begin(), label.end());
    }

    if (root != root_) {
      root_ = root;
      rootParts_ = pathComponents(root);
    }
    const Parts& rootParts = rootParts_;
    std::size_t shared = 0;
    const std::size_t most = std::min(rootParts.size(), parts.empty() ? 0 : parts.size() - 1);
    while (shared < most && text::same(parts[shared], rootParts[shared])) ++shared;
    std::size_t start = shared;
    // Seen from elsewhere, a path in a home or on a drive is named from the user or drive.
    if (shared >= 1) {
      if (const auto skip = labelStart(parts, path); skip && parts.size() > *skip + 1 && shared < *skip) {
        start = *skip;
      }
    }
    if (start + 1 < parts.size()) {
      const auto from = parts.begin() + static_cast<std::ptrdiff_t>(start);
      return firstJoined(from, parts.end() - 1, 3);
    }
    if (parts.size() >= 2) return parts[parts.size() - 2];
    return path;
  }

 private:
  std::optional<std::vector<Mount>> table_;
  std::string root_;  // the root of the last location, and its components
  Parts rootParts_;
};

// One counted link with its file key (the found path, or one FileKeys holds).
struct ReportEntry {
  Standing standing;
  const Scan::Found* found;
  const std::string* key;
  std::size_t file;  // the number of its file key among the report's
};

// The file keys of one report; a cloud path's key looks at this machine's cloud folders,
// so each stored path is looked up once.
class FileKeys {
 public:
  const std::string& of(const Scan::Found& found) {
    if (found.actual) return *found.actual;
    auto known = keys_.find(found.link.path);
    if (known == keys_.end()) known = keys_.emplace(found.link.path, Report::fileKey(found)).first;
    return known->second;
  }

 private:
  std::map<std::string, std::string> keys_;
};

Report::Folder folderOf(const Scan::Result& result, DriveNames& drives) {
  return drives.place(result.root) == words::thisMac ? Report::Folder::onThisMac : Report::Folder::apart;
}

Standing standingOf(const Scan::Found& found, Report::Folder folder, DriveNames& drives) {
  switch (found.standing) {
    case Standing::inside:
      return found.stays == false ? Standing::fixed : Standing::inside;
    case Standing::elsewhere:
      if (folder == Report::Folder::apart && drives.place(found.actual.value_or("/")) == words::thisMac)
        return Standing::thisMac;
      return Standing::elsewhere;
    case Standing::synced:
    case Standing::possible:
    case Standing::oneMac:
    case Standing::driveOff:
    case Standing::locked:
      return found.standing;
    default:
      return Standing::missing;
  }
}

bool leftToRelinkedCopy(const Scan::Found& found, const PathSet& originals) {
  if (originals.empty() || !originals.contains(found.project.str())) return false;
  const Standing word = found.standing;
  return word != Standing::inside && word != Standing::elsewhere && word != Standing::locked;
}

std::vector<ReportEntry> countedEntries(const Scan::Result& result, const PathSet& originals, DriveNames& drives,
                                        FileKeys& keys) {
  const Report::Folder folder = folderOf(result, drives);
  std::vector<ReportEntry> kept;
  kept.reserve(result.links.size());
  Distinct numbers(result.links.size());
  std::vector<Standing> worst;  // by file number
  // A project's links come one after another: its path is looked at once for them all.
  const std::string* project = nullptr;
  bool counts = false;
  for (const auto& found : result.links) {
    if (project == nullptr || found.project.str() != *project) {
      project = &found.project.str();
      counts = isProjectPath(*project);
    }
    if (!counts || leftToRelinkedCopy(found, originals)) continue;
    ReportEntry entry{standingOf(found, folder, drives), &found, &keys.of(found), 0};
    const auto [number, added] = numbers.add(*entry.key);
    if (added) {
      worst.push_back(entry.standing);
    } else if (Report::raw(entry.standing) < Report::raw(worst[number])) {
      worst[number] = entry.standing;
    }
    entry.file = number;
    kept.push_back(entry);
  }
  std::erase_if(kept, [&](const ReportEntry& entry) { return worst[entry.file] != entry.standing; });
  return kept;
}

// Distinct texts (canonically equivalent ones are one), ascending by scalar value.
std::vector<std::string> distinctSorted(const std::vector<std::string>& texts) {
  const std::set<std::string, text::Before> set(texts.begin(), texts.end());
  return {set.begin(), set.end()};
}

template <typename Values>
std::int64_t distinctCount(const Values& values) {
  return static_cast<std::int64_t>(PathSet(values.begin(), values.end()).size());
}

// How the files of a place are named for the user: the file name, or, for files that
// share one, each path from the first part where they differ.
// `distinct`: the place's file keys, each once, in their order.
std::vector<std::string> namesOf(const std::vector<const std::string*>& distinct) {
  Distinct byName(distinct.size());
  std::vector<std::string_view> order;  // each name as first seen
  std::vector<std::size_t> named;       // the name number of each key
  std::vector<std::size_t> sharing;     // how many keys have each name
  named.reserve(distinct.size());
  for (const auto* key : distinct) {
    const std::string_view name = lastComponentOf(*key);
    auto number = byName.find(name);
    if (!number) {
      number = byName.add(order.emplace_back(name)).first;
      sharing.push_back(0);
    }
    named.push_back(*number);
    ++sharing[*number];
  }
  // The keys of each shared name, in their order.
  std::map<std::size_t, std::vector<const std::string*>> shared;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (sharing[named[i]] > 1) shared[named[i]].push_back(distinct[i]);
  }

  // Any order here: distinct names and paths never compare equal in the sort below.
  std::vector<std::string> names;
  names.reserve(distinct.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    if (sharing[n] == 1) names.emplace_back(order[n]);
  }
  for (const auto& [number, group] : shared) {
    std::vector<Parts> split;
    for (const auto* key : group) {
      Parts parts;
      std::size_t start = 0;
      for (std::size_t slash; (slash = key->find('/', start)) != std::string::npos; start = slash + 1) {
        parts.push_back(key->substr(start, slash - start));
      }
      parts.push_back(key->substr(start));
      split.push_back(std::move(parts));
    }
    std::size_t shortest = split.front().size();
    for (const auto& parts : split) shortest = std::min(shortest, parts.size());
    std::size_t common = 0;
    while (common + 1 < shortest && std::all_of(split.begin(), split.end(), [&](const Parts& parts) {
             return text::same(parts[common], split.front()[common]);
           })) {
      ++common;
    }
    for (const auto& parts : split) {
      std::string tail;
      for (std::size_t i = common; i < parts.size(); ++i) tail += (i == common ? "" : "/") + parts[i];
      names.push_back(std::move(tail));
    }
  }
  text::naturalSort(names);
  return names;
}

// `founds` and their file keys, side by side; `distinct`: those keys, each once, in their order.
Report::Place gatherWith(const Report::Key& key, const std::vector<const Scan::Found*>& founds,
                         const std::vector<const std::string*>& keys, const std::vector<const std::string*>& distinct,
                         const std::string& root, DriveNames& drives) {
  const std::string firstPath = founds.empty() ? std::string() : founds.front()->link.path;
  const auto firstService = founds.empty() ? std::nullopt : Cloud::service(firstPath);

  // Same-named files inside the checked folder: the location of each file's first copy.
  std::int64_t copies = 0;
  std::string copiesIn;
  std::int64_t copiesThere = 0;
  if (key.s == Standing::missing || key.s == Standing::oneMac || (key.s == Standing::driveOff && firstService)) {
    const std::size_t rootCount = pathComponents(root).size();
    Distinct files;
    std::map<std::string, std::int64_t, text::Before> tally;
    for (std::size_t i = 0; i < founds.size(); ++i) {
      if (!founds[i]->copy || !files.add(*keys[i]).second) continue;
      const Parts parts = pathComponents(*founds[i]->copy);
      const auto below = parts.begin() + static_cast<std::ptrdiff_t>(std::min(rootCount, parts.size()));
      const auto end = below == parts.end() ? below : parts.end() - 1;
      ++tally[lastJoined(below, end, 2)];
    }
    copies = static_cast<std::int64_t>(files.size());
    for (const auto& [location, count] : tally) {
      if (count > copiesThere) {
        copiesIn = location;
        copiesThere = count;
      }
    }
  }

  // Each project's base name once; a project's links mostly come together.
  std::vector<std::string> usedBy;
  absl::flat_hash_set<std::string_view> projects;
  const std::string* last = nullptr;
  for (const auto* found : founds) {
    const std::string& project = found->project;
    if (last != nullptr && project == *last) continue;
    last = &project;
    if (projects.insert(project).second) usedBy.push_back(baseName(project));
  }

  Report::Place place(key.s, key.place, key.place, distinctSorted(usedBy), static_cast<std::int64_t>(distinct.size()),
                      copies, copiesIn, copiesThere);
  place.drive = founds.empty() ? std::string(words::thisMac) : drives.place(firstPath);
  place.service = firstService.has_value();
  place.names = namesOf(distinct);
  return place;
}

Report::User userWith(const std::string& project, const std::vector<const Scan::Found*>& founds,
                      const std::string& root, DriveNames& drives) {
  std::string place;
  if (isAtOrInside(project, root)) {
    const Parts parts = pathComponents(project);
    const auto below = parts.begin() + static_cast<std::ptrdiff_t>(std::min(pathComponents(root).size(), parts.size()));
    place = lastJoined(below, below == parts.end() ? below : parts.end() - 1, 2);
  } else {
    place = drives.location(project, root);
  }
  std::vector<std::string_view> actual;
  for (const auto* found : founds) {
    if (found->actual) actual.push_back(*found->actual);
  }
  return {project, PathParts::of(project).name, std::move(place), distinctCount(actual)};
}

std::vector<Report::Aside> asidesOf(const Scan::Result& result, const PathSet& originals) {
  std::int64_t shortcuts = 0;
  std::int64_t projects = 0;
  std::int64_t folders = 0;
  for (const auto& [path, message] : result.unread) {
    if (!isProjectPath(path)) {
      ++folders;
    } else if (message.find(words::shortcutMark) != std::string::npos) {
      ++shortcuts;
    } else {
      ++projects;
    }
  }
  std::vector<std::string> onlineFiles;
  std::vector<std::string> brokenOriginals;
  for (const auto& found : result.links) {
    if (found.onlineOnly && found.actual) onlineFiles.push_back(*found.actual);
    if (leftToRelinkedCopy(found, originals)) brokenOriginals.push_back(found.project);
  }

  const std::pair<const words::AsideText&, std::int64_t> rows[] = {
      {words::shortcuts, shortcuts},
      {words::damaged, projects},
      {words::folders, folders},
      {words::onlineProjects, static_cast<std::int64_t>(result.onlineOnly.size())},
      {words::onlineFiles, distinctCount(onlineFiles)},
      {words::outputs, result.outputs},
      {words::originals, distinctCount(brokenOriginals)},
      {words::autoSaves, result.autoSaves},
      {words::nested, result.nested},
  };
  std::vector<Report::Aside> asides;
  for (const auto& [row, count] : rows) {
    if (count <= 0) continue;
    std::optional<std::string> unit;
    if (row.unit) unit = std::string(*row.unit);
    asides.push_back({std::string(row.name), std::string(row.why), count, row.unread, std::move(unit)});
  }
  return asides;
}

}  // namespace

std::optional<Report::Standing> Report::standingFrom(std::int64_t value) {
  if (value < 0 || value >= static_cast<std::int64_t>(allStandings.size())) return std::nullopt;
  return allStandings[static_cast<std::size_t>(value)];
}

Report::Place::Place(Standing standing_, std::string name_, std::string path_, std::vector<std::string> usedBy_,
                     std::int64_t files_, std::int64_t copies_, std::string copiesIn_,
                     std::optional<std::int64_t> copiesThere_)
    : standing(standing_),
      name(std::move(name_)),
      path(std::move(path_)),
      usedBy(std::move(usedBy_)),
      files(files_),
      copies(copies_),
      copiesIn(std::move(copiesIn_)),
      copiesThere(copiesThere_.value_or(copies_)) {}

Report::Report(std::string name_, std::string trail_, std::int64_t projects_, std::vector<Place> places_,
               std::vector<Aside> asides_, bool inboundChecked_)
    : name(std::move(name_)),
      trail(std::move(trail_)),
      projects(projects_),
      places(std::move(places_)),
      asides(std::move(asides_)),
      inboundChecked(inboundChecked_) {}

Report::Report(const Scan::Result& result) : Report(std::make_shared<const Scan::Result>(result)) {}

Report::Report(Scan::Result&& result) : Report(std::make_shared<const Scan::Result>(std::move(result))) {}

Report::Report(std::shared_ptr<const Scan::Result> shared, unsigned threads)
    : root(shared->root), scan(std::move(shared)), name(title(root)) {
  const Scan::Result& result = *scan;
  DriveNames drives;
  FileKeys keys;
  const PathSet originals = relinkedOriginals(result.projects);

  // The counted links by standing and label, each group's links in their order.
  struct Group {
    std::string label;  // as first met
    std::vector<const Scan::Found*> founds;
    std::vector<const std::string*> keys;
    std::vector<const std::string*> distinct;  // the keys, each once
  };
  std::array<std::deque<Group>, allStandings.size()> groups;
  std::array<Distinct, allStandings.size()> labels;
  std::string location;
  std::vector<bool> met;  // by file number
  for (const auto& entry : countedEntries(result, originals, drives, keys)) {
    const bool here = entry.standing == Standing::fixed || entry.standing == Standing::inside;
    if (!here) location = drives.location(*entry.key, root);
    const std::string& label = here ? name : location;
    const auto s = static_cast<std::size_t>(raw(entry.standing));
    auto number = labels[s].find(label);
    if (!number) number = labels[s].add(groups[s].emplace_back(Group{label, {}, {}, {}}).label).first;
    Group& group = groups[s][*number];
    group.founds.push_back(entry.found);
    group.keys.push_back(entry.key);
    // The links of one file have one standing and one label: they all fall in this group.
    if (entry.file >= met.size()) met.resize(std::max(entry.file + 1, 2 * met.size()));
    if (!met[entry.file]) {
      met[entry.file] = true;
      group.distinct.push_back(entry.key);
    }
  }
  // Each place is gathered apart from the others: spread them over threads, the largest
  // first, and keep them in their order.
  std::vector<std::pair<std::size_t, const Group*>> todo;
  for (std::size_t s = 0; s < groups.size(); ++s) {
    for (const auto& group : groups[s]) todo.emplace_back(s, &group);
  }
  std::vector<std::size_t> largestFirst(todo.size());
  for (std::size_t i = 0; i < todo.size(); ++i) largestFirst[i] = i;
  std::stable_sort(largestFirst.begin(), largestFirst.end(), [&](std::size_t a, std::size_t b) {
    return todo[a].second->founds.size() > todo[b].second->founds.size();
  });
  std::vector<std::optional<Place>> gathered(todo.size());
  // Read before the copies are made, so that none of them reads it again.
  if (todo.size() > 1) drives.readTable();
  const unsigned cores = threads != 0 ? threads : Env::current().cores();
  spread(todo.size(), cores, 1, [&](std::size_t at) {
    const auto& [s, group] = todo[largestFirst[at]];
    DriveNames own = drives;  // its caches are not for sharing between threads
    gathered[largestFirst[at]] =
        gatherWith({allStandings[s], group->label}, group->founds, group->keys, group->distinct, root, own);
  });
  places.reserve(gathered.size());
  for (auto& place : gathered) places.push_back(*std::move(place));
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    if (a.standing != b.standing) return raw(a.standing) < raw(b.standing);
    if (a.files != b.files) return a.files > b.files;
    return text::before(a.name, b.name);
  });

  asides = asidesOf(result, originals);
  const Parts above = pathComponents(PathParts::of(root).folder);
  trail = lastJoined(above.begin(), above.end(), 3);
  projects = std::count_if(result.projects.begin(), result.projects.end(), isProjectPath);
  inboundChecked = result.others && result.others->searched;
}

Report::Grouped Report::byFile(const Counted& counted) {
  Grouped grouped;
  for (const auto& pair : counted) grouped[fileKey(pair.second)].push_back(pair);
  return grouped;
}

std::vector<Report::File> Report::each() const {
  if (!scan) return {};
  std::vector<File> list;
  for (const auto& [key, pairs] : byFile(counted(*scan))) {
    std::vector<std::string> linking;
    for (const auto& pair : pairs) linking.push_back(pair.second.project);
    list.push_back({key, pairs.front().first, distinctSorted(linking)});
  }
  // The map gave them by path already; the standing leads.
  std::stable_sort(list.begin(), list.end(),
                   [](const File& a, const File& b) { return raw(a.standing) < raw(b.standing); });
  return list;
}

std::int64_t Report::total() const {
  std::int64_t sum = 0;
  for (const auto& place : places) sum += place.files;
  return sum;
}

std::int64_t Report::files(Standing of) const {
  std::int64_t sum = 0;
  for (const auto& place : places) {
    if (place.standing == of) sum += place.files;
  }
  return sum;
}

std::string Report::home() const { return place(root); }

std::vector<Report::User> Report::users() const {
  if (!scan || !scan->others) return {};
  return users(scan->others->links, root);
}

std::vector<Report::User> Report::users(const std::vector<Scan::Found>& founds, const std::string& root_) {
  // The links come project by project: the map is asked once for each run of them.
  std::vector<std::pair<std::string_view, std::vector<const Scan::Found*>>> byProject;
  std::map<std::string_view, std::size_t, text::Before> index;
  std::size_t at = 0;
  for (const auto& found : founds) {
    const std::string& project = found.project;
    if (byProject.empty() || byProject[at].first != project) {
      const auto [known, added] = index.try_emplace(project, byProject.size());
      if (added) byProject.emplace_back(project, std::vector<const Scan::Found*>{});
      at = known->second;
    }
    byProject[at].second.push_back(&found);
  }
  DriveNames drives;
  std::vector<User> out;
  out.reserve(byProject.size());
  for (const auto& [project, linking] : byProject) out.push_back(userWith(std::string(project), linking, root_, drives));
  std::sort(out.begin(), out.end(), [](const User& a, const User& b) {
    if (a.files != b.files) return a.files > b.files;
    return text::before(a.id, b.id);
  });
  return out;
}

Report::User Report::user(const std::string& project, const std::vector<Scan::Found>& founds,
                          const std::string& root_) {
  DriveNames drives;
  std::vector<const Scan::Found*> linking;
  linking.reserve(founds.size());
  for (const auto& found : founds) linking.push_back(&found);
  return userWith(project, linking, root_, drives);
}

std::string Report::title(const std::string& folder) {
  const std::string folderName = text::trimSpaces(lastComponent(folder));
  const std::string parentName = text::trimSpaces(lastComponent(PathParts::of(folder).folder));
  const std::string lowered = text::lower(folderName);
  const bool isGeneric = std::any_of(std::begin(words::generic), std::end(words::generic),
                                     [&](std::string_view generic) { return text::same(lowered, generic); });
  if (text::characters(folderName) >= 6 && !folderName.starts_with('_') && !isGeneric) return folderName;
  if (text::characters(parentName) >= 2) return parentName + std::string(words::separator) + folderName;
  return folderName;
}

Report::Standing Report::standing(const Scan::Found& found, Folder folder) {
  DriveNames drives;
  return standingOf(found, folder, drives);
}

std::string Report::place(const std::string& path) {
  DriveNames drives;
  return drives.place(path);
}

std::string Report::fileKey(const Scan::Found& found) {
  if (found.actual) return *found.actual;
  auto synced = Cloud::syncedPaths(found.link.path);
  if (!synced.empty()) return std::move(synced.front());
  return found.link.path;
}

Report::Counted Report::counted(const Scan::Result& result) {
  DriveNames drives;
  FileKeys keys;
  Counted out;
  for (const auto& entry : countedEntries(result, relinkedOriginals(result.projects), drives, keys)) {
    out.emplace_back(entry.standing, *entry.found);
  }
  return out;
}

std::string Report::location(const std::string& path, const std::string& root_) {
  DriveNames drives;
  return drives.location(path, root_);
}

Report::Place Report::gather(const Key& key, const std::vector<Scan::Found>& founds, const std::string& root_) {
  DriveNames drives;
  FileKeys keys;
  std::vector<const Scan::Found*> each;
  std::vector<const std::string*> fileKeys;
  std::vector<const std::string*> distinct;
  Distinct files;
  for (const auto& found : founds) {
    each.push_back(&found);
    fileKeys.push_back(&keys.of(found));
    if (files.add(*fileKeys.back()).second) distinct.push_back(fileKeys.back());
  }
  return gatherWith(key, each, fileKeys, distinct, root_, drives);
}

}  // namespace vantrel
