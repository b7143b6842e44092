/*
 * Looks for the missing files of a scanned folder, keeps a plan of how to relink them, re-plans
 * when the user changes a choice, and finally writes the projects by that plan. The slow work runs
 * in jobs on snapshots of the controller's state, and each result goes back to the main thread,
 * where members change and the page is told to redraw. A look must land before an option can be
 * changed, and a change marks the plan stale until its re-plan lands, which keeps a run from
 * starting on outdated choices. Every run ends with a fresh scan that replaces the old one. Saves
 * of the remembered folder rules are put in order across all controllers of the process.
 */
#include "app/state/Relinker.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

#include "app/state/Collector.h"
#include "app/state/Support.h"
#include "core/files/Stores.h"
#include "core/files/StoreAside.h"
#include "core/platform/Json.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

// In bytes: a run that wrote this much or less teaches no speed.
constexpr std::int64_t kRelinkLearnPast = 100'000'000;
constexpr std::size_t kRelinkRevealed = 10;
// In seconds: an estimate of this length or shorter is not shown.
constexpr double kRelinkEstimatePast = 15;
const QString kRelinkSpeedKey = QStringLiteral("speed relink");

// Steady time cannot jump when the system clock is set, so the spacing of progress reports holds.
// The dates of scans use the services' clock instead.
double relinkSteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The rules of the store, and why they could not be read when it is there but unusable
// (it is then left as it is: the writer sets an undecodable one aside and never replaces
// an unreadable one).
struct StoredRules {
  std::vector<Relink::Rule> rules;
  std::optional<std::string> problem;
};

// A store that isn't there gives no rules and no problem. One that can't be read, doesn't decode
// or isn't a list gives no rules and a message. One bad element refuses the whole list, since the
// rules gathered so far are dropped with the exception.
StoredRules readStoredRules(const std::string& store) {
  const stores::Reading reading = stores::readStore(store);
  if (reading.found == stores::Found::nothing) return {};
  if (reading.found == stores::Found::read) {
    try {
      const json::Json list = json::parseStored(reading.text);
      if (list.is_array()) {
        StoredRules out;
        for (const auto& element : list) out.rules.push_back(Relink::Rule::fromJson(element));
        return out;
      }
    } catch (const json::DecodeError&) {
    }
  }
  return {{}, stores::ownListRefusal(store).what()};
}

// Saves of the rules, from every controller, in the order they were asked for: a save
// that finds a later one already written skips its own, so the store ends with the list
// of the controller that saved last.
struct RuleSaves {
  std::mutex mutex;
  std::uint64_t asked = 0;    // main thread
  std::uint64_t written = 0;  // under mutex
};
// Built at first use and shared by every controller, which is what lets saves from different
// controllers be ordered.
RuleSaves& ruleSaves() {
  static RuleSaves saves;
  return saves;
}

// Big plans, and the copies of their projects that a run would write, are freed on a
// worker thread: a plan of a thousand projects keeps a great many small tables.
void dropRelinkPlanLater(Background& background, std::shared_ptr<const Relink> plan,
                         std::vector<Relink::Project> writes = {}) {
  // With another holder this merely lowers the count, and the plan is freed where the last holder
  // lets go. When neither a plan nor writes are left, no job is started.
  if (plan && plan.use_count() > 1) plan.reset();  // still someone else's: not freed here
  if (!plan && writes.empty()) return;
  background.start(Priority::utility, nullptr,
                   [plan = std::move(plan), writes = std::move(writes)](const Task&) mutable {
                     // Emptied in the job's body, so the freeing happens on the worker and does
                     // not depend on where the finished closure is destroyed.
                     plan.reset();
                     writes.clear();
                   });
}

// The last component of a folder path of either platform.
std::string folderNameOf(const std::string& path) {
  // "C:\Old\Shots\" gives "Shots" and "/Old/Shots" gives "Shots" too. A lone "/" stays as it is,
  // since cutting after it would leave an empty name.
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  const auto cut = trimmed.find_last_of("/\\");
  return cut == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(cut + 1);
}

}  // namespace

