// The collect planner: where the copies go, the project copies' names and order, the
// project-level reasons, and the questions about Premiere projects left in place.

#include "core/collect/CollectPlanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "absl/container/flat_hash_set.h"
#include "core/check/Families.h"
#include "core/check/FolderWalk.h"
#include "core/check/Result.h"
#include "core/collect/CollectDrives.h"
#include "core/collect/NameView.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/files/CopyMarks.h"
#include "core/files/CopyNames.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Env.h"
#include "core/platform/Lookup.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// Fewer links or projects than this per thread are not worth starting one.
constexpr std::size_t kLinksPerThread = 256;
constexpr std::size_t kProjectsPerThread = 4;
// Filling records is bound by memory, as is the planning it runs beside: more helpers
// than this slow the planning down more than they speed the filling up.
constexpr unsigned kFillers = 3;
// Early answers checked per job.
constexpr std::size_t kUncheckedPerJob = 2048;

// Past this many items a folder is taken to hold projects rather than looked through.
constexpr std::int64_t kListingLimit = 50'000;
// Every Premiere project is planned after every other kind.
constexpr int kPremiereWeight = 1000;

bool isPremiere(const std::string& path) { return path.ends_with(".prproj"); }

// After Effects and Premiere copies sit beside the original with a "(Footage)" folder;
// the other kinds get a folder of their own.
bool hasFootageLayout(const std::string& extension) { return extension == "aep" || extension == "prproj"; }
// The media folder of such a copy made in `folder`.
std::string footageIn(const std::string& folder) { return joinPath(folder, "(Footage)"); }

// Beside the project, an inside link stays valid where it is, unless it leads to a
// nested project that itself reaches out.
bool staysValid(const Scan::Found& found, const std::set<std::string>& reaching) {
  return found.standing == Standing::inside && found.stays != false && !(found.actual && reaching.contains(*found.actual));
}

// Mostly one look tells a project's time and size, and that it is no link: `status` is
// then its own and its real path is its folder's and its name.
bool seenPlainly(const std::string& project, const PathParts& parts, struct stat& status) {
  return !parts.folder.empty() && parts.folder != project && !parts.name.empty() && parts.name != "." &&
         parts.name != ".." && Lookup::spelling(project, Follow::none, &status) == project && !S_ISLNK(status.st_mode);
}

std::string folderOf(const std::string& path) { return PathParts::of(path).folder; }
std::string plannerNameOf(const std::string& path) { return PathParts::of(path).name; }

// Where the collected copies go: the checked folder, or a new folder named after it in
// the chosen folder.
std::string homeFor(const Scan::Result& scan, const Collect::Options& options) {
  if (!options.folder) return scan.root;
  const std::string name = text::trimSpaces(plannerNameOf(scan.root)) + "_collected";
  return freeName(joinPath(*options.folder, name), std::vector<std::string>{});
}

std::set<std::string> hadOf(const Scan::Result& scan) {
  std::set<std::string> had(scan.projects.begin(), scan.projects.end());
  had.insert(scan.onlineOnly.begin(), scan.onlineOnly.end());
  for (const auto& [path, reason] : scan.unread) had.insert(path);
  return had;
}

// The order of planning, as a key: weight, then modification second, then path.
struct PlanKey {
  int weight;
  std::int64_t time;

  static PlanKey of(const std::string& path) {
    struct stat status {};
    return of(path, Lookup::stat(path, status) ? &status : nullptr);
  }
  // With the stat of the project, links followed (nothing: it cannot be looked at).
  static PlanKey of(const std::string& path, const struct stat* status) {
    const int weight = isPremiere(path) ? kPremiereWeight - static_cast<int>(pathComponents(path).size()) : 0;
    return {weight, status ? static_cast<std::int64_t>(status->st_mtim.tv_sec) : 0};
  }
};

}  // namespace

CollectPlanner::CollectPlanner(std::string root, std::string home, Options options, std::set<std::string> had,
                               Speed speed)
    : Collect(std::move(root), std::move(home), std::move(options), std::move(had)), speed_(speed) {}

