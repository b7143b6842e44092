// Turning a check and the user's choices into a relink plan.
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/check/LinksByProject.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/files/CopyNames.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

std::vector<std::string> componentsOf(const std::string& path) {
  return Link(path, Link::Use::media, Link::Entry::file).components();
}

std::vector<std::string> withoutLast(std::vector<std::string> parts, int count) {
  parts.resize(parts.size() - static_cast<std::size_t>(std::clamp<int>(count, 0, static_cast<int>(parts.size()))));
  return parts;
}

bool reaches(const Scan::Found& found) { return !Relink::needsFix(found) && found.actual.has_value(); }

// The key under which a missing file is searched once per plan: a folder link and a file
// link of one path are two things.
std::string keyOf(const Scan::Found& found) {
  std::string key = Relink::fullPath(found);
  if (found.link.isFolder) key += '/';
  return key;
}

std::int64_t sizeOf(const std::string& path) {
  struct stat item {};
  return Lookup::stat(path, item) ? static_cast<std::int64_t>(item.st_size) : 0;
}

// Canonical paths of one plan: the same few thousand media files in a few folders come
// up again and again. An item that is not itself a symbolic link has the canonical path
// of its folder followed by its name, so only folders are resolved in full.
class Canonical {
 public:
  const std::string& operator()(const std::string& path) {
    const auto known = paths_.find(path);
    if (known != paths_.end()) return known->second;
    return paths_.emplace(path, resolve(path)).first->second;
  }

 private:
  std::string resolve(const std::string& path) {
    const auto [folder, name] = PathParts::of(path);
    struct stat item {};
    if (folder.empty() || folder == path || name.empty() || name == "." || name == ".." ||
        ::lstat(path.c_str(), &item) != 0 || S_ISLNK(item.st_mode)) {
      return canonicalPath(path);
    }
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, canonicalPath(folder)).first;
    return joinPath(known->second, name);
  }

  std::unordered_map<std::string, std::string> paths_;
  std::unordered_map<std::string, std::string> folders_;
};

std::map<std::string, std::string> leadsOf(const std::vector<const Scan::Found*>& links, Canonical& canonical) {
  std::map<std::string, std::string> leads;
  for (const Scan::Found* found : links) {
    if (reaches(*found)) leads.emplace(found->link.path, canonical(*found->actual));
  }
  return leads;
}

Relink::Project projectOf(const std::string& path, const std::vector<const Scan::Found*>& links, Relink::Tick tick,
                          Canonical& canonical) {
  Relink::Project project{.from = path, .bytes = sizeOf(path), .on = tick == Relink::Tick::on};
  for (const Scan::Found* found : links) project.links.insert(found->link.path);
  project.leads = leadsOf(links, canonical);
  return project;
}

// The candidate of a guess: the paths that the look found under the link's name and that
// hold a target of its kind, best first.
std::optional<std::string> guess(const Scan::Found& found, const std::string& path, const Relink::Places& places) {
  const auto listed = places.find(nameKey(found.link.name()));
  if (listed == places.end()) return std::nullopt;
  const auto parts = componentsOf(path);
  struct Candidate {
    const std::string* path;
    std::vector<std::string> parts;
    std::size_t length;
  };
  std::vector<Candidate> best;
  int top = -1;
  for (const auto& candidate : listed->second) {
    if (!targetExists(candidate, found.link)) continue;
    auto theirs = componentsOf(candidate);
    const int score = commonTail(parts, theirs);
    if (score < top) continue;
    if (score > top) best.clear();
    top = score;
    best.push_back({&candidate, std::move(theirs), text::characters(candidate)});
  }
  if (best.empty()) return std::nullopt;
  std::stable_sort(best.begin(), best.end(), [](const Candidate& a, const Candidate& b) {
    if (a.length != b.length) return a.length < b.length;
    return text::before(*a.path, *b.path);
  });
  if (top > 1) {
    // Prefer the candidate whose topmost shared folder holds the project: the project's
    // own copy of the footage rather than another job's.
    const std::string project = canonicalPath(found.project);
    for (const auto& candidate : best) {
      const std::string shared = canonicalPath(joinedComponents(withoutLast(candidate.parts, top - 1)));
      if (isAtOrInside(project, shared)) return *candidate.path;
    }
  }
  return *best.front().path;
}

}  // namespace

bool Relink::needsFix(const Scan::Found& found) {
  return found.standing != Standing::inside && found.standing != Standing::elsewhere &&
         found.standing != Standing::locked;
}