// ---- Pure pieces ------------------------------------------------------------------

namespace relinking {

// Adds what one look found to what earlier looks found. Known candidates keep their order and new
// ones go behind them without duplicates: [x, y] merged with [y, z] becomes [x, y, z].
void mergePlaces(Relink::Places& places, const Relink::Places& found) {
  for (const auto& [missing, candidates] : found) {
    auto [at, added] = places.try_emplace(missing, candidates);
    if (added) continue;
    auto& list = at->second;
    for (const auto& candidate : candidates) {
      if (std::find(list.begin(), list.end(), candidate) == list.end()) list.push_back(candidate);
    }
  }
}

std::vector<Relink::Rule> withRule(std::vector<Relink::Rule> rules, const Relink::Rule& rule) {
  // At most one rule stays for a given old folder, so giving it a new target replaces the earlier
  // rule.
  std::erase_if(rules, [&rule](const Relink::Rule& kept) { return kept.from == rule.from; });
  rules.push_back(rule);
  // Longest old path first, so "/a/b" stands before "/a" and the more specific folder comes first.
  // Length is counted in QString's UTF-16 units, not in bytes. The stable sort keeps rules of
  // equal length in their order, with the new one last among them.
  std::stable_sort(rules.begin(), rules.end(), [](const Relink::Rule& a, const Relink::Rule& b) {
    return QString::fromStdString(a.from).size() > QString::fromStdString(b.from).size();
  });
  return rules;
}

std::optional<QString> estimate(std::int64_t bytes, double speed) {
  // Written as a negation so that a NaN is refused along with zero and negative speeds.
  if (!(speed > 0)) return std::nullopt;
  // At 100,000,000 bytes a second, 3,000,000,000 bytes take 30 seconds and get a phrase, while
  // 1,500,000,000 take exactly 15 and get none.
  const double seconds = static_cast<double>(bytes) / std::max(speed, 1.0);
  if (!(seconds > kRelinkEstimatePast)) return std::nullopt;
  return timePhrase(seconds);
}

std::optional<double> speedToLearn(std::int64_t bytes, double seconds) {
  // 250,000,000 bytes in 2 seconds teach 125,000,000 bytes a second. The check on the seconds also
  // prevents a division by zero when the clock has not moved or was set back.
  if (bytes <= kRelinkLearnPast || !(seconds > 0)) return std::nullopt;
  return static_cast<double>(bytes) / seconds;
}

std::string unrecorded(const std::string& error) {
  return "The copies are fine, but Clean Up won't know about them. " + error;
}

}  // namespace relinking

// ---- The controller ---------------------------------------------------------------

Relinker::Relinker(Background& background, const Report& report, Renewed renew, Services services)
    : Operation(background),
      renewed(std::move(renew)),
      name_(report.name),
      checked_(report.checked),
      scan_(report.scan),
      services_(std::move(services)) {}

// The caller gets a controller that is already looking, provided the report came with a scan;
// without one, look() returns at once.
std::shared_ptr<Relinker> Relinker::make(Background& background, const Report& report, Renewed renew,
                                         Services services) {
  auto made = makeOperation<Relinker>(background, report, std::move(renew), std::move(services));
  made->look();
  return made;
}

void Relinker::publish() { emit changed(); }

std::string Relinker::dataFolder() const { return services_.data.empty() ? support().data : services_.data; }

void Relinker::setPlan(std::shared_ptr<const Relink> plan) {
  // The new plan is in place before the old one is handed off, so plan_ never points to a plan
  // being freed.
  dropRelinkPlanLater(background(), std::exchange(plan_, std::move(plan)));
}

std::optional<QString> Relinker::estimate() const {
  std::int64_t bytes = 0;
  for (const auto& project : writes_) bytes += project.bytes;
  // The speed reads as 0 until a run has taught one, and then there is no estimate.
  return relinking::estimate(bytes, readDouble(*services_.defaults, kRelinkSpeedKey, 0));
}