Collect CollectPlanner::make(const Scan::Result& scan, const std::vector<std::string>& ticked, Options options,
                             Speed speed) {
  const Env::Use in(Env::orCurrent(options.env));
  const std::string home = homeFor(scan, options);
  // The books a planning leaves: freed where the caller says, off the way to the plan.
  struct Books {
    std::set<std::string> had;
    Shared shared;
    std::unique_ptr<CollectPlanner> planner;
  };
  auto books = std::make_shared<Books>();
  books->had = hadOf(scan);
  books->shared.learnt = learntFor(scan, ticked, options, speed.threads != 0 ? speed.threads : Env::current().cores());
  books->planner = std::make_unique<CollectPlanner>(scan.root, home, options, books->had, speed);
  if (!books->planner->plan(scan, ticked, books->shared, Purpose::plan)) {
    // A link answered early would have met a clash: planned again, each link in turn.
    speed.earlyAnswers = false;
    books->planner = std::make_unique<CollectPlanner>(scan.root, home, options, books->had, speed);
    books->planner->plan(scan, ticked, books->shared, Purpose::plan);
  }
  Collect plan = std::move(*books->planner).finished();
  if (options.dropBooks) options.dropBooks(std::move(books));
  return plan;
}

bool CollectPlanner::Learnt::covers(const std::vector<std::string>& projects) const {
  for (const std::string& project : projects) {
    const auto own = links.find(project);
    if (own == links.end()) continue;
    for (const Scan::Found* found : own->second) {
      if (!byLink[static_cast<std::size_t>(found - scan->links.data())].learnt) return false;
    }
  }
  return true;
}

std::shared_ptr<const CollectPlanner::Learnt> CollectPlanner::learntFor(const Scan::Result& scan,
                                                                        const std::vector<std::string>& projects,
                                                                        const Options& options, unsigned threads) {
  const bool beside = !options.folder;
  // Held while learning: a planning that asks meanwhile waits for it rather than
  // learning the same again.
  std::unique_lock<std::mutex> hold;
  if (options.learning) {
    hold = std::unique_lock(options.learning->lock);
    auto held = std::static_pointer_cast<const Learnt>(options.learning->made.lock());
    if (held && held->scan == &scan && held->beside == beside && held->covers(projects)) return held;
  }
  auto made = std::make_shared<Learnt>();
  Learnt& out = *made;
  out.scan = &scan;
  out.beside = beside;
  out.links = linksByProject(scan.links);
  out.onlineOnly = std::unordered_set<std::string>(scan.onlineOnly.begin(), scan.onlineOnly.end());
  if (beside) {
    // Only next to the projects do some links stay where they are.
    out.reaching = reachingOut(scan);
    for (const Scan::Found& found : scan.links) {
      if (found.standing == Standing::inside && isPremiere(found.project)) {
        out.wanted.insert(text::lower(found.link.name()));
      }
    }
  }

  // The links of the projects, each once however often its project is named.
  out.byLink.resize(scan.links.size());
  std::vector<std::size_t> asked;
  for (const std::string& project : projects) {
    const auto own = out.links.find(project);
    if (own == out.links.end()) continue;
    for (const Scan::Found* found : own->second) {
      const auto at = static_cast<std::size_t>(found - scan.links.data());
      if (!out.byLink[at].learnt) {
        out.byLink[at].learnt = true;
        asked.push_back(at);
      }
    }
  }
  // Each link's own facts.
  spread(asked.size(), threads, kLinksPerThread, [&](std::size_t job) {
    const Scan::Found& found = scan.links[asked[job]];
    Learnt::Link& link = out.byLink[asked[job]];
    if (!found.actual) return;
    link.members = sequenceMembers(*found.actual, found);
    if (ProjectFile::isType(lowerExtension(nameView(*found.actual)))) {
      link.group = 0;
    } else if (link.members.size() >= 2) {
      link.group = 1;
    }
  });
  // The links to one file mostly share one text, and links that reached one file by
  // different ways hold equal texts: each text is read once, each file learnt once.
  {
    absl::flat_hash_map<const std::string*, std::uint32_t> texts;
    absl::flat_hash_map<std::string_view, std::uint32_t> files;
    std::vector<const std::string*> paths;
    for (const std::size_t at : asked) {
      const Scan::Found& found = scan.links[at];
      if (!found.actual) continue;
      const std::string* text = &found.actual.str();
      auto [known, fresh] = texts.try_emplace(text, 0);
      if (fresh) {
        const auto [file, newFile] = files.try_emplace(*text, static_cast<std::uint32_t>(paths.size()));
        if (newFile) paths.push_back(text);
        known->second = file->second;
      }
      out.byLink[at].file = known->second;
    }
    out.files.resize(paths.size());
    spread(paths.size(), threads, kLinksPerThread, [&](std::size_t at) { out.files[at] = factsOf(*paths[at]); });
  }
  if (options.learning) options.learning->made = made;
  return made;
}

