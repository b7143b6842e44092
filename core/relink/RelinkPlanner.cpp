// Turning a check and the user's choices into a relink plan.
#include "core/relink/RelinkPlanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/files/CopyNames.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Env.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

// Link does the splitting here just as it does for Rule::apply, so a missing path and a candidate
// are cut by the same rules before their components are compared.
std::vector<std::string> componentsOf(const std::string& path) {
  return Link(path, Link::Use::media, Link::Entry::file).components();
}

// The count is clamped to between 0 and the number of parts: a negative count drops nothing and
// one that is too large leaves an empty list. Dropping 1 from a, b, c leaves a, b.
std::vector<std::string> withoutLast(std::vector<std::string> parts, int count) {
  parts.resize(parts.size() - static_cast<std::size_t>(std::clamp<int>(count, 0, static_cast<int>(parts.size()))));
  return parts;
}

// The least share of projects, and of missing files, worth a thread of its own: each
// costs some tens of microseconds of looking at the disk.
constexpr std::size_t kPlannedProjectsPerThread = 8;
constexpr std::size_t kSearchedFixesPerThread = 32;

// A synced or possible link may have an actual path as well, but it still needs a fix and so does
// not count as reaching its file.
bool reaches(const Scan::Found& found) { return !Relink::needsFix(found) && found.actual.has_value(); }

// The key under which a missing file is searched once per plan: a folder link and a file
// link of one path are two things.
std::string keyOf(const Scan::Found& found) {
  std::string key = Relink::fullPath(found);
  // The trailing slash keeps the two kinds apart: a file link to /a/b is keyed /a/b, a folder link
  // to it /a/b/.
  if (found.link.isFolder) key += '/';
  return key;
}

// A project that can't be looked at counts as 0 bytes and stays in the plan.
std::int64_t sizeOf(const std::string& path) {
  struct stat item {};
  return Lookup::stat(path, item) ? static_cast<std::int64_t>(item.st_size) : 0;
}

}  // namespace

bool Relink::needsFix(const Scan::Found& found) {
  return found.standing != Standing::inside && found.standing != Standing::elsewhere &&
         found.standing != Standing::locked;
}

std::optional<RelinkPlanner::Finding> RelinkPlanner::byRules(const std::vector<const Rule*>& rules,
                                                             const std::string& path, const Link& link,
                                                             Misses& misses) {
  // The order of the rules decides: the first hit ends the search, so the rules after it record no
  // miss for this path.
  for (const Rule* rule : rules) {
    const auto moved = rule->apply(path);
    if (!moved) continue;
    if (targetExists(*moved, link)) return Finding{Way::rule, *moved, *rule};
    // The miss stays recorded even when a later rule finds the file. That is how untickShortRules
    // learns that this rule doesn't cover its whole folder.
    misses[*rule].insert(path);
  }
  return std::nullopt;
}

std::optional<std::string> RelinkPlanner::guess(const Scan::Found& found, const std::string& path,
                                                const Relink::Places& places, Canonical& canonical) {
  const auto listed = places.find(nameKey(found.link.name()));
  if (listed == places.end()) return std::nullopt;
  const auto parts = componentsOf(path);
  struct Candidate {
    const std::string* path;
    std::vector<std::string> parts;
    std::size_t length;
  };
  std::vector<Candidate> best;
  // Below the lowest score there is, so the first candidate with an existing target is kept even
  // if it shares no trailing component.
  int top = -1;
  for (const auto& candidate : listed->second) {
    if (!targetExists(candidate, found.link)) continue;
    auto theirs = componentsOf(candidate);
    // The score counts equal components from the end, the name included:
    // /old/jobA/footage/clip.mov against /new/jobA/footage/clip.mov scores 3.
    const int score = commonTail(parts, theirs);
    if (score < top) continue;
    // A better score drops what was gathered so far, while an equal one joins it. Afterwards best
    // holds only candidates that score top.
    if (score > top) best.clear();
    top = score;
    best.push_back({&candidate, std::move(theirs), text::characters(candidate)});
  }
  if (best.empty()) return std::nullopt;
  // Among equals the shortest path comes first, then text order, so the guess doesn't hang on the
  // order in which the places were listed.
  std::stable_sort(best.begin(), best.end(), [](const Candidate& a, const Candidate& b) {
    if (a.length != b.length) return a.length < b.length;
    return text::before(*a.path, *b.path);
  });
  // A score of 1 can mean that just the name is shared, which says nothing about folders, so the
  // project's location is asked only from 2 up.
  if (top > 1) {
    // Prefer the candidate whose topmost shared folder holds the project: the project's
    // own copy of the footage rather than another job's.
    const std::string& project = canonical(found.project);
    for (const auto& candidate : best) {
      // Dropping top - 1 components leaves the topmost shared folder. With a score of 3,
      // /new/jobA/footage/clip.mov loses 2 and gives /new/jobA, and a project anywhere below that
      // folder picks this candidate.
      const std::string& shared = canonical(joinedComponents(withoutLast(candidate.parts, top - 1)));
      if (isAtOrInside(project, shared)) return *candidate.path;
    }
  }
  return *best.front().path;
}

