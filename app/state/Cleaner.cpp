/*
 * Reads, plans and runs the clean-up of one folder in the background and publishes the results on
 * the main thread. A public call checks the state, copies what the job needs and hands it to
 * run(); the job posts its result back, where publishRead() or apply() sets the fields and signals
 * the change. look() has to come first, since option changes need its facts and putAway() needs
 * its plan. Both kinds of run end in a fresh read, so the page then shows what is on disk and not
 * what the run expected.
 */
#include "app/state/Cleaner.h"

#include <algorithm>
#include <utility>

#include "app/state/Support.h"
#include "app/state/Upkeep.h"
#include "core/check/Others.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

const std::string kPuttingAway = "Putting old projects away";

}  // namespace

// ---- Pure pieces ------------------------------------------------------------------

namespace cleaning {

// Asks the count for a single folder. A folder missing from the answer has no old projects, and
// the empty Cancel means that the count isn't cut short.
std::int64_t countOld(const std::string& root, const std::string& records) {
  const auto counts = Upkeep::oldCounts({root}, records, Cancel{});
  const auto found = counts.find(root);
  return found == counts.end() ? 0 : found->second;
}

// The log grows at its end, so walking it backwards gives newest first: from A, B, C with B from
// elsewhere comes C, A. Canonical paths serve the comparison alone; the entries go out as they
// were logged.
std::vector<CleanUp::Away> entriesOf(const std::string& root, const std::vector<CleanUp::Away>& all) {
  const std::string real = canonicalPath(root);
  std::vector<CleanUp::Away> out;
  for (auto entry = all.rbegin(); entry != all.rend(); ++entry) {
    if (isAtOrInside(canonicalPath(entry->from), real)) out.push_back(*entry);
  }
  return out;
}

}  // namespace cleaning

// ---- The controller ---------------------------------------------------------------

Cleaner::Cleaner(Background& background, const Report& report, Renewed renew, Services services)
    : Operation(background),
      renewed(std::move(renew)),
      name_(report.name),
      root_(report.root),
      services_(std::move(services)) {}

void Cleaner::publish() { emit changed(); }

std::string Cleaner::store(const char* name) const {
  return joinPath(services_.data.empty() ? support().data : services_.data, name);
}

// Taken before the job starts, because `root_` and `options_` belong to the main thread. Without a
// shared keeper a new one is made here, so no index carries over from an earlier read.
Cleaner::ReadFrom Cleaner::readFrom() const {
  auto others = services_.others ? services_.others : std::make_shared<OthersKeeper>(store("others.json"));
  return {store("relinked.json"), store("cleaned.json"), std::move(others), root_, options_};
}

Cleaner::Found Cleaner::readFacts(const ReadFrom& from, After after, const Services& services, const Cancel& cancel) {
  const bool keeping = after == After::run;
  Found found;
  // Taken before any file work, so that the age of the read counts from its start.
  found.date = services.clock();
  // The index the application holds, unless others.json changed since it was read.
  const std::shared_ptr<const Others> held = from.others->from();
  // Refers into `held`, which must live as long as `index` is used.
  const Others& index = *held;
  const auto entries = CleanUp::Away::all(from.log);
  const std::int64_t old = cleaning::countOld(from.root, from.records);
  // Asked only when there are old projects: without any, nothing waits on the search of other
  // folders and no problem is shown.
  if (old >= 1) found.problem = CleanUp::problem(from.root, index, services.clock());
  if (keeping || (old >= 1 && !found.problem)) {
    // After a run the facts are read in full even when the run was stopped.
    found.facts = std::make_shared<const CleanUp::Facts>(
        CleanUp::look(from.root, Relink::Record::all(from.records), entries, index, keeping ? Cancel{} : cancel));
  }
  found.away = cleaning::entriesOf(from.root, entries);
  // A look that was stopped skips the plan, as its result is dropped anyway. After a run the plan
  // is made even when a stop was asked for.
  if (found.facts && (keeping || !cancel.stop_requested())) {
    found.plan = std::make_shared<const CleanUp>(*found.facts, from.options);
  }
  return found;
}

// Sets all fields before it signals, so a listener sees one consistent state. `note_` is left
// alone: a refused destination stays explained until the next option change.
void Cleaner::publishRead(Found found, std::optional<Last> keeping) {
  problem_ = std::move(found.problem);
  facts_ = std::move(found.facts);
  // After a run the facts are read even with a problem, so a plan can arrive beside one; it is
  // dropped here, while `facts_` stays for the scan.
  plan_ = problem_ ? nullptr : std::move(found.plan);
  unread_ = facts_ ? facts_->unread : 0;
  away_ = std::move(found.away);
  read_ = found.date;
  const bool ran = keeping.has_value();
  last_ = std::move(keeping);
  state_ = Ready{};
  stale_ = false;
  publish();
  // Only a run changes the folder, so a plain look passes no scan on.
  if (ran && facts_ && renewed) renewed(facts_->scan, found.date);
}

// May be called during another read. The former plan and problem stay published until the new
// result replaces them; the outcome of the last run goes at once.
void Cleaner::look() {
  if (moving()) return;
  state_ = Looking{};
  last_.reset();
  run(Priority::user, [this, from = readFrom(), services = services_](const Task& task) {
    Found found = readFacts(from, After::look, services, task.cancel());
    if (task.cancelled()) return;
    // The token is copied along so that the main thread can ask again: a stop may come between
    // this post and its turn.
    task.onMain([this, token = task.cancel(), found = std::move(found)]() mutable {
      // A later read or a run took over meanwhile.
      if (token.stop_requested() || moving()) return;
      publishRead(std::move(found), std::nullopt);
    });
  });
  publish();
}