std::optional<Collect::Count> CollectPlanner::quickCount(const std::string& project, const Options& options,
                                                         const Learnt& learnt) {
  if (options.folder || !learnt.beside || learnt.onlineOnly.contains(project)) return std::nullopt;
  const PathParts parts = PathParts::of(project);
  if (!hasFootageLayout(text::lower(NameParts::of(parts.name).extension))) return std::nullopt;
  // The project's record holds its size as planning reads it.
  struct stat status {};
  if (!seenPlainly(project, parts, status) || !S_ISREG(status.st_mode) || Cloud::isOnlineOnly(project, status)) {
    return std::nullopt;
  }
  // Nothing there yet: no file already in place, and no name met.
  const std::string media = footageIn(parts.folder);
  if (Lookup::spelling(media, Follow::none)) return std::nullopt;
  const std::string mediaKey = insideKeyOf(media);

  Count out{.files = 0, .bytes = options.projectCopies ? static_cast<std::int64_t>(status.st_size) : 0};
  const auto own = learnt.links.find(project);
  if (own == learnt.links.end()) return out;
  absl::flat_hash_set<std::string_view> texts;
  absl::flat_hash_set<std::string> names;
  for (const Scan::Found* found : own->second) {
    if (staysValid(*found, learnt.reaching)) continue;
    // Left out, never copied.
    if (!found->actual || found->standing == Standing::possible) continue;
    const Learnt::Link& known = learnt.byLink[static_cast<std::size_t>(found - learnt.scan->links.data())];
    if (!known.learnt || known.file == kNoFile || known.group != 2 || !known.members.empty()) return std::nullopt;
    const FileFacts& file = learnt.files[known.file];
    if (!file.exists || file.folder || file.onlineOnly || !file.size) return std::nullopt;
    const std::string& actual = found->actual.str();
    if (!texts.insert(actual).second) continue;  // one copy however many links reach it
    const std::string extension = lowerExtension(nameView(actual));
    if (mayHaveSidecars(extension) || keyStartsWith(actual, mediaKey)) return std::nullopt;
    if (!names.insert(nameKey(std::string(nameView(actual)))).second) return std::nullopt;
    ++out.files;
    out.bytes += *file.size;
  }
  return out;
}

Collect::Count CollectPlanner::countOf(const Scan::Result& scan, const std::string& project, const Options& options,
                                       const std::string& home, Shared& shared) {
  if (const auto quick = quickCount(project, options, *shared.learnt)) return *quick;
  // As make() does: a plan with an early answer that would have clashed is made again.
  for (const bool early : {true, false}) {
    CollectPlanner planner(scan.root, home, options, {}, {.threads = 1, .earlyAnswers = early});
    planner.shared_ = &shared;
    planner.sharedWanted_ = &shared.learnt->wanted;
    planner.items_ = &shared.items;
    if (planner.plan(scan, {project}, shared, Purpose::count) || !early) {
      return Count{static_cast<std::int64_t>(planner.copies.size()), planner.bytes()};
    }
  }
  return {};
}

std::vector<Collect::Count> Collect::counts(const Scan::Result& scan, const std::vector<std::string>& projects,
                                            const Options& options, unsigned threads, const Cancel& cancel) {
  std::vector<Count> out(projects.size());
  if (projects.empty()) return out;
  const Env::Use in(Env::orCurrent(options.env));
  const std::string home = homeFor(scan, options);
  const unsigned used = threads != 0 ? threads : Env::current().cores();
  CollectPlanner::Shared shared;
  shared.sharesListings = true;
  shared.learnt = CollectPlanner::learntFor(scan, projects, options, used);
  throwIfCancelled(cancel);
  // Each project's planning is small and reads only what is shared: one thread each.
  spread(projects.size(), used, 1, [&](std::size_t at) {
    if (cancel.stop_requested()) return;
    out[at] = CollectPlanner::countOf(scan, projects[at], options, home, shared);
  });
  throwIfCancelled(cancel);
  return out;
}