std::optional<RelinkPlanner::Finding> RelinkPlanner::findWay(const Scan::Found& found, const std::string& path,
                                                             const Relink::Options& options, Misses& misses,
                                                             Canonical& canonical) {
  const Link& link = found.link;
  // A pick whose target doesn't exist is passed over without a word, and the search goes on with
  // the other ways.
  if (const auto pick = options.picks.find(path); pick != options.picks.end() && targetExists(pick->second, link)) {
    return Finding{Way::picked, pick->second};
  }
  std::vector<const Rule*> fresh;
  std::vector<const Rule*> kept;
  // Both lists keep the order of options.rules. The split lets a fresh rule win over the place the
  // check found for a synced file, while a kept rule is tried only after it.
  for (const auto& rule : options.rules) (options.kept.contains(rule) ? kept : fresh).push_back(&rule);
  if (auto byFresh = byRules(fresh, path, link, misses)) return byFresh;
  if (found.standing == Standing::synced && found.actual) return Finding{Way::moved, *found.actual};
  if (auto byKept = byRules(kept, path, link, misses)) return byKept;
  if (auto guessed = guess(found, path, options.places, canonical)) return Finding{Way::guess, *guessed};
  if (found.standing == Standing::possible && found.actual) return Finding{Way::possible, *found.actual};
  return std::nullopt;
}

const std::string& RelinkPlanner::Canonical::operator()(const std::string& path) {
  return paths_.get(path, [&] { return resolve(path); });
}

std::string RelinkPlanner::Canonical::resolve(const std::string& path) {
  const auto [folder, name] = PathParts::of(path);
  struct stat item {};
  // The shortcut needs a real folder and name, and an item that lstat sees and that is no symbolic
  // link. Everything else, a missing item included, is resolved in full, because its canonical
  // path need not be its folder's plus its name.
  if (folder.empty() || folder == path || name.empty() || name == "." || name == ".." ||
      ::lstat(path.c_str(), &item) != 0 || S_ISLNK(item.st_mode)) {
    return canonicalPath(path);
  }
  return joinPath(folders_.get(folder, [&] { return canonicalPath(folder); }), name);
}

Relink::Relink(const Scan::Result& scan, const Options& options) : Relink(RelinkPlanner::make(scan, options)) {}

Relink RelinkPlanner::make(const Scan::Result& scan, const Relink::Options& options) {
  // The object has a name so that it lives until the return; an unnamed one would be gone before
  // the planning starts.
  const Env::Use in(Env::orCurrent(options.env));
  Relink plan = RelinkPlanner(scan, options).finished();
  plan.env = options.env;
  return plan;
}

// threads_ is declared before canonical_ and so is set by the time the sharing is chosen from it.
// metAs_ starts with one null per link of the check, so a link's index there is its index here.
RelinkPlanner::RelinkPlanner(const Scan::Result& scan, const Relink::Options& options)
    : scan_(scan),
      options_(options),
      threads_(Env::orCurrent(options.env).cores()),
      plan_(scan.root, options.output),
      byProject_(linksByProject(scan.links)),
      originals_(relinkedOriginals(scan.projects)),
      canonical_(threads_ > 1 ? Sharing::threads : Sharing::oneTask),
      metAs_(scan.links.size(), nullptr) {}

// Each step feeds the next: addProjects fills the ticked projects that findFixes reads, the
// groups' ticks must be final before mapFixes counts by them, and addFollowers starts from the
// projects that mapFixes gave files. Copies are named last so that followers get a name too.
Relink RelinkPlanner::finished() {
  addProjects();
  findFixes();
  untickShortRules();
  mapFixes();
  // A project written over itself keeps its path, so whatever opens it still finds it and nothing
  // has to follow.
  if (plan_.output.kind == Relink::Output::Kind::replace) {
    replaceInPlace();
  } else {
    addFollowers();
    nameCopies();
  }
  // plan_ is a member, so without the move it would be copied. The planner is left without a
  // usable plan.
  return std::move(plan_);
}