std::optional<Relink::Finding> Relink::byRules(const std::vector<const Rule*>& rules, const std::string& path,
                                               const Link& link, Misses& misses) {
  for (const Rule* rule : rules) {
    const auto moved = rule->apply(path);
    if (!moved) continue;
    if (targetExists(*moved, link)) return Finding{Way::rule, *moved, *rule};
    misses[*rule].insert(path);
  }
  return std::nullopt;
}

std::optional<Relink::Finding> Relink::findWay(const Scan::Found& found, const std::string& path,
                                               const Options& options, Misses& misses) {
  const Link& link = found.link;
  if (const auto pick = options.picks.find(path); pick != options.picks.end() && targetExists(pick->second, link)) {
    return Finding{Way::picked, pick->second};
  }
  std::vector<const Rule*> fresh;
  std::vector<const Rule*> kept;
  for (const auto& rule : options.rules) (options.kept.contains(rule) ? kept : fresh).push_back(&rule);
  if (auto byFresh = byRules(fresh, path, link, misses)) return byFresh;
  if (found.standing == Standing::synced && found.actual) return Finding{Way::moved, *found.actual};
  if (auto byKept = byRules(kept, path, link, misses)) return byKept;
  if (auto guessed = guess(found, path, options.places)) return Finding{Way::guess, *guessed};
  if (found.standing == Standing::possible && found.actual) return Finding{Way::possible, *found.actual};
  return std::nullopt;
}

Relink::Project Relink::makeProject(const std::string& path, const std::vector<const Scan::Found*>& links, Tick tick) {
  Canonical canonical;
  return projectOf(path, links, tick, canonical);
}