Collect CollectPlanner::finished() && { return Collect(std::move(static_cast<Collect&>(*this))); }

Collect::Collect(const Scan::Result& scan, const std::vector<std::string>& ticked, Options options)
    : Collect(CollectPlanner::make(scan, ticked, std::move(options))) {}

std::size_t CollectPlanner::leastPerThread(std::size_t normal) const { return speed_.threads != 0 ? 1 : normal; }

unsigned CollectPlanner::planningThreads() const {
  return speed_.threads != 0 ? speed_.threads : Env::current().cores();
}

std::optional<CollectPlanner::Prepared> CollectPlanner::preparedOf(const Scan::Found& found) const {
  if (prepared_.empty() || &found < preparedFirst_) return std::nullopt;
  const auto at = static_cast<std::size_t>(&found - preparedFirst_);
  if (at >= prepared_.size() || !prepared_[at]) return std::nullopt;
  const Learnt::Link& known = learnt_->byLink[static_cast<std::size_t>(&found - learnt_->scan->links.data())];
  return Prepared{.group = known.group,
                  .members = &known.members,
                  .source = known.file == kNoFile ? nullptr : sourceOfFile_[known.file]};
}

const CollectPlanner::SourceFacts* CollectPlanner::sourceOf(const std::string& path) const {
  if (sources_.empty()) return nullptr;
  const auto known = sources_.find(&path);
  return known == sources_.end() ? nullptr : known->second;
}

bool CollectPlanner::knownNotOnline(const std::string& path) const {
  const auto known = projectFacts_.find(path);
  return known != projectFacts_.end() && known->second.notOnline;
}

std::size_t CollectPlanner::mediaNumber(const std::string& media) {
  if (mediaNumbers_.empty() || media != lastMedia_) {
    const auto [known, fresh] = mediaNumbers_.try_emplace(media, mediaNumbers_.size());
    if (fresh) {
      mediaIndexes_.push_back(&indexed(media));
      mediaKeys_.push_back(insideKeyOf(media));
    }
    lastMediaNumber_ = known->second;
    lastMedia_ = media;
  }
  return lastMediaNumber_;
}

const std::vector<std::string>& CollectPlanner::membersOf(const std::string& file, const Scan::Found& found,
                                                          std::vector<std::string>& made) const {
  if (const auto known = preparedOf(found); known && found.actual && &file == &found.actual.str()) {
    return *known->members;
  }
  made = sequenceMembers(file, found);
  return made;
}

const std::string* CollectPlanner::keep(std::string text) { return &kept_.emplace_back(std::move(text)); }

void CollectPlanner::setArea(std::optional<std::string> area) {
  if (area && *area != versionedArea_) {
    versionedArea_ = *area;
    areaKey_ = insideKeyOf(*area);
    ++areaVersion_;
    areaKeys_.push_back(areaKey_);
  }
  areaOf_ = std::move(area);
}

