// The look of Clean Up: what is known of every original in a folder that has a relinked
// copy, from a fresh scan, the index of other folders and the files' content sums.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/check/Families.h"
#include "core/check/LinksByProject.h"
#include "core/check/ResolverParts.h"
#include "core/cleanup/CleanUp.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/files/Paths.h"
#include "core/files/SafeMoves.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"

namespace vantrel {
namespace {

// "C:\…", "c:/…" or "\\server\…".
bool isWindowsPath(std::string_view path) {
  if (path.starts_with("\\\\")) return true;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// Lexical, and exact as stored: the equal or a "/" after the folder.
bool isUnder(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::string lastName(const std::string& path) {
  if (isWindowsPath(path)) {
    const auto end = path.find_last_not_of("\\/");
    if (end == std::string::npos) return {};
    const auto start = path.find_last_of("\\/", end);
    return path.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
  const auto parts = pathComponents(path);
  if (parts.empty()) return {};
  // A trailing "/" is a component of its own; the name is the one before it.
  if (parts.size() > 1 && parts.back() == "/") return parts[parts.size() - 2];
  return parts.back();
}

// Paths → their canonical forms, each looked up once per look.
class Reals {
 public:
  const std::string& operator()(const std::string& path) {
    auto found = reals_.find(path);
    if (found == reals_.end()) found = reals_.emplace(path, canonicalPath(path)).first;
    return found->second;
  }

 private:
  std::unordered_map<std::string, std::string> reals_;
};

// Files summed at once: enough to keep the disk and the hashing busy together, few enough
// that a spinning disk is not sent back and forth between them.
constexpr unsigned kSummers = 4;

// The content sum, or nothing when it cannot be taken (online only, unreadable, cancelled).
std::optional<std::string> sumOf(const std::string& path, const Cancel& cancel) {
  try {
    return fileSum(path, cancel);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

using Record = Relink::Record;

// The indexes that every original of one look is checked against.
struct Indexes {
  LinksByProject byProject;                            // by real project path
  PathSet read;                                        // real paths of the projects the scan read
  std::map<std::string, std::set<std::string>> users;  // used file → projects
  std::vector<std::string> unknowns;                   // projects whose links are not known
  PathSet unreadReal;                                  // real paths of the folder's projects the scan could not read
};

class Look {
 public:
  Look(const std::vector<Record>& records, const std::vector<CleanUp::Away>& away, const Cancel& cancel)
      : records_(records), away_(away), cancel_(cancel) {}

  CleanUp::Facts run(const std::string& folder, const Others& others) {
    // A fresh scan, never an earlier check: the files are about to be moved.
    Scan::Result result = Scan(folder, Moves()).run(cancel_);
    const std::string realRoot = reals_(result.root);
    CleanUp::Facts facts{.root = result.root};

    // Originals of this folder with copies of their own: a copy written over its
    // original (with a backup) leaves nothing to put away.
    for (const auto& record : records_)
      if (!record.backup && record.from != record.to && isUnder(reals_(record.from), realRoot))
        mine_.push_back(&record);

    std::vector<std::pair<std::string, std::vector<const Record*>>> groups;
    for (const Record* record : mine_) {
      auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == record->from; });
      if (group == groups.end()) group = groups.insert(groups.end(), {record->from, {}});
      group->second.push_back(record);
    }
    if (groups.empty()) {
      facts.scan = std::move(result);
      return facts;
    }

    index(result, realRoot, others, groups, facts);
    sumAhead(groups);
    for (const auto& [from, group] : groups)
      if (auto fact = factOf(from, group)) facts.all.push_back(std::move(*fact));
    std::stable_sort(facts.all.begin(), facts.all.end(), [](const CleanUp::Fact& a, const CleanUp::Fact& b) {
      return text::naturalCompare(a.from, b.from) < 0;
    });
    facts.scan = std::move(result);
    return facts;
  }

 private:
  void index(const Scan::Result& result, const std::string& realRoot, const Others& others,
             const std::vector<std::pair<std::string, std::vector<const Record*>>>& groups, CleanUp::Facts& facts) {
    indexes_.byProject = linksByProject(result.links, [this](const std::string& project) { return reals_(project); });
    for (const auto& project : result.projects) indexes_.read.insert(reals_(project));
    for (const auto& [path, why] : result.unread) indexes_.unreadReal.insert(reals_(path));

    std::vector<Scan::Found> allLinks = result.links;
    auto outside = others.into(result.root, indexes_.read);
    allLinks.insert(allLinks.end(), std::make_move_iterator(outside.begin()), std::make_move_iterator(outside.end()));
    indexes_.users = CleanUp::usedBy(allLinks, realRoot, away_);

    // Indexed projects that could not be read and that the scan did not read either.
    std::vector<std::string> unreadable;
    for (const auto& [path, project] : others.projects) {
      if (!project.anyWhy()) continue;
      if (!isUnder(path, realRoot) || !ProjectFile::isType(lowerExtension(PathParts::of(path).name)))
        unreadable.push_back(path);
    }
    for (const auto& path : unreadable) {
      const bool couldUse = std::any_of(groups.begin(), groups.end(),
                                        [&path](const auto& group) { return CleanUp::canUse(path, group.first); });
      if (couldUse) ++facts.unread;
    }

    indexes_.unknowns = result.onlineOnly;
    for (const auto& [path, why] : result.unread)
      if (ProjectFile::isType(lowerExtension(PathParts::of(path).name))) indexes_.unknowns.push_back(path);
    indexes_.unknowns.insert(indexes_.unknowns.end(), unreadable.begin(), unreadable.end());
  }

  // The sums of the originals and the copies that decide, taken a few files at a time: they
  // are most of the look's work, and one file's hashing then overlaps the others' reading.
  void sumAhead(const std::vector<std::pair<std::string, std::vector<const Record*>>>& groups) {
    std::vector<std::string> paths;
    for (const auto& [from, group] : groups) {
      if (isAway(from)) continue;
      paths.push_back(from);
      paths.push_back(decisive(from, group).second->to);
    }
    std::vector<std::optional<std::string>> sums(paths.size());
    spread(paths.size(), kSummers, 1, [&](std::size_t i) { sums[i] = sumOf(paths[i], cancel_); });
    for (std::size_t i = 0; i < paths.size(); ++i) sums_.emplace(std::move(paths[i]), std::move(sums[i]));
  }

  // The sum taken ahead, else taken now.
  std::optional<std::string> sumTaken(const std::string& path) {
    const auto found = sums_.find(path);
    return found != sums_.end() ? found->second : sumOf(path, cancel_);
  }

  // Put away, and not back at its place: nothing to decide.
  bool isAway(const std::string& from) const {
    const bool logged = std::any_of(away_.begin(), away_.end(),
                                    [&from](const CleanUp::Away& a) { return a.from == from && Lookup::exists(a.to); });
    return logged && !Lookup::exists(from);
  }

  // The record whose copy decides: the last one whose copy is there, else the last one;
  // then along copies of that copy, as long as they are there and new.
  std::pair<const Record*, const Record*> decisive(const std::string& from, const std::vector<const Record*>& group) {
    const auto there =
        std::find_if(group.rbegin(), group.rend(), [](const Record* r) { return Lookup::exists(r->to); });
    const Record* first = there != group.rend() ? *there : group.back();
    const Record* current = first;
    std::set<std::string> seen = {from, first->to};
    for (;;) {
      const auto next = std::find_if(mine_.rbegin(), mine_.rend(), [&current](const Record* r) {
        return r->from == current->to && Lookup::exists(r->to);
      });
      if (next == mine_.rend() || seen.contains((*next)->to)) break;
      current = *next;
      seen.insert(current->to);
    }
    return {first, current};
  }

  std::optional<CleanUp::Fact> factOf(const std::string& from, const std::vector<const Record*>& group) {
    const auto [first, last] = decisive(from, group);
    CleanUp::Fact fact{.from = from, .copy = last->to, .bytes = last->bytes};
    const std::string realFrom = reals_(from);
    const std::string realCopy = reals_(fact.copy);

    if (isAway(from)) return std::nullopt;
    const bool there = Lookup::exists(from);

    std::set<std::string> users;
    for (const auto& key : {realFrom, PathParts::of(realFrom).folder}) {
      const auto found = indexes_.users.find(key);
      if (found == indexes_.users.end()) continue;
      for (const auto& user : found->second)
        if (user != from && !text::same(reals_(user), realFrom)) users.insert(user);
    }
    fact.users.assign(users.begin(), users.end());

    std::set<std::string> unsure;
    for (const auto& path : indexes_.unknowns)
      if (!text::same(reals_(path), realFrom) && CleanUp::canUse(path, from)) unsure.insert(path);
    fact.unsure.assign(unsure.begin(), unsure.end());

    checkOriginal(fact, there, first->fromSum);
    checkCopy(fact, realFrom, realCopy);
    return fact;
  }

  void checkOriginal(CleanUp::Fact& fact, bool there, const std::string& fromSum) {
    if (!there) {
      fact.gone = true;
    } else if (Cloud::isOnlineOnly(fact.from)) {
      fact.offline = true;
      fact.faults.push_back("It's online only now");
    } else if (const auto sum = sumTaken(fact.from); !sum) {
      fact.faults.push_back("It can't be read");
    } else {
      fact.sum = *sum;
      if (fact.sum != fromSum) {
        fact.newer = true;
        fact.faults.push_back("It was saved after its copy was made");
      }
    }
  }

  void checkCopy(CleanUp::Fact& fact, const std::string& realFrom, const std::string& realCopy) {
    const std::string name = curlyQuoted(PathParts::of(fact.copy).name);
    if (!Lookup::exists(fact.copy)) {
      fact.faults.push_back(name + " isn't where it was");
      return;
    }
    if (Cloud::isOnlineOnly(fact.copy)) {
      fact.offline = true;
      fact.faults.push_back(name + " is online only now");
      return;
    }
    const auto sum = sumTaken(fact.copy);
    fact.copySum = sum.value_or("");
    if (!indexes_.read.contains(realCopy) || indexes_.unreadReal.contains(realCopy) || !sum) {
      fact.faults.push_back(name + " can't be read");
      return;
    }

    static const std::vector<const Scan::Found*> kNone;
    const auto linksOf = [this](const std::string& real) -> const std::vector<const Scan::Found*>& {
      const auto found = indexes_.byProject.find(real);
      return found == indexes_.byProject.end() ? kNone : found->second;
    };
    const auto& copyLinks = linksOf(realCopy);
    const auto& origLinks = linksOf(realFrom);

    // Broken links of the copy, each path once.
    std::set<std::string> misses;
    const std::string copyFolder = PathParts::of(fact.copy).folder;
    for (const Scan::Found* found : copyLinks) {
      if (found->standing == Standing::inside || found->standing == Standing::elsewhere ||
          found->standing == Standing::locked)
        continue;
      const std::string& path = found->link.path;
      misses.insert(path.starts_with("/") || isWindowsPath(path) ? path : joinedPath(copyFolder, path));
    }
    if (!misses.empty())
      fact.faults.push_back(name + " still misses " +
                            (misses.size() == 1 ? std::string("a file") : std::to_string(misses.size()) + " files"));

    const auto names = [](const std::vector<const Scan::Found*>& links) {
      std::set<std::string> out;
      for (const Scan::Found* found : links) out.insert(text::lower(lastName(found->link.path)));
      return out;
    };
    const std::set<std::string> origNames = names(origLinks);
    const std::set<std::string> copyNames = names(copyLinks);
    const bool shared = std::any_of(origNames.begin(), origNames.end(),
                                    [&copyNames](const std::string& n) { return copyNames.contains(n); });
    if (!origNames.empty() && !shared) fact.faults.push_back(name + " uses other files now");

    if (origNames.empty()) {
      fact.only = "the same files";
    } else {
      const auto missing = std::find_if(origNames.begin(), origNames.end(),
                                        [&copyNames](const std::string& n) { return !copyNames.contains(n); });
      if (missing != origNames.end()) fact.only = curlyQuoted(*missing);
    }

    // A copy that still matches its record was never saved since it was written.
    fact.opened = fact.faults.empty() && std::none_of(records_.begin(), records_.end(), [&fact](const Record& r) {
                    return r.to == fact.copy && r.toSum == fact.copySum;
                  });
  }

  const std::vector<Record>& records_;
  const std::vector<CleanUp::Away>& away_;
  const Cancel& cancel_;
  std::vector<const Record*> mine_;  // the candidates of this folder, in relinked.json order
  Indexes indexes_;
  Reals reals_;
  std::unordered_map<std::string, std::optional<std::string>> sums_;  // by path, taken ahead
};

}  // namespace

CleanUp::Facts CleanUp::look(const std::string& folder, const std::vector<Relink::Record>& records,
                             const std::vector<Away>& away, const Others& others, const Cancel& cancel) {
  return Look(records, away, cancel).run(folder, others);
}

std::map<std::string, std::set<std::string>> CleanUp::usedBy(const std::vector<Scan::Found>& links,
                                                             const std::string& root,
                                                             const std::vector<Away>& entries) {
  Reals reals;
  // Put-away projects may lie in an archive that a scan meets; they use nothing.
  PathSet put;
  for (const auto& entry : entries) put.insert(reals(entry.to));

  std::map<std::string, std::set<std::string>> index;
  for (const auto& found : links) {
    if (put.contains(reals(found.project))) continue;
    std::vector<std::string> paths;
    if (found.actual) paths.push_back(*found.actual);
    if (auto renamed = renamedDrivePath(found.link.path, root)) paths.push_back(std::move(*renamed));
    for (const auto& path : paths) {
      const std::string& used = reals(path);
      index[used].insert(found.project);
      // Every frame of a linked sequence, and every tile of a UDIM set, is used too.
      const std::string folder = PathParts::of(used).folder;
      for (const auto& member : sequenceMembers(used, found)) index[joinPath(folder, member)].insert(found.project);
    }
  }
  return index;
}

bool CleanUp::canUse(const std::string& project, const std::string& file) {
  const std::string p = lowerExtension(PathParts::of(project).name);
  const std::string k = lowerExtension(PathParts::of(file).name);
  const bool document = k == "psd" || k == "psb" || k == "ai";
  if (p == "indd") return document;
  if (!ProjectFile::isType(p)) return true;
  return document || p == "aep" || k == p || (p == "prproj" && k == "aep");
}

std::set<std::string> CleanUp::fileNames(const std::vector<Scan::Found>& links) {
  std::set<std::string> names;
  for (const auto& found : links) names.insert(text::lower(lastName(found.link.path)));
  return names;
}

}  // namespace vantrel