// The stale check matters because change() edits the options at once while plan_ and writes_ still
// belong to the old ones.
bool Relinker::canRelink() const { return ready() && !stale_ && plan_ && !writes_.empty() && scan_; }

// ---- Looks --------------------------------------------------------------------------

void Relinker::look(const std::optional<std::string>& extra) {
  if (writing() || !scan_) return;
  state_ = Looking{};
  // Whether the folder is still there is asked by the job: the main thread never waits
  // on the disk.
  const bool due = services_.clock() - checked_ > kRescanAfter;
  // A snapshot for the worker, which must not read members that the main thread may change
  // meanwhile.
  struct Given {
    std::shared_ptr<const Scan::Result> scan;
    Relink::Options options;
    std::optional<std::string> extra;
    bool due;
    bool readRules;
    std::string store;
    std::function<Date()> clock;
  };
  // The rules are asked for until a look has landed: one that is stopped earlier leaves rulesRead_
  // false, so the next look reads the store again.
  auto given = std::make_shared<Given>(Given{scan_, options_, extra, due, !rulesRead_,
                                             joinPath(dataFolder(), "moved folders.json"), services_.clock});
  run(Priority::user, [this, given](const Task& task) {
    // Taken before the scan, so the scan's age counts from when it began and changes made during
    // it are not taken for seen.
    const Date start = given->clock();
    std::shared_ptr<const Scan::Result> scan = given->scan;
    bool rescanned = false;
    if (given->due) {
      struct stat status {};
      // When the root can't be reached, for example on an unplugged drive, the old scan is kept.
      // Its date stays too, so the next look finds it due again.
      if (Lookup::stat(scan->root, status)) {
        scan = std::make_shared<const Scan::Result>(Scan(scan->root).run(task.cancel()));
        rescanned = true;
      }
    }
    if (task.cancelled()) return;

    Relink::Options options = std::move(given->options);
    std::optional<std::string> problem;
    if (given->readRules) {
      auto stored = readStoredRules(given->store);
      options.rules = std::move(stored.rules);
      // Every rule from the store starts as a remembered one; addRule() takes a rule out of this
      // set when the user gives it.
      options.kept = std::set<Relink::Rule>(options.rules.begin(), options.rules.end());
      problem = std::move(stored.problem);
    }

    std::vector<std::string> folders;
    // The places were found for the old scan's missing files, so a new scan starts without them.
    if (rescanned) options.places.clear();
    // Looking in a chosen folder with a recent scan searches just that folder and adds to the
    // earlier places. If the scan was redone, those places are gone, so the root is searched first
    // and then the chosen folder.
    if (rescanned || !given->extra) folders.push_back(scan->root);
    if (given->extra) folders.push_back(*given->extra);

    std::optional<double> last;
    const auto progress = [&](std::int64_t looked) {
      const double seconds = relinkSteadySeconds();
      // Lets through about ten reports a second, so a fast walk does not flood the main thread.
      if (last && seconds - *last <= 0.1) return;
      last = seconds;
      task.onMain([this, looked, token = task.cancel()] {
        if (token.stop_requested()) return;
        if (auto* looking = std::get_if<Looking>(&state_)) {
          looking->looked = looked;
          publish();
        }
      });
    };
    for (const auto& folder : folders) {
      // Makes the first report of the next folder go out without waiting for the interval.
      last.reset();
      relinking::mergePlaces(options.places, Relink::look(folder, *scan, progress, task.cancel()));
      if (task.cancelled()) return;
    }
    auto plan = std::make_shared<const Relink>(*scan, options);
    if (task.cancelled()) return;
    // Gathered on the worker because the projects are copied, which can be long for a big plan.
    auto writes = plan->writes();
    task.onMain([this, token = task.cancel(), plan = std::move(plan), writes = std::move(writes),
                 options = std::move(options), scan = rescanned ? scan : nullptr, start,
                 readRules = given->readRules, problem = std::move(problem)]() mutable {
      // A stop can come after this was posted but before it runs, so the token is asked again
      // here. The unused plan is still freed on a worker.
      if (token.stop_requested()) {
        dropRelinkPlanLater(background(), std::move(plan), std::move(writes));
        return;
      }
      if (writing()) return;
      // Null unless the job scanned again, so scan_ and checked_ change together or not at all.
      if (scan) {
        scan_ = std::move(scan);
        checked_ = start;
      }
      if (readRules) {
        // Set even when the store was unusable: the problem is noted once, and from here on
        // saveRules() may write.
        rulesRead_ = true;
        if (problem) note_ = std::move(problem);
      }
      apply(std::move(plan), std::move(writes), std::move(options));
      publish();
    });
  });
  publish();
}