bool CollectPlanner::prepare(const std::vector<Scan::Found>& all,
                             const std::vector<const std::vector<const Scan::Found*>*>& ticked, const Learnt& learnt,
                             const TickedOwn& tickedOwn) {
  const unsigned threads = planningThreads();
  if (all.empty()) {
    spread(tickedOwn.count, threads, leastPerThread(kProjectsPerThread), tickedOwn.learn);
    return true;
  }
  // Only the stretch of the check's links that the ticked projects hold is prepared: a
  // project's links lie together, and a few projects' plans (counts) are many.
  std::size_t low = all.size();
  std::size_t high = 0;
  for (const auto* list : ticked) {
    for (const Scan::Found* found : *list) {
      const auto at = static_cast<std::size_t>(found - all.data());
      if (at < all.size()) {
        low = std::min(low, at);
        high = std::max(high, at + 1);
      }
    }
  }
  if (low >= high) low = high = 0;
  learnt_ = &learnt;
  preparedFirst_ = all.data() + low;
  const std::size_t span = high - low;
  prepared_.assign(span, false);
  // Each link once, however often its project is ticked; its facts are what was learnt
  // of it. The planner gives each of the files its own facts, numbered in the order met.
  std::vector<bool> met(learnt.files.size(), false);
  std::vector<std::uint32_t> files;
  std::vector<std::pair<const std::string*, std::uint32_t>> texts;  // each link's text and its learnt file
  bool families = false;
  for (const auto* list : ticked) {
    for (const Scan::Found* found : *list) {
      const auto at = static_cast<std::size_t>(found - preparedFirst_);
      if (found < preparedFirst_ || at >= span || prepared_[at]) continue;
      prepared_[at] = true;
      const Learnt::Link& known = learnt.byLink[static_cast<std::size_t>(found - all.data())];
      if (known.members.size() >= 2) families = true;
      if (known.file == kNoFile) continue;
      if (!met[known.file]) {
        met[known.file] = true;
        files.push_back(known.file);
      }
      texts.emplace_back(&found->actual.str(), known.file);
    }
  }
  sourceFacts_ = std::vector<SourceFacts>(files.size());
  sourceOfFile_.assign(learnt.files.size(), nullptr);
  for (std::size_t at = 0; at < files.size(); ++at) {
    static_cast<FileFacts&>(sourceFacts_[at]) = learnt.files[files[at]];
    sourceOfFile_[files[at]] = &sourceFacts_[at];
  }
  // The texts of one file share its facts.
  for (const auto& [text, file] : texts) sources_.try_emplace(text, sourceOfFile_[file]);
  // Most files are placed once: the books get their room at once instead of growing.
  placed.reserve(placed.size() + files.size());
  taken.reserve(taken.size() + files.size() + ticked.size());
  planned.reserve(planned.size() + files.size());
  destinationKeys_.reserveMore(files.size());
  spread(tickedOwn.count, threads, leastPerThread(kProjectsPerThread), tickedOwn.learn);
  return families;
}

CollectPlanner::FileFacts CollectPlanner::factsOf(const std::string& path) {
  FileFacts fact;
  // One look answers all three for a file that is not online only.
  struct stat status {};
  const auto found = Lookup::spelling(path, Follow::links, &status);
  fact.exists = found.has_value();
  fact.folder = fact.exists && S_ISDIR(status.st_mode);
  fact.onlineOnly = fact.exists && Cloud::isOnlineOnly(*found, status);
  if (fact.exists && S_ISREG(status.st_mode) && !fact.onlineOnly) {
    fact.size = static_cast<std::int64_t>(status.st_size);
  } else {
    fact.size = fileSize(path);
  }
  return fact;
}

bool CollectPlanner::planOrder(const std::string& a, const std::string& b) {
  const PlanKey first = PlanKey::of(a);
  const PlanKey second = PlanKey::of(b);
  return std::tie(first.weight, first.time, a) < std::tie(second.weight, second.time, b);
}

bool CollectPlanner::holdsProjects(const std::string& path) {
  bool holds = false;
  std::int64_t seen = 0;
  FolderWalk::run(
      canonicalPath(path),
      [&](const FolderWalk::Item& item) {
        if (ProjectFile::isType(lowerExtension(item.name)) || ++seen >= kListingLimit) {
          holds = true;
          return false;
        }
        return true;
      },
      {}, Mounts::table());
  return holds;
}

void CollectPlanner::askPremiere(const Scan::Found& found) {
  if (!found.actual) return;
  const std::string folder = folderOf(found.project);
  const std::string area = found.actual->starts_with(folder + "/") ? folder : folderOf(folder);
  const auto destinations = planned.find(nameKey(found.link.name()));
  if (destinations == planned.end()) return;
  const std::string areaKey = nameKey(area) + "/";
  for (const std::string& destination : destinations->second) {
    if (nameKey(destination).starts_with(areaKey) && canonicalPath(destination) != canonicalPath(*found.actual)) {
      asks[found.link.name()] = plannerNameOf(found.project);
      return;
    }
  }
}

