/*
 * Plans which files a checked folder's ticked projects need copied, and runs that copy in the
 * background. An option or tick changes a field on the main thread and goes through replan(),
 * whose job works on copies, may rescan first, and posts rows, ticks and plan back together.
 * collect() then runs the published whole_ and ends as Done or Failed, or plans again after a
 * cancel. state_ decides what may happen: replan() does nothing while Copying, and collect() needs
 * Ready. The functions in `collecting` hold the wording and arithmetic and touch no controller.
 */
#include "app/state/Collector.h"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <utility>

#include "app/state/Wording.h"
#include "core/check/Scan.h"
#include "core/collect/Collect.h"
#include "core/files/Link.h"
#include "core/formats/ProjectFile.h"
#include "core/online/Online.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

// ---- Everything this controller asks of the collecting core, in one place ----------

using Offer = std::vector<std::pair<std::string, bool>>;

// Keeps the core's order, which the ticked list and newly counted rows follow; the flag says
// whether a project starts out ticked.
Offer offerOf(const Scan::Result& scan, bool handOff) {
  Offer out;
  for (auto& offered : Collect::offered(scan, handOff ? Collect::HandOff::yes : Collect::HandOff::no)) {
    out.emplace_back(std::move(offered.path), offered.on);
  }
  return out;
}

Collect::Options optionsOf(const std::optional<std::string>& folder, bool byType, bool copies) {
  Collect::Options options;
  options.folder = folder;
  options.byType = byType;
  options.projectCopies = copies;
  // The page waits for the plan, not for the planning's books to be freed.
  options.dropBooks = [](std::shared_ptr<const void> books) { dropAway(std::move(books)); };
  return options;
}

// `options` is shared by the plans of one planning, which then share its index of the folder.
std::shared_ptr<const Collect> planOf(const Scan::Result& scan, const std::vector<std::string>& projects,
                                      const Collect::Options& options) {
  return std::make_shared<const Collect>(scan, projects, options);
}

// What each offered project would copy alone, from one planning of them all. Throws
// Cancelled.
std::vector<Collect::Count> countsOf(const Scan::Result& scan, const std::vector<std::string>& projects,
                                     const Collect::Options& options, const Cancel& cancel) {
  return Collect::counts(scan, projects, options, 0, cancel);
}

// Copies the figures out of the plan, so the page can read them while Collect itself is only
// declared in the header. firstCopy stays unset when nothing is copied.
Collector::Plan summaryOf(const Collect& plan) {
  Collector::Plan out;
  out.copies = static_cast<std::int64_t>(plan.copies.size());
  for (const auto& project : plan.projects) out.projects.push_back(project.to);
  if (!plan.copies.empty()) out.firstCopy = plan.copies.front().to;
  out.stops = plan.stops;
  out.online = plan.online;
  out.left = std::map<std::string, std::string>(plan.left.begin(), plan.left.end());
  out.asks = plan.asks;
  out.home = plan.home();
  out.moving = plan.moving;
  out.room = plan.room;
  out.drive = plan.drive;
  out.frames = plan.frames;
  out.bytes = plan.bytes();
  out.empty = plan.isEmpty();
  return out;
}

std::vector<std::string> runOf(const Collect& plan, const std::function<void(std::int64_t, const std::string&)>& progress,
                               const Cancel& cancel) {
  return plan.run(progress, cancel);
}

std::string sizeOf(std::int64_t bytes) { return Collect::size(bytes); }

// One source per copy, in plan order, so a file copied to two places is listed twice.
std::vector<std::string> sourcesOf(const Collect& plan) {
  std::vector<std::string> out;
  out.reserve(plan.copies.size());
  for (const auto& copy : plan.copies) out.push_back(copy.from);
  return out;
}

// ---- end of the collecting core ------------------------------------------------------

constexpr double kRescanAfter = 60;
// A run must move more than this many bytes before its speed is remembered; exactly 200,000,000
// teaches nothing.
constexpr std::int64_t kLearnPast = 200'000'000;
constexpr std::size_t kRevealed = 10;