void Relinker::lookElsewhere() {
  if (services_.dialogs == nullptr) return;
  const auto chosen = services_.dialogs->chooseFolder("Look here", "Choose a folder or a drive to look in.");
  if (!chosen) return;
  look(*chosen);
}

void Relinker::lookAgain() {
  // Must come before look(), which copies the options for its job; otherwise old places would be
  // merged with the new ones. Rules, ticks and picks stay.
  options_.places.clear();
  dropRelinkPlanLater(background(), std::exchange(plan_, nullptr), std::exchange(writes_, {}));
  look();
  publish();
}

void Relinker::apply(std::shared_ptr<const Relink> plan, std::vector<Relink::Project> writes,
                     Relink::Options options) {
  // The plan, its writes and the options they were made from change in one step on the main
  // thread, so estimate() and canRelink() speak of the same plan. The suggestion is left alone;
  // change() sets it afterwards.
  dropRelinkPlanLater(background(), std::exchange(plan_, std::move(plan)), std::exchange(writes_, std::move(writes)));
  options_ = std::move(options);
  state_ = Ready{};
  stale_ = false;
}

// ---- Option changes -----------------------------------------------------------------

void Relinker::change(const Edit& edit, Then then) {
  // Edits count only in the ready state. This is also why a look may replace options_ when it
  // lands: no edit can have been made through here while it ran.
  if (!ready() || !scan_) return;
  edit(options_);
  stale_ = true;
  auto scan = scan_;
  // One fixed copy serves both the plan and its landing, so the options applied are exactly those
  // the plan was made from.
  auto options = std::make_shared<const Relink::Options>(options_);
  run(Priority::user, [this, scan, options, then = std::move(then)](const Task& task) {
    auto plan = std::make_shared<const Relink>(*scan, *options);
    std::optional<Relink::Suggestion> proposal;
    // Asked of the new plan, since a suggestion depends on what the edit has already fixed.
    if (then) proposal = then(*plan);
    if (task.cancelled()) return;
    auto writes = plan->writes();
    task.onMain([this, token = task.cancel(), plan = std::move(plan), writes = std::move(writes), options,
                 proposal = std::move(proposal)]() mutable {
      if (token.stop_requested()) {
        dropRelinkPlanLater(background(), std::move(plan), std::move(writes));
        return;
      }
      if (writing()) return;
      apply(std::move(plan), std::move(writes), *options);
      // An edit without a follow-up question has no proposal, so a tick or a new output clears an
      // earlier suggestion.
      more_ = std::move(proposal);
      publish();
    });
  });
  publish();
}

void Relinker::addRule(const std::string& from, const std::string& to) {
  const Relink::Rule rule{from, to};
  change(
      [rule](Relink::Options& options) {
        options.rules = relinking::withRule(std::move(options.rules), rule);
        // A rule the user gives now is confirmed: a remembered one waits unticked.
        options.kept.erase(rule);
      },
      [from](const Relink& plan) { return more(from, plan); });
}