bool CollectPlanner::plan(const Scan::Result& scan, const std::vector<std::string>& ticked, const Shared& shared,
                          Purpose purpose) {
  const bool beside = !options_.folder;
  counting_ = purpose == Purpose::count;
  if (!beside && !Lookup::spelling(home_, Follow::none)) freshHome_ = home_ + "/";
  const Learnt& learnt = *shared.learnt;
  const LinksByProject& links = learnt.links;
  if (purpose == Purpose::plan) {
    wanted = learnt.wanted;
    noteBeforePlanning(scan, ticked, beside);
  }
  TickedFacts facts = learnTicked(scan, ticked, learnt);
  // Every frame of a sequence that a ticked Premiere project links stays with its folder;
  // mostly no link of a ticked project has a family, which its preparation told.
  if (facts.families) fixSequences(ticked, links);
  for (std::size_t at = 0; at < ticked.size(); ++at) projectFacts_.try_emplace(ticked[at], std::move(facts.facts[at]));

  const std::set<std::string>& reaching = learnt.reaching;
  const std::unordered_set<std::string>& onlineOnly = learnt.onlineOnly;
  const unsigned threads = planningThreads();
  // The ticked projects' records are filled on the other cores while the next projects
  // are planned; a few projects' on the planning thread, where threads would cost more.
  const auto fillersUpTo = [&](unsigned most) {
    return static_cast<unsigned>(std::min<std::size_t>(most, ticked.size() / leastPerThread(kProjectsPerThread)));
  };
  std::optional<Helpers> fillers(std::in_place,
                                 speed_.helpersWhilePlanning ? fillersUpTo(std::min(threads - 1, kFillers)) : 0);
  fillers_ = &*fillers;
  guessing_ = speed_.earlyAnswers;
  if (guessing_) early_.assign(sourceFacts_.size(), Early{});
  for (const std::size_t at : facts.order) {
    const std::string& project = ticked[at];
    if (onlineOnly.contains(project)) {
      waiting.push_back(project);
      continue;
    }
    planTicked(project, links, reaching, &facts.aheads[at]);
  }
  guessing_ = false;

  // The planning is done: every core fills what is left, and checks the early answers.
  handOver(1);
  fillers->grow(fillersUpTo(threads - 1));
  std::atomic<bool> held = true;
  for (std::size_t from = 0; from < unchecked_.size(); from += kUncheckedPerJob) {
    fillers->add([this, &held, from] {
      if (!uncheckedHold(from, std::min(unchecked_.size(), from + kUncheckedPerJob))) held = false;
    });
  }
  // Neither the questions about Premiere projects left in place nor the drive checks read
  // a record's tables: they are made meanwhile, unless records are still to be dropped.
  const bool checked = purpose == Purpose::plan;
  const bool checkedEarly = options_.projectCopies;
  if (checked && checkedEarly) askAndCheck(scan);
  fillers->wait();
  fillers.reset();
  fillers_ = nullptr;
  // An early answer that would have met a clash makes the whole plan wrong.
  if (!held) return false;
  moveRecordsIn();
  if (!options_.projectCopies) {
    // Their projects are still read again by the run.
    for (Project& one : projects) {
      if (one.top) read.push_back(Read{one.from, std::move(one.links)});
    }
    std::erase_if(projects, [](const Project& one) { return one.top; });
  }
  if (checked && !checkedEarly) askAndCheck(scan);
  copiesNotOnline_ = {};
  freshHome_.clear();
  return true;
}