void RelinkPlanner::addProjects() {
  struct Candidate {
    const std::string* path;
    const std::vector<const Scan::Found*>* links;
  };
  std::vector<Candidate> candidates;
  for (const auto& path : scan_.projects) {
    const auto* links = linksOf(path);
    // A project whose links are all in order is left out here, but addFollowers may still bring it
    // in.
    if (links == nullptr || std::none_of(links->begin(), links->end(), [](auto* f) { return Relink::needsFix(*f); })) {
      continue;
    }
    candidates.push_back({&path, links});
  }
  // Each project's tick, size and leads are its own: made side by side, taken in order.
  std::vector<std::optional<bool>> defaults(candidates.size());
  std::vector<Relink::Project> made(candidates.size());
  // Each task writes only to its own places in defaults and made. The shared maps and the plan are
  // filled afterwards, on one thread.
  spread(candidates.size(), threads_, kPlannedProjectsPerThread, [&](std::size_t at) {
    const std::string& path = *candidates[at].path;
    std::optional<bool> on = tick(path);
    if (!on) on = defaults[at] = defaultTick(path);
    made[at] = projectOf(path, *candidates[at].links, *on ? Tick::on : Tick::off);
  });
  for (std::size_t at = 0; at < made.size(); ++at) {
    if (defaults[at]) defaults_.emplace(*candidates[at].path, *defaults[at]);
    // The path has to be read before the next line moves the project away.
    if (made[at].on) ticked_.insert(made[at].from);
    plan_.projects.push_back(std::move(made[at]));
  }
}

void RelinkPlanner::findFixes() {
  // Each missing file once, in the check's order.
  struct Met {
    std::size_t index;                // of its first link in the check
    std::optional<Recorded>* record;  // in met_, which keeps it in place
  };
  std::vector<Met> firsts;
  const std::string* lastProject = nullptr;
  bool lastTicked = false;
  for (std::size_t index = 0; index < scan_.links.size(); ++index) {
    const Scan::Found& found = scan_.links[index];
    if (!Relink::needsFix(found)) continue;
    // Neighbouring links of one project reuse the last answer; a change of project only costs
    // another lookup.
    if (lastProject == nullptr || *lastProject != found.project) {
      lastProject = &found.project.str();
      lastTicked = ticked_.contains(found.project.str());
    }
    if (!lastTicked) continue;
    const auto [entry, first] = met_.try_emplace(keyOf(found));
    // Links to the same missing file share one entry, so the result written to it at the end
    // reaches them all. Only the first is searched, and a guess therefore weighs that first link's
    // project.
    metAs_[index] = &entry->second;
    if (first) firsts.push_back({index, &entry->second});
  }

  // Their ways are searched side by side, each looking at the disk on its own ...
  struct Searched {
    std::string path;
    std::optional<Finding> finding;
    Relink::Group group{};
    Misses misses;
  };
  std::vector<Searched> searched(firsts.size());
  spread(firsts.size(), threads_, kSearchedFixesPerThread, [&](std::size_t at) {
    const Scan::Found& found = scan_.links[firsts[at].index];
    Searched& out = searched[at];
    out.path = Relink::fullPath(found);
    out.finding = findWay(found, out.path, options_, out.misses, canonical_);
    if (out.finding) out.group = groupFor(*out.finding, out.path);
  });

  // ... and put in their groups in the order met.
  for (std::size_t at = 0; at < searched.size(); ++at) {
    Searched& done = searched[at];
    const Link& link = scan_.links[firsts[at].index].link;
    // The tasks gathered their misses apart; merging the sets here leaves each path once per rule.
    for (auto& [rule, paths] : done.misses) misses_[rule].merge(paths);
    // The record stays empty for a lost file, which mapFixes takes as nothing to map.
    if (!done.finding) {
      plan_.lost.push_back(Relink::Fix{std::move(done.path), link});
      continue;
    }
    const std::size_t group = placeOf(std::move(done.group), *done.finding);
    // The found path is copied into the fix first, since the next statement moves it into the
    // record.
    plan_.groups[group].files.push_back(Relink::Fix{std::move(done.path), link, done.finding->path});
    *firsts[at].record = Recorded{group, std::move(done.finding->path)};
  }
}