void Relinker::pickFile(const Relink::Fix& fix) {
  if (services_.dialogs == nullptr) return;
  const auto chosen = services_.dialogs->chooseItem(
      "Use this", "Choose the file to use for \u201C" + fix.link.name() + "\u201D.", fix.link.isFolder);
  if (!chosen) return;
  // One pick is kept for each old path, so choosing again replaces it. The same pair is then put
  // to the new plan, which may suggest more from it.
  change([from = fix.from, path = *chosen](Relink::Options& options) { options.picks[from] = path; },
         [from = fix.from, path = *chosen](const Relink& plan) { return plan.suggest(from, path); });
}

void Relinker::pickFolder(const std::string& folder) {
  if (services_.dialogs == nullptr) return;
  const auto chosen = services_.dialogs->chooseFolder(
      "Use this", "Choose where the files from \u201C" + folderNameOf(folder) + "\u201D are now.");
  if (!chosen) return;
  // A folder choice becomes a rule, so it replaces an earlier rule for the same folder.
  addRule(folder, *chosen);
}

void Relinker::setTick(const std::string& id, bool on) {
  change([id, on](Relink::Options& options) { options.ticks[id] = on; });
}

void Relinker::forget(const Relink::Rule& rule) {
  // Takes the rule out of the options; the store keeps it until saveRules() next writes the list.
  change([rule](Relink::Options& options) { std::erase(options.rules, rule); });
}

void Relinker::setOutput(const Relink::Output& output) {
  note_.reset();
  change([output](Relink::Options& options) { options.output = output; });
  // change() returns without publishing when it can't edit, and the cleared note must still reach
  // the page.
  publish();
}

void Relinker::chooseBackups() {
  if (services_.dialogs == nullptr) return;
  const auto chosen =
      services_.dialogs->chooseFolder("Keep backups here", "Choose where the originals are kept before they're replaced.");
  if (!chosen) return;
  // Without a scan there is no root to compare the backup folder with, so just the old note is
  // cleared.
  if (!scan_) {
    note_.reset();
    publish();
    return;
  }
  // Comparing canonical paths asks the disk: not on the main thread, and not as this
  // controller's job, which a look or a re-plan holds.
  background().start(Priority::user, this, [this, folder = *chosen, root = scan_->root](const Task& task) {
    auto problem = Relink::problem(folder, root);
    task.onMain([this, folder, problem = std::move(problem)] {
      // Either shows the problem or clears the previous note. The output changes only when there
      // is no problem, so a refused folder leaves the earlier choice standing.
      note_ = problem;
      if (!problem) change([folder](Relink::Options& options) { options.output = Relink::Output::replace(folder); });
      publish();
    });
  });
}

void Relinker::saveRules() {
  // Before the first look has read the store, the rules in memory are not the store's.
  if (!rulesRead_) return;
  // Numbered on the main thread in the order asked, because the workers may run in another. If
  // save 2 is written first, save 1 finds written at 2 and returns.
  const std::uint64_t number = ++ruleSaves().asked;
  background().start(Priority::user, this,
                     [this, number, rules = options_.rules, store = joinPath(dataFolder(), "moved folders.json")](
                         const Task& task) {
                       std::optional<std::string> problem;
                       {
                         auto& saves = ruleSaves();
                         // Held through the write, so no other save can slip in between the check
                         // and the file.
                         const std::lock_guard guard(saves.mutex);
                         if (saves.written > number) return;
                         try {
                           Relink::Rule::write(store, rules);
                           // Counted only after the write succeeded, so a failed save does not
                           // make an earlier one skip its own.
                           saves.written = number;
                         } catch (const std::exception& error) {
                           problem = error.what();
                         }
                       }
                       if (!problem) return;
                       task.onMain([this, problem = std::move(problem)] {
                         note_ = problem;
                         publish();
                       });
                     });
}