void CollectPlanner::noteBeforePlanning(const Scan::Result& scan, const std::vector<std::string>& ticked, bool beside) {
  for (const auto& [path, reason] : scan.unread) {
    const bool isProject = ProjectFile::isType(lowerExtension(plannerNameOf(path)));
    if (reason.find("shortcut") != std::string::npos) {
      if (!beside && (isProject || holdsProjects(path))) left[path] = reason + " It isn't in the copy";
    } else if (isProject) {
      left[path] = "This project wouldn't open";
    } else if (!beside) {
      left[path] = "This folder couldn't be opened, so nothing in it was copied";
    }
  }
  if (beside) {
    for (const std::string& path : scan.onlineOnly) {
      left[path] = "This project is online only, so the files it uses aren't known";
    }
    return;
  }
  const std::unordered_set<std::string> tickedSet(ticked.begin(), ticked.end());
  std::vector<const std::string*> earlier;
  for (const std::string& path : scan.projects) {
    if (!tickedSet.contains(path) && hasCopySuffix(path) && !ProjectFile::isCollectedCopy(path, root_)) earlier.push_back(&path);
  }
  // Only an unticked copy asks what is linked: most folders have none.
  std::unordered_set<std::string_view> linked;
  if (!earlier.empty()) {
    for (const Scan::Found& found : scan.links) {
      if (found.actual) linked.insert(found.actual.str());
    }
  }
  for (const std::string* path : earlier) {
    if (!linked.contains(*path) && savedSinceMade(*path)) {
      left[*path] = "An earlier copy, saved since it was made. It wasn't ticked";
    }
  }
}

CollectPlanner::TickedFacts CollectPlanner::learnTicked(const Scan::Result& scan,
                                                        const std::vector<std::string>& ticked, const Learnt& learnt) {
  const LinksByProject& links = learnt.links;
  // What does not depend on the order of planning is learnt first, on every core.
  // Each project's modification time is read once, not once per comparison.
  // So are its size and real path, which its record and the chain of planning take.
  // The placing order of a ticked project's links and their files are learnt at the same
  // time, once the links' own facts are known; next to the projects they serve only a
  // project whose every link is planned.
  TickedFacts out;
  std::vector<PlanKey> keys(ticked.size());
  out.facts.resize(ticked.size());
  out.aheads.resize(ticked.size());
  // The ticked projects mostly share a few folders: each folder's real path is asked once.
  std::mutex realFoldersLock;
  std::unordered_map<std::string, std::string> realFolders;
  const auto realFolder = [&](const std::string& folder) {
    {
      const std::lock_guard hold(realFoldersLock);
      if (const auto known = realFolders.find(folder); known != realFolders.end()) return known->second;
    }
    std::string real = canonicalPath(folder);
    const std::lock_guard hold(realFoldersLock);
    return realFolders.try_emplace(folder, std::move(real)).first->second;
  };
  const auto learn = [&](std::size_t at) {
    const std::string& project = ticked[at];
    const PathParts parts = PathParts::of(project);
    struct stat status {};
    if (seenPlainly(project, parts, status)) {
      keys[at] = PlanKey::of(project, &status);
      const bool regular = S_ISREG(status.st_mode);
      const bool notOnline = !regular || !Cloud::isOnlineOnly(project, status);
      const std::int64_t bytes = !regular ? 0 : notOnline ? status.st_size : fileSize(project).value_or(0);
      out.facts[at] = {joinPath(realFolder(parts.folder), parts.name), bytes, notOnline};
    } else {
      keys[at] = PlanKey::of(project);
      out.facts[at] = {canonicalPath(project), fileSize(project).value_or(0)};
    }
    if (const auto own = links.find(project); own != links.end()) {
      out.aheads[at] = aheadOf(own->second, isPremiere(project));
    }
  };
  std::vector<const std::vector<const Scan::Found*>*> tickedLinks;
  for (const std::string& project : ticked) {
    if (const auto own = links.find(project); own != links.end()) tickedLinks.push_back(&own->second);
  }
  out.families = prepare(scan.links, tickedLinks, learnt, TickedOwn{ticked.size(), learn});
  out.order.resize(ticked.size());
  for (std::size_t at = 0; at < ticked.size(); ++at) out.order[at] = at;
  std::ranges::sort(out.order, [&](std::size_t a, std::size_t b) {
    return std::tie(keys[a].weight, keys[a].time, ticked[a]) < std::tie(keys[b].weight, keys[b].time, ticked[b]);
  });
  return out;
}

void CollectPlanner::fixSequences(const std::vector<std::string>& ticked, const LinksByProject& links) {
  for (const std::string& project : ticked) {
    if (!isPremiere(project)) continue;
    const auto own = links.find(project);
    if (own == links.end()) continue;
    std::vector<std::string> made;
    for (const Scan::Found* found : own->second) {
      // Most links travel alone, which is known without reading the check's record.
      if (const auto known = preparedOf(*found); known && known->members->size() < 2) continue;
      if (!found->actual) continue;
      const std::vector<std::string>& members = membersOf(*found->actual, *found, made);
      if (members.size() < 2) continue;
      for (const std::string& member : members) fixed[text::lower(member)] = folderOf(*found->actual);
    }
  }
}