Relink::Group RelinkPlanner::groupFor(const Finding& finding, const std::string& path) {
  Relink::Group group{.way = finding.way};
  if (finding.rule) {
    group.from = finding.rule->from;
    group.to = finding.rule->to;
  } else {
    // The missing and the found path without the trailing components they share, each
    // keeping at least its last one; a picked file keeps both whole.
    const auto missing = componentsOf(path);
    const auto there = componentsOf(finding.path);
    // For /old/job/clip.mov found at /new/job/clip.mov, 2 components are shared and the group goes
    // from /old to /new, so other files moved the same way join it. The limit of size - 1 keeps
    // one component on each side; for an empty path it gives -1, which withoutLast takes as 0.
    const int shared = finding.way == Way::picked
                           ? 0
                           : std::min({commonTail(missing, there), static_cast<int>(missing.size()) - 1,
                                       static_cast<int>(there.size()) - 1});
    group.from = joinedComponents(withoutLast(missing, shared));
    group.to = joinedComponents(withoutLast(there, shared));
  }
  return group;
}

std::size_t RelinkPlanner::placeOf(Relink::Group group, const Finding& finding) {
  std::string id = group.id();
  const auto at = groupAt_.find(id);
  if (at != groupAt_.end()) return at->second;
  // Guesses, possible finds and kept rules start unticked. The rule can be read here because
  // byRules sets it with every finding of that way.
  const bool byDefault = finding.way == Way::picked || finding.way == Way::moved ||
                         (finding.way == Way::rule && !options_.kept.contains(*finding.rule));
  group.on = tick(id).value_or(byDefault);
  // The size before the push is the new group's index. Indexes are kept rather than pointers, as
  // the vector may move its groups when it grows.
  groupAt_.emplace(std::move(id), plan_.groups.size());
  plan_.groups.push_back(std::move(group));
  return plan_.groups.size() - 1;
}

void RelinkPlanner::untickShortRules() {
  for (auto& group : plan_.groups) {
    if (group.way != Way::rule) continue;
    // A group made by a rule carries that rule's from and to unchanged, so the rule can be rebuilt
    // from it as the key.
    const auto missed = misses_.find(Rule{group.from, group.to});
    if (missed == misses_.end() || missed->second.empty()) continue;
    group.short_.assign(missed->second.begin(), missed->second.end());
    // Only the default changes: a tick the user gave, on or off, still holds.
    group.on = tick(group.id()).value_or(false);
  }
}

void RelinkPlanner::mapFixes() {
  for (const auto& group : plan_.groups) {
    // This counts missing files, each once, while a project's own count goes by links: a clip
    // missing from two projects adds 1 here and 1 to each of them.
    if (group.on) plan_.files += static_cast<int>(group.files.size());
  }
  for (auto& project : plan_.projects) {
    if (!project.on) continue;
    for (const Scan::Found* found : *linksOf(project.from)) {
      // The project's links point into scan_.links, so the distance from its start is the link's
      // index in the check.
      const auto* recorded = metAs_[static_cast<std::size_t>(found - scan_.links.data())];
      // Skipped are links that needed no fix, files that were lost, and fixes whose group is
      // unticked.
      if (recorded == nullptr || !*recorded || !plan_.groups[(*recorded)->group].on) continue;
      project.map[found->link.path] = (*recorded)->to;
      ++project.files;
    }
  }
}

void RelinkPlanner::replaceInPlace() {
  for (auto& project : plan_.projects) project.to = project.from;
}

void RelinkPlanner::addFollowers() {
  std::unordered_set<std::string> written;
  for (const auto& project : plan_.projects) {
    // Canonical paths are compared, so a link that reaches a project through a symbolic link still
    // matches it.
    if (project.on && project.files > 0) written.insert(canonical_(project.from));
  }
  if (written.empty()) return;
  std::unordered_map<std::string, std::map<std::string, std::string>> leads;
  // One pass may not be enough. If C opens B, B opens A, and the check lists them C, B, A, the
  // first pass adds B, the second C, and the third finds nothing new and ends the loop.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& path : scan_.projects) {
      const auto* links = linksOf(path);
      if (links == nullptr) continue;
      const std::string& own = canonical_(path);
      // An unticked project gets no copy, and so passes nothing on to the projects that open it.
      if (written.contains(own) || !projectTick(path)) continue;
      auto known = leads.find(path);
      if (known == leads.end()) known = leads.emplace(path, leadsOf(*links)).first;
      if (std::none_of(known->second.begin(), known->second.end(),
                       [&written](const auto& lead) { return written.contains(lead.second); })) {
        continue;
      }
      // Each project enters the set at most once, so the loop ends even when two projects open
      // each other.
      written.insert(own);
      changed = true;
      const auto planned = std::find_if(plan_.projects.begin(), plan_.projects.end(),
                                        [&path](const Relink::Project& p) { return p.from == path; });
      // The project may already be planned without any file to fix; follows is then what makes
      // writes() include it.
      if (planned != plan_.projects.end()) {
        planned->follows = true;
      } else {
        plan_.projects.push_back(projectOf(path, *links, Tick::on));
        plan_.projects.back().follows = true;
      }
    }
  }
}