// Takes the first file that the rule for this folder covers and asks the plan what else its move
// would suggest, as if the user had picked that file. No such group, no files or no target gives
// no suggestion.
std::optional<Relink::Suggestion> Relinker::more(const std::string& from, const Relink& plan) {
  const auto group = std::find_if(plan.groups.begin(), plan.groups.end(), [&from](const Relink::Group& candidate) {
    return candidate.way == Relink::Way::rule && candidate.from == from;
  });
  if (group == plan.groups.end() || group->files.empty()) return std::nullopt;
  const auto& fix = group->files.front();
  if (!fix.to) return std::nullopt;
  return plan.suggest(fix.from, *fix.to);
}

// ---- The run ------------------------------------------------------------------------

void Relinker::relink() {
  if (!canRelink()) return;
  // Saved before the copies are written, so the rules are kept even if the run is stopped or
  // fails.
  saveRules();
  more_.reset();
  state_ = Writing{.done = 0, .total = static_cast<int>(writes_.size()), .name = {}};
  // The job holds its own reference to the plan and its own copy of the services, so the plan
  // stays alive even if plan_ is replaced during the run.
  run(Priority::user, [this, plan = plan_, records = joinPath(dataFolder(), "relinked.json"), root = scan_->root,
                       services = services_](const Task& task) {
    // Held to the end of the job, so it covers the fresh check as well as the writing.
    const auto awake = services.awake->hold("Relinking projects");
    const Date start = services.clock();
    Relink::Done result = plan->run(
        [&task, this](int done, int total, const std::string& name) {
          task.onMain([this, done, total, name] {
            // A report that arrives after the run has ended finds another state.
            if (!writing()) return;
            state_ = Writing{.done = done, .total = total, .name = name};
            publish();
          });
        },
        task.cancel());
    std::int64_t bytes = 0;
    for (const auto& record : result.made) bytes += record.bytes;
    // Measured before the fresh check, whose time would make the writing look slower. A stopped
    // run counts with the bytes it did write.
    if (const auto speed = relinking::speedToLearn(bytes, services.clock() - start)) {
      services.defaults->setValue(kRelinkSpeedKey, *speed);
    }
    try {
      Relink::Record::add(result.made, records);
    } catch (const std::exception& error) {
      // A failed record does not undo the copies; it is listed among the failures under the record
      // file's own path.
      result.failed[records] = relinking::unrecorded(error.what());
    }
    const Date when = services.clock();
    // The fresh check runs also after a stop: what was written is part of the folder now.
    auto fresh = std::make_shared<const Scan::Result>(Scan(root).run());
    // Unlike a look's landing, this asks for no stop token: a stopped run must still show what it
    // made and leave the writing state.
    task.onMain([this, result = std::move(result), fresh = std::move(fresh), when]() mutable {
      scan_ = fresh;
      checked_ = when;
      state_ = Done{.result = std::move(result)};
      publish();
      // Hands the new scan and its date to the owner, after this controller already shows its
      // result.
      if (renewed) renewed(*fresh, when);
    });
  });
  publish();
}

void Relinker::reveal() {
  const auto* done = std::get_if<Done>(&state_);
  if (done == nullptr || services_.dialogs == nullptr) return;
  std::vector<std::string> paths;
  for (const auto& record : done->result.made) {
    // Stops at ten copies, so a large run does not ask to reveal hundreds of files at once.
    if (paths.size() == kRelinkRevealed) break;
    paths.push_back(record.to);
  }
  services_.dialogs->revealAll(paths);
}

void Relinker::showForPictures(std::shared_ptr<const Relink> plan, State state, Relink::Options options,
                               std::optional<Relink::Suggestion> more, bool stale, std::optional<std::string> note) {
  // Stops a job first, so that its landing does not replace the state set here.
  cancel();
  // Read before the next line moves the plan away.
  writes_ = plan ? plan->writes() : std::vector<Relink::Project>{};
  setPlan(std::move(plan));
  state_ = std::move(state);
  options_ = std::move(options);
  more_ = std::move(more);
  stale_ = stale;
  note_ = std::move(note);
  publish();
}

}  // namespace vantrel