void CollectPlanner::planTicked(const std::string& project, const LinksByProject& links,
                                const std::set<std::string>& reaching, Ahead* ahead) {
  static const std::vector<const Scan::Found*> none;
  const bool beside = !options_.folder;
  const PathParts parts = PathParts::of(project);
  const NameParts name = NameParts::of(parts.name);
  const std::string extension = text::lower(name.extension);
  // Collected into a folder, a project keeps its place below the checked folder.
  const std::string copyFolder =
      beside ? parts.folder : home() + parts.folder.substr(std::min(parts.folder.size(), root_.size()));
  const std::string copyName = withoutCopySuffixes(name.base) + "_collected";
  const std::string dotExtension = name.extension.empty() ? std::string() : "." + name.extension;

  const auto own = links.find(project);
  const std::vector<const Scan::Found*>& all = own == links.end() ? none : own->second;
  // Every link is planned unless some may stay where they are.
  std::vector<const Scan::Found*> toPlan;
  const bool someStay = beside && hasFootageLayout(extension);
  if (someStay) {
    for (const Scan::Found* found : all) {
      if (!staysValid(*found, reaching)) toPlan.push_back(found);
    }
  }

  std::string copy;
  std::string media;
  if (hasFootageLayout(extension)) {
    copy = freePlace(joinPath(copyFolder, copyName + dotExtension));
    media = footageIn(copyFolder);
  } else {
    const std::string folder = freePlace(joinPath(copyFolder, copyName));
    taken[nameKey(folder)] = project;
    // The copy never takes the name of a file collected beside it.
    std::unordered_set<std::string> linkNames;
    for (const Scan::Found* found : all) linkNames.insert(text::lower(found->link.name()));
    copy = freePlace(joinPath(folder, copyName + dotExtension), [&linkNames](const std::string& candidate) {
      return linkNames.contains(text::lower(plannerNameOf(candidate)));
    });
    media = extension == "c4d" ? joinPath(folder, "tex") : folder;
  }
  // When no link stays, all of them are planned, in the order learnt ahead. That order
  // knows a Premiere project by its extension as written: next to the projects one
  // written otherwise ("Cut.PRPROJ") keeps the order it always had here.
  const bool allPlanned = !someStay || toPlan.size() == all.size();
  const bool orderLearnt = !beside || isPremiere(project) == (extension == "prproj");
  planProject(project, copy, media, all, allPlanned ? nullptr : &toPlan, Top::ticked,
              allPlanned && orderLearnt ? ahead : nullptr);
}

void CollectPlanner::askAndCheck(const Scan::Result& scan) {
  if (!options_.folder) {
    for (const Scan::Found& found : scan.links) {
      if (found.standing == Standing::inside && found.stays != false && isPremiere(found.project)) {
        askPremiere(found);
      }
    }
  }
  checkDrives(*this, DriveHints{.copiesNotOnline = &copiesNotOnline_,
                                .projectNotOnline = [this](const std::string& path) { return knownNotOnline(path); },
                                .freshHome = freshHome_,
                                .itemAt = [this](const std::string& path) { return items_->at(path); },
                                .threads = speed_.threads});
}

void CollectPlanner::moveRecordsIn() {
  unchecked_ = {};
  // What is known by the check's addresses is forgotten with them.
  prepared_ = {};
  sourceOfFile_ = {};
  learnt_ = nullptr;
  projectFacts_ = {};
  sources_ = {};
  sourceFacts_ = {};
  early_ = {};
  mediaNumbers_ = {};
  mediaIndexes_ = {};
  mediaKeys_ = {};
  for (Deferred& later : deferred_) {
    Project& record = projects[later.record];
    record.links = std::move(later.tables.links);
    record.map = std::move(later.tables.map);
    record.aims = std::move(later.tables.aims);
    record.lost = std::move(later.tables.lost);
  }
  deferred_ = {};
  kept_ = {};
}

}  // namespace vantrel