void RelinkPlanner::nameCopies() {
  std::set<std::string> taken;
  for (auto& project : plan_.projects) {
    if (!project.on) continue;
    const auto [home, name] = PathParts::of(project.from);
    std::string destination = home;
    // A project that already lies in a _relinked folder gets its copy beside it, not in another
    // folder of that name below.
    if (plan_.output.kind == Relink::Output::Kind::folder && PathParts::of(home).name != "_relinked") {
      destination = joinPath(home, "_relinked");
    }
    const auto [base, extension] = NameParts::of(name);
    std::string copy = withoutCopySuffixes(base) + "_relinked";
    if (!extension.empty()) copy += "." + extension;
    project.to = freeName(joinPath(destination, copy), taken);
    // The names given so far are remembered because nothing is written yet, and a look at the disk
    // alone would not show them.
    taken.insert(nameKey(project.to));
    if (destination == home) continue;
    // The copy lives one folder down: relative links would no longer find their files,
    // so every found link is pinned to where it was found, a UDIM link keeping its token.
    for (const Scan::Found* found : *linksOf(project.from)) {
      // Links that need a fix are left as mapFixes set them: mapped if their group is ticked, else
      // with the stored path.
      if (Relink::needsFix(*found)) continue;
      std::string place = found->actual.value_or(Relink::fullPath(*found));
      const std::string linkName = found->link.name();
      // The found path may name a single tile, so only its folder is kept and the link's own name,
      // token and all, is put back.
      if (udimToken(linkName) != std::string::npos) place = joinPath(PathParts::of(place).folder, linkName);
      project.map[found->link.path] = place;
    }
  }
}

bool RelinkPlanner::projectTick(const std::string& path) {
  if (const auto explicit_ = tick(path)) return *explicit_;
  // Answers are remembered because working out a default can read an extended attribute, and
  // addFollowers may ask again on each pass.
  const auto known = defaults_.find(path);
  if (known != defaults_.end()) return known->second;
  const bool byDefault = defaultTick(path);
  defaults_.emplace(path, byDefault);
  return byDefault;
}

bool RelinkPlanner::defaultTick(const std::string& path) const {
  // Originals that have relinked copies, a collect's own copies and backups are left
  // alone unless the user ticks them.
  return !originals_.contains(path) && !ProjectFile::isCollectedCopy(path, scan_.root) && !isBackup(path);
}

// One map holds both kinds of choice, projects by path and groups by Group::id(). No entry is not
// the same as false: it leaves the default in force.
std::optional<bool> RelinkPlanner::tick(const std::string& key) const {
  const auto entry = options_.ticks.find(key);
  return entry == options_.ticks.end() ? std::nullopt : std::optional<bool>(entry->second);
}

const std::vector<const Scan::Found*>* RelinkPlanner::linksOf(const std::string& path) const {
  const auto links = byProject_.find(path);
  return links == byProject_.end() || links->second.empty() ? nullptr : &links->second;
}

std::map<std::string, std::string> RelinkPlanner::leadsOf(const std::vector<const Scan::Found*>& links) {
  std::map<std::string, std::string> leads;
  for (const Scan::Found* found : links) {
    // If a stored path comes up twice, emplace keeps the first link's file.
    if (reaches(*found)) leads.emplace(found->link.path, canonical_(*found->actual));
  }
  return leads;
}

Relink::Project RelinkPlanner::projectOf(const std::string& path, const std::vector<const Scan::Found*>& links,
                                         Tick tick) {
  Relink::Project project{.from = path, .bytes = sizeOf(path), .on = tick == Tick::on};
  // All stored paths go in here, broken ones too, whereas leads holds only the links that reach a
  // file.
  for (const Scan::Found* found : links) project.links.insert(found->link.path);
  project.leads = leadsOf(links);
  return project;
}

}  // namespace vantrel