// ---- Option changes -----------------------------------------------------------------

void Cleaner::change(const Edit& edit) {
  if (!ready() || !facts_) return;
  // Must come before the job is set up, which copies `options_`. The state stays ready, so further
  // changes may follow before the plan arrives; each plans from the same facts with all changes so
  // far.
  edit(options_);
  stale_ = true;
  note_.reset();
  last_.reset();
  run(Priority::user, [this, facts = facts_, options = options_](const Task& task) {
    auto plan = std::make_shared<const CleanUp>(*facts, options);
    if (task.cancelled()) return;
    task.onMain([this, token = task.cancel(), plan = std::move(plan)]() mutable {
      if (token.stop_requested()) return;
      apply(std::move(plan));
    });
  });
  publish();
}

void Cleaner::apply(std::shared_ptr<const CleanUp> plan) {
  // A read or a run may have begun since the re-plan; its own result brings a newer plan.
  if (!ready()) return;
  plan_ = std::move(plan);
  stale_ = false;
  publish();
}

void Cleaner::checkCopies() {
  change([](CleanUp::Options& options) { options.verify = true; });
}

void Cleaner::skipChecks() {
  change([](CleanUp::Options& options) { options.verify = false; });
}

// The new value is worked out from the item as shown, not from the option. Two quick taps on an
// item that is on, before the new plan arrives, both set false and don't cancel each other.
void Cleaner::toggle(const CleanUp::Item& item) {
  change([from = item.from, on = !item.on](CleanUp::Options& options) { options.ticks[from] = on; });
}

void Cleaner::setFolder(const std::string& folder) {
  // Comparing canonical paths asks the disk: not on the main thread, and not as this
  // controller's job, which a read or a re-plan may hold.
  background().start(Priority::user, this, [this, folder, root = root_](const Task& task) {
    auto refusal = Relink::problem(folder, root);
    task.onMain([this, folder, refusal = std::move(refusal)] {
      // A refusal leaves the options and the plan as they are. An accepted folder goes through
      // change(), which drops it when a read or run has started meanwhile.
      if (refusal) {
        note_ = refusal;
        publish();
        return;
      }
      change([folder](CleanUp::Options& options) { options.place = CleanUp::Place::folder(folder); });
    });
  });
}

void Cleaner::chooseFolder() {
  if (services_.dialogs == nullptr) return;
  const auto chosen = services_.dialogs->chooseFolder("Keep them here", "Choose a folder for the old projects.");
  if (chosen) setFolder(*chosen);
}

// ---- Runs ---------------------------------------------------------------------------

void Cleaner::putAway() {
  if (!ready() || stale_ || !plan_) return;
  const auto total = static_cast<std::int64_t>(plan_->ready().size());
  if (total == 0) return;
  // Leaves the ready state before the job starts, so a second run or an option change is turned
  // away from here on.
  state_ = Moving{.done = 0, .total = total, .name = {}};
  run(Priority::user, [this, plan = plan_, from = readFrom(), services = services_](const Task& task) {
    // Held until the job's function returns, so it covers the read after the run as well.
    const auto awake = services.awake->hold(kPuttingAway);
    CleanUp::Done done = plan->run(
        from.records, from.log, from.others->store(),
        [this, &task](std::int64_t at, std::int64_t all, const std::string& name) {
          task.onMain([this, at, all, name] {
            // A report that arrives after the run has ended finds another state.
            if (!moving()) return;
            state_ = Moving{.done = at, .total = all, .name = name};
            publish();
          });
        },
        task.cancel());
    // The files are done, the facts not yet read. Leaving Moving here also ends busy().
    task.onMain([this] {
      state_ = Looking{};
      publish();
    });
    Found found = readFacts(from, After::run, services, task.cancel());
    task.onMain([this, found = std::move(found), done = std::move(done)]() mutable {
      // Unlike look(), no cancellation is asked about: files may have moved, so the outcome is
      // published even after a stop.
      publishRead(std::move(found), Last{.done = std::move(done), .back = false});
    });
  });
  publish();
}

void Cleaner::putBack(const std::vector<CleanUp::Away>& entries) {
  if (!ready()) return;
  // No progress is reported during a put-back, so three entries show 0 of 3 and the first one's
  // name until the read begins. An empty list has no first entry to name.
  state_ = Moving{.done = 0,
                  .total = static_cast<std::int64_t>(entries.size()),
                  .name = entries.empty() ? std::string() : PathParts::of(entries.front().from).name};
  run(Priority::user, [this, entries, from = readFrom(), services = services_](const Task& task) {
    // Never cut short: a stop waits until every entry was handled.
    CleanUp::Done done = CleanUp::back(entries, from.log);
    task.onMain([this] {
      state_ = Looking{};
      publish();
    });
    Found found = readFacts(from, After::run, services, task.cancel());
    task.onMain([this, found = std::move(found), done = std::move(done)]() mutable {
      publishRead(std::move(found), Last{.done = std::move(done), .back = true});
    });
  });
  publish();
}

}  // namespace vantrel