Relink::Relink(const Scan::Result& scan, const Options& options) : root(scan.root), output(options.output) {
  const LinksByProject byProject = linksByProject(scan.links);
  const auto linksOf = [&byProject](const std::string& path) -> const std::vector<const Scan::Found*>* {
    const auto links = byProject.find(path);
    return links == byProject.end() || links->second.empty() ? nullptr : &links->second;
  };
  const PathSet originals = relinkedOriginals(scan.projects);
  const auto tick = [&options](const std::string& key) -> std::optional<bool> {
    const auto entry = options.ticks.find(key);
    return entry == options.ticks.end() ? std::nullopt : std::optional<bool>(entry->second);
  };
  // Originals that have relinked copies, a collect's own copies and backups are left
  // alone unless the user ticks them.
  std::unordered_map<std::string, bool> defaults;  // asked again for followers
  const auto projectTick = [&](const std::string& path) {
    if (const auto explicit_ = tick(path)) return *explicit_;
    const auto known = defaults.find(path);
    if (known != defaults.end()) return known->second;
    const bool byDefault = !originals.contains(path) && !ProjectFile::isCollectedCopy(path, scan.root) && !isBackup(path);
    defaults.emplace(path, byDefault);
    return byDefault;
  };
  Canonical canonical;

  std::unordered_set<std::string> ticked;
  for (const auto& path : scan.projects) {
    const auto* links = linksOf(path);
    if (links == nullptr || std::none_of(links->begin(), links->end(), [](auto* f) { return needsFix(*f); })) {
      continue;
    }
    projects.push_back(projectOf(path, *links, projectTick(path) ? Tick::on : Tick::off, canonical));
    if (projects.back().on) ticked.insert(path);
  }

  struct Recorded {
    std::size_t group;
    std::string to;
  };
  std::unordered_map<std::string, std::optional<Recorded>> met;  // nothing: lost
  // What each link of a ticked project that needs a fix was met as, by its place in the check.
  std::vector<const std::optional<Recorded>*> metAs(scan.links.size(), nullptr);
  std::unordered_map<std::string, std::size_t> groupAt;
  Misses misses;
  const std::string* lastProject = nullptr;
  bool lastTicked = false;
  for (std::size_t index = 0; index < scan.links.size(); ++index) {
    const Scan::Found& found = scan.links[index];
    if (!needsFix(found)) continue;
    if (lastProject == nullptr || *lastProject != found.project) {
      lastProject = &found.project.str();
      lastTicked = ticked.contains(found.project.str());
    }
    if (!lastTicked) continue;
    const auto [entry, first] = met.try_emplace(keyOf(found));
    metAs[index] = &entry->second;
    if (!first) continue;
    const std::string path = fullPath(found);
    const auto way = findWay(found, path, options, misses);
    if (!way) {
      lost.push_back(Fix{path, found.link});
      continue;
    }
    Group group{.way = way->way};
    if (way->rule) {
      group.from = way->rule->from;
      group.to = way->rule->to;
    } else {
      const auto missing = componentsOf(path);
      const auto there = componentsOf(way->path);
      const int shared = way->way == Way::picked
                             ? 0
                             : std::min({commonTail(missing, there), static_cast<int>(missing.size()) - 1,
                                         static_cast<int>(there.size()) - 1});
      group.from = joinedComponents(withoutLast(missing, shared));
      group.to = joinedComponents(withoutLast(there, shared));
    }
    const std::string id = group.id();
    auto at = groupAt.find(id);
    if (at == groupAt.end()) {
      const bool byDefault = way->way == Way::picked || way->way == Way::moved ||
                             (way->way == Way::rule && !options.kept.contains(*way->rule));
      group.on = tick(id).value_or(byDefault);
      at = groupAt.emplace(id, groups.size()).first;
      groups.push_back(std::move(group));
    }
    groups[at->second].files.push_back(Fix{path, found.link, way->path});
    entry->second = Recorded{at->second, way->path};
  }

  // A rule that leaves files of its folder unfound starts unticked.
  for (auto& group : groups) {
    if (group.way != Way::rule) continue;
    const auto missed = misses.find(Rule{group.from, group.to});
    if (missed == misses.end() || missed->second.empty()) continue;
    group.short_.assign(missed->second.begin(), missed->second.end());
    group.on = tick(group.id()).value_or(false);
  }

  for (const auto& group : groups) {
    if (group.on) files += static_cast<int>(group.files.size());
  }

  for (auto& project : projects) {
    if (!project.on) continue;
    for (const Scan::Found* found : *linksOf(project.from)) {
      const auto* recorded = metAs[static_cast<std::size_t>(found - scan.links.data())];
      if (recorded == nullptr || !*recorded || !groups[(*recorded)->group].on) continue;
      project.map[found->link.path] = (*recorded)->to;
      ++project.files;
    }
  }

  if (output.kind == Output::Kind::replace) {
    for (auto& project : projects) project.to = project.from;
    return;
  }

  // Followers: a project that opens a project getting a copy must open that copy, so it
  // gets one too; and so on, until nothing more follows.
  std::unordered_set<std::string> written;
  for (const auto& project : projects) {
    if (project.on && project.files > 0) written.insert(canonical(project.from));
  }
  if (!written.empty()) {
    std::unordered_map<std::string, std::map<std::string, std::string>> leads;
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& path : scan.projects) {
        const auto* links = linksOf(path);
        if (links == nullptr) continue;
        const std::string& own = canonical(path);
        if (written.contains(own) || !projectTick(path)) continue;
        auto known = leads.find(path);
        if (known == leads.end()) known = leads.emplace(path, leadsOf(*links, canonical)).first;
        if (std::none_of(known->second.begin(), known->second.end(),
                         [&written](const auto& lead) { return written.contains(lead.second); })) {
          continue;
        }
        written.insert(own);
        changed = true;
        const auto planned =
            std::find_if(projects.begin(), projects.end(), [&path](const Project& p) { return p.from == path; });
        if (planned != projects.end()) {
          planned->follows = true;
        } else {
          projects.push_back(projectOf(path, *links, Tick::on, canonical));
          projects.back().follows = true;
        }
      }
    }
  }

  std::set<std::string> taken;
  for (auto& project : projects) {
    if (!project.on) continue;
    const auto [home, name] = PathParts::of(project.from);
    std::string destination = home;
    if (output.kind == Output::Kind::folder && PathParts::of(home).name != "_relinked") {
      destination = joinPath(home, "_relinked");
    }
    const auto [base, extension] = NameParts::of(name);
    std::string copy = withoutCopySuffixes(base) + "_relinked";
    if (!extension.empty()) copy += "." + extension;
    project.to = freeName(joinPath(destination, copy), taken);
    taken.insert(nameKey(project.to));
    if (destination == home) continue;
    // The copy lives one folder down: relative links would no longer find their files,
    // so every found link is pinned to where it was found, a UDIM link keeping its token.
    for (const Scan::Found* found : *linksOf(project.from)) {
      if (needsFix(*found)) continue;
      std::string place = found->actual.value_or(fullPath(*found));
      const std::string linkName = found->link.name();
      if (udimToken(linkName) != std::string::npos) place = joinPath(PathParts::of(place).folder, linkName);
      project.map[found->link.path] = place;
    }
  }
}

}  // namespace vantrel