// Steady time does not jump when the system clock is set, so such a change cannot hold progress
// reports back.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- Pure pieces ------------------------------------------------------------------

QString timePhrase(double seconds) {
  // NaN needs its own test: comparisons with it are false, so it would reach the cast to a whole
  // number below, which has no defined result for it.
  if (std::isnan(seconds) || seconds < 60) return QStringLiteral("under a minute");
  // A count too big to write (only with a hand-edited speed) reads as the largest one.
  constexpr double kLargest = 9.0e15;
  // Minutes are rounded up, so 61 seconds reads "about 2 min" and 5399 reads "about 90 min". From
  // 5400 on, hours go to the nearest, and 1.5 becomes 2, so the plural fits.
  if (seconds < 5400) {
    return QStringLiteral("about ") + QString::number(static_cast<qlonglong>(std::ceil(seconds / 60))) +
           QStringLiteral(" min");
  }
  const double hours = std::min(std::round(seconds / 3600), kLargest);
  return QStringLiteral("about ") + QString::number(static_cast<qlonglong>(hours)) + QStringLiteral(" hours");
}

namespace collecting {

// A matching prefix alone is not enough: with root "/shows", the folder "/shows2/a" has a "2"
// where the slash must be and counts as outside, while "/shows/a/b" gives "a › b". A root of "/"
// already ends in its slash, so it skips that test and only one character is cut.
std::string placeOf(const std::string& project, const std::string& root) {
  const std::string folder = PathParts::of(project).folder;
  std::string below;
  if (folder == root) {
    below.clear();
  } else if (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
             (folder[root.size()] == '/' || root == "/")) {
    below = folder.substr(root == "/" ? 1 : root.size() + 1);
  } else {
    below = folder;
  }
  std::string out;
  for (const char c : below) {
    if (c == '/') {
      out += " \u203A ";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<QString> estimate(std::int64_t moving, double speed) {
  // Small plans are answered before the speed is looked at, so they get an estimate even without a
  // known speed. Otherwise 12,000,000,000 bytes at 100,000,000 a second is 120 seconds, "about 2
  // min".
  if (moving <= 49'999'999) return QStringLiteral("a few seconds");
  if (speed > 0) return timePhrase(static_cast<double>(moving) / speed);
  return std::nullopt;
}

std::optional<double> speedToLearn(std::int64_t moving, double seconds) {
  // The negated test turns away NaN as well as zero and negative times, before the division.
  // 400,000,000 bytes in 4 seconds gives 100,000,000 bytes per second.
  if (moving <= kLearnPast || !(seconds > 0)) return std::nullopt;
  return static_cast<double>(moving) / seconds;
}

std::vector<std::string> droppedAfterCollect(const std::vector<std::string>& sources) {
  std::vector<std::string> out;
  for (const auto& source : sources) {
    // The extension alone decides, lowercased first so that a project named in capitals is left
    // out too.
    if (!ProjectFile::isType(lowerExtension(PathParts::of(source).name))) out.push_back(source);
  }
  return out;
}

QString emptyReason(const Scan::Result* scan) {
  if (scan == nullptr || scan->projects.empty()) return QStringLiteral("No project here could be read.");
  std::set<std::string> unfound;
  for (const auto& found : scan->links) {
    // A link with only a possible match counts as not found. The set holds paths, so a file linked
    // from three projects counts once.
    if (!found.actual || found.standing == Standing::possible) unfound.insert(found.link.path);
  }
  if (!unfound.empty()) {
    return countPhrase(static_cast<std::int64_t>(unfound.size()), QStringLiteral("linked file")) +
           QStringLiteral(" can't be found from here, so there's nothing to copy yet. Linked files lists them.");
  }
  const auto unread = static_cast<std::int64_t>(scan->onlineOnly.size() + scan->unread.size());
  const QString first =
      unread < 1 ? QStringLiteral("Every project's files are already in this folder.")
                 : QStringLiteral("Every file is already in this folder, except that ") +
                       countPhrase(unread, QStringLiteral("item")) + QStringLiteral(" couldn't be read.");
  return first + QStringLiteral(" To hand it off, save to another place.");
}

QString sizeText(std::int64_t bytes) { return QString::fromStdString(sizeOf(bytes)); }

bool Throttle::pass(double seconds) {
  // Refused calls leave last_ alone, so they do not push the next report back: calls at 0, 0.05,
  // 0.1 and 0.15 seconds pass at 0 and 0.15.
  if (last_ && seconds - *last_ <= 0.1) return false;
  last_ = seconds;
  return true;
}

}  // namespace collecting

// ---- The controller ---------------------------------------------------------------

Collector::Collector(Background& background, const Report& report, Services services)
    : Operation(background),
      name_(report.name),
      checked_(report.checked),
      scan_(report.scan),
      services_(std::move(services)) {
  // Reads the key that setCopies() writes, so the choice carries over to later controllers on the
  // same defaults.
  copies_ = readBool(*services_.defaults, QStringLiteral("projectCopies"), true);
}

// A plan of a thousand projects keeps a great many small tables.
Collector::~Collector() { dropAway(std::move(whole_)); }

std::shared_ptr<Collector> Collector::make(Background& background, const Report& report, Services services) {
  auto made = makeOperation<Collector>(background, report, std::move(services));
  // Planning starts here and not in the constructor because run() calls shared_from_this(), which
  // needs the owning shared_ptr to exist already.
  made->replan(false);
  return made;
}

void Collector::publish() { emit changed(); }

void Collector::setFolder(std::optional<std::string> folder) {
  folder_ = std::move(folder);
  // A set folder makes the offer a hand-off, which can change the projects' starting ticks, so the
  // old rows and ticks are not carried over.
  replan(true);
}

void Collector::setByType(bool byType) {
  byType_ = byType;
  // Without a reset, rows already in keep their counts and only the plan is made anew, unless the
  // job rescans.
  replan(false);
}

void Collector::setCopies(bool copies) {
  copies_ = copies;
  services_.defaults->setValue(QStringLiteral("projectCopies"), copies);
  replan(true);
}

void Collector::toggle(const std::string& id) {
  // off_ holds the unticked ids; erase() returning 0 means the project was ticked, so it is added
  // now.
  if (off_.erase(id) == 0) off_.insert(id);
  replan(false);
}

void Collector::allOrNone() {
  // One unticked project is enough to tick them all; only when none is unticked are all rows
  // unticked.
  if (!off_.empty()) {
    off_.clear();
  } else {
    for (const auto& row : rows_) off_.insert(row.id);
  }
  replan(false);
}

void Collector::replan(bool reset) {
  // A running copy must not be cut off, and run() below would cancel it.
  if (copying() || !scan_) return;
  if (reset) {
    rows_.clear();
    off_.clear();
  }
  // plan_ keeps its old value until the job publishes, but canCollect() refuses from here on, so
  // an outdated plan cannot be started.
  state_ = Planning{};
  // Whether the folder is still there is asked by the job: the main thread never waits
  // on the disk.
  const bool fresh = again_ || (services_.clock() - checked_ > kRescanAfter && (!plan_ || rows_.empty()));
  again_ = false;
  // The job reads these copies, because the main thread may change the fields while it works.
  struct Given {
    std::shared_ptr<const Scan::Result> scan;
    Collect::Options options;
    std::vector<Row> rows;
    std::set<std::string> off;
    bool fresh;
    std::function<Date()> clock;
  };
  auto given = std::make_shared<Given>(
      Given{scan_, optionsOf(folder_, byType_, copies_), rows_, off_, fresh, services_.clock});
  const bool handOff = folder_.has_value();
  // Starting this job cancels the one before. The job holds a reference to the controller until
  // its end is handled, which keeps `this` valid.
  run(Priority::user, [this, given, handOff](const Task& task) {
    const Date start = given->clock();
    std::shared_ptr<const Scan::Result> scan = given->scan;
    bool rescanned = false;
    // Set when a rescan was asked for, or when the scan is over 60 seconds old and there is no
    // plan or no rows. With the clock at 100 and checked_ at 30, a reset rescans, while a tick on
    // a page with rows and a plan does not.
    if (given->fresh) {
      struct stat status {};
      // When the folder cannot be reached, planning goes on with the old scan, and checked_ keeps
      // its old time.
      if (Lookup::stat(scan->root, status)) {
        scan = std::make_shared<const Scan::Result>(Scan(scan->root).run(task.cancel()));
        rescanned = true;
      }
    }
    if (task.cancelled()) return;

    const Offer offered = offerOf(*scan, handOff);
    std::set<std::string> shown;
    for (const auto& row : given->rows) shown.insert(row.id);
    std::set<std::string> offeredPaths;
    for (const auto& [path, on] : offered) offeredPaths.insert(path);
    std::set<std::string> off;
    // Unticked projects that a new scan no longer offers are forgotten.
    for (const auto& id : given->off) {
      if (offeredPaths.count(id) != 0) off.insert(id);
    }
    for (const auto& [path, on] : offered) {
      // The starting tick counts only for projects not shown before. One that starts unticked and
      // was then ticked by the user is among the shown rows, so it stays ticked.
      if (!on && shown.count(path) == 0) off.insert(path);
    }

    std::vector<std::string> ticked;
    for (const auto& [path, on] : offered) {
      if (off.count(path) == 0) ticked.push_back(path);
    }
    // The plan of the ticked projects is made beside the rows' counts: neither needs the
    // other, and the planning spends much of its time on one thread.
    auto planning = std::async(std::launch::async, [&scan, &ticked, &options = given->options] {
      return planOf(*scan, ticked, options);
    });

    std::vector<Row> rows = given->rows;
    // Counts cover each offered project whether ticked or not, so a change of ticks can reuse
    // them; a new scan cannot.
    if (rows.empty() || rescanned) {
      rows.clear();
      std::vector<std::string> paths;
      paths.reserve(offered.size());
      for (const auto& [path, on] : offered) paths.push_back(path);
      std::vector<Collect::Count> counted;
      try {
        counted = countsOf(*scan, paths, given->options, task.cancel());
      } catch (const Cancelled&) {
        // The plan cannot be stopped: it is awaited and freed here, off the main thread.
        planning.wait();
        return;
      }
      rows.reserve(paths.size());
      // Counts are matched to paths by position, so both lists must keep the offered order.
      for (std::size_t at = 0; at < paths.size(); ++at) {
        rows.push_back({.id = paths[at],
                        .name = PathParts::of(paths[at]).name,
                        .place = collecting::placeOf(paths[at], scan->root),
                        .files = counted[at].files,
                        .bytes = counted[at].bytes});
      }
    }
    // Waits for the plan and rethrows here whatever the planning threw.
    auto whole = planning.get();
    if (task.cancelled()) return;
    auto shownPlan = summaryOf(*whole);
    task.onMain([this, token = task.cancel(), scan = rescanned ? scan : nullptr, start, rows = std::move(rows),
                 off = std::move(off), whole = std::move(whole), shownPlan = std::move(shownPlan)]() mutable {
      // A cancel can come after this was posted but before it runs. Checking again on the main
      // thread keeps an older plan from overwriting what replaced it.
      if (token.stop_requested()) {
        dropAway(std::move(whole));
        return;
      }
      if (scan) {
        // Set only after a rescan. The time is the one taken before scanning, so the result's age
        // counts from its beginning.
        scan_ = std::move(scan);
        checked_ = start;
      }
      rows_ = std::move(rows);
      off_ = std::move(off);
      plan_ = std::move(shownPlan);
      dropAway(std::exchange(whole_, std::move(whole)));
      state_ = Ready{};
      publish();
    });
  });
  publish();
}

bool Collector::canCollect() const {
  // After Done or Failed the state is no longer Ready, so another copy needs a new plan first.
  return std::holds_alternative<Ready>(state_) && plan_ && plan_->stops.empty() && !plan_->empty;
}

void Collector::collect() {
  if (!canCollect() || !whole_) return;
  const Date start = services_.clock();
  state_ = Copying{.bytes = 0, .name = {}, .start = start};
  // The job shares ownership of the plan, so the plan outlives any change to whole_ during the
  // run.
  const auto plan = whole_;
  run(Priority::user, [this, plan, start, services = services_](const Task& task) {
    const auto awake = services.awake->hold("Copying files");
    collecting::Throttle throttle;
    const auto progress = [&](std::int64_t bytes, const std::string& name) {
      if (!throttle.pass(steadySeconds())) return;
      task.onMain([this, bytes, name] {
        // A report that arrives after the run has ended finds another state.
        if (auto* copying = std::get_if<Copying>(&state_)) {
          state_ = Copying{.bytes = bytes, .name = name, .start = copying->start};
          emit progressed();
        }
      });
    };
    // Stays empty only when the run was cancelled, which the closure below takes as the sign to
    // plan again.
    std::optional<State> outcome;
    try {
      auto notes = runOf(*plan, progress, task.cancel());
      // Reached only after a full run, since a cancel or failure throws past it; a partial copy
      // would give a wrong speed.
      if (const auto speed = collecting::speedToLearn(plan->moving, services.clock() - start)) {
        learnSpeed(*services.defaults, plan->drive, *speed);
      }
      Online::drop(collecting::droppedAfterCollect(sourcesOf(*plan)));
      outcome = Done{.notes = std::move(notes)};
    } catch (const Cancelled&) {
      // Stopped: back to planning, never shown as a failure.
    } catch (const std::exception& error) {
      outcome = Failed{.message = error.what()};
    }
    task.onMain([this, outcome = std::move(outcome)] {
      if (outcome) {
        state_ = *outcome;
        publish();
        return;
      }
      // The state must leave Copying first, or replan() would return without doing anything.
      state_ = Planning{};
      replan(false);
    });
  });
  publish();
}

void Collector::pickFolder() {
  if (services_.dialogs == nullptr) return;
  const auto chosen = services_.dialogs->chooseFolder("Save here", "");
  if (!chosen) return;
  setFolder(*chosen);
}

void Collector::reveal() {
  if (!plan_ || services_.dialogs == nullptr) return;
  std::vector<std::string> paths;
  if (!folder_) {
    // The project copies come first and the list is cut to ten, so with twelve projects the first
    // ten are shown and the first file copy is not.
    paths = plan_->projects;
    if (plan_->firstCopy) paths.push_back(*plan_->firstCopy);
    if (paths.size() > kRevealed) paths.resize(kRevealed);
  } else {
    paths = {plan_->home};
  }
  services_.dialogs->revealAll(paths);
}

std::optional<QString> Collector::estimate() const {
  if (!plan_) return std::nullopt;
  // The limit matches the one in collecting::estimate(), which ignores the speed below it, so the
  // lookup is skipped.
  const double speed = plan_->moving <= 49'999'999 ? 0 : learnedSpeed(*services_.defaults, plan_->drive);
  return collecting::estimate(plan_->moving, speed);
}

QString Collector::emptyReason() const { return collecting::emptyReason(scan_.get()); }

void Collector::showForPictures(std::vector<Row> rows, std::optional<Plan> plan, State state,
                                std::set<std::string> off) {
  // Cancelled first, so a plan already on its way back finds its token stopped and leaves these
  // fields alone.
  cancel();
  rows_ = std::move(rows);
  plan_ = std::move(plan);
  state_ = std::move(state);
  off_ = std::move(off);
  publish();
}

}  // namespace vantrel
