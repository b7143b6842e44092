#include "app/state/MoveCheck.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "app/state/Support.h"
#include "core/check/Scan.h"
#include "core/files/Paths.h"
#include "core/platform/Folders.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"

namespace vantrel {
namespace {

constexpr double kMoveRescanAfter = 60;

std::string lastComponentOf(const std::string& path) { return PathParts::of(path).name; }

// What the index knows, as Others::known tells it, less the indexed links into the folder:
// the answer shows only whether other folders are listed and when they were searched,
// and finding those links costs as much again as the rest of the check.
std::optional<Others::Known> indexSummary(const Others& index) {
  if (index.folders.empty()) return std::nullopt;
  Others::Known known;
  for (const auto& folder : index.folders) known.folders.push_back(folder.path);
  known.searched = index.searched();
  known.projects = static_cast<std::int64_t>(index.projects.size());
  known.unread = index.unread();
  return known;
}

std::vector<std::string> foldersOf(const Moves& moves) {
  std::vector<std::string> out;
  out.reserve(moves.pairs.size());
  for (const auto& pair : moves.pairs) out.push_back(pair.from);
  return out;
}

}  // namespace

// What a check of the plan's folders learns before it knows where they go, over one check
// of the folder. Made once, by whichever thread asks first (the preparing job, or a check
// that comes before it), while any other asker waits for it.
struct MoveCheck::Basis {
  Basis(std::vector<std::string> from_, std::shared_ptr<const Scan::Result> scan_)
      : from(std::move(from_)), scan(std::move(scan_)) {}

  // The basis over `index`; none when it was made over another index, or when making it
  // was stopped (the next asker makes it again).
  std::shared_ptr<const Others::MoveBasis> over(const std::shared_ptr<const Others>& index, const Cancel& cancel) {
    const std::lock_guard hold(making_);
    if (!made_) {
      auto made = index->basis(from, *scan, cancel);
      if (cancel.stop_requested()) return nullptr;
      index_ = index;
      made_ = std::move(made);
    }
    return index_ == index ? made_ : nullptr;
  }

  const std::vector<std::string> from;
  const std::shared_ptr<const Scan::Result> scan;

 private:
  std::mutex making_;  // held while it is made: an asker meanwhile waits for it
  std::shared_ptr<const Others> index_;
  std::shared_ptr<const Others::MoveBasis> made_;
};

// ---- Pure pieces ------------------------------------------------------------------

namespace moving {

std::string address(const std::string& typed) {
  if (typed.size() < 2) return typed;
  std::string path = typed;
  if (path == "~" || path.starts_with("~/")) path = Folders::home() + path.substr(1);
  return standardizedPath(path);
}

std::int64_t distinctFiles(const std::vector<Scan::Found>& links) {
  std::unordered_set<std::string_view> files;
  for (const auto& found : links) {
    if (found.actual) files.insert(*found.actual);
  }
  return static_cast<std::int64_t>(files.size());
}

}  // namespace moving

// ---- The controller ---------------------------------------------------------------

MoveCheck::MoveCheck(Background& background, const Report& report, Services services)
    : Operation(background),
      steps_{Step{.id = Temporaries::newUuid(), .from = report.root, .to = report.root}},
      root_(report.root),
      checked_(report.checked),
      scan_(report.scan),
      services_(std::move(services)) {}

MoveCheck::~MoveCheck() {
  if (preparing_) preparing_->cancel();
  dropAway(std::move(basis_));
}

std::shared_ptr<MoveCheck> MoveCheck::make(Background& background, const Report& report, Services services) {
  auto made = makeOperation<MoveCheck>(background, report, std::move(services));
  made->review();
  made->prepare();
  return made;
}

void MoveCheck::prepare() {
  const auto from = foldersOf(moves());
  if (basis_ && basis_->from == from && basis_->scan == scan_) return;
  if (preparing_) preparing_->cancel();
  preparing_.reset();
  // Freeing a basis takes a while.
  dropAway(std::move(basis_));
  if (!scan_ || !services_.others) return;
  basis_ = std::make_shared<Basis>(from, scan_);
  preparing_ = background().start(Priority::user, this, [basis = basis_, others = services_.others](const Task& task) {
    basis->over(others->from(), task.cancel());
  });
}

void MoveCheck::publish() { emit changed(); }

Moves MoveCheck::moves() const {
  std::vector<Moves::Pair> pairs;
  pairs.reserve(steps_.size());
  for (const auto& step : steps_) pairs.push_back({step.from, moving::address(step.to)});
  return Moves(std::move(pairs), Moves::Arrival::withThisMachine);
}

void MoveCheck::setSteps(std::vector<Step> steps) {
  if (steps == steps_) return;
  steps_ = std::move(steps);
  cancel();
  state_ = Open{};
  review();
  prepare();
  publish();
}

void MoveCheck::review() {
  reviewed_ = false;
  runAsked_ = false;
  const std::uint64_t number = ++reviews_;
  // Asks the disk whether the folders are there: never on the main thread. The problem
  // shown until the answer is the one before, so that it does not flicker while typing.
  background().start(Priority::user, this, [this, number, plan = moves()](const Task& task) {
    auto problem = plan.problem();
    task.onMain([this, number, problem = std::move(problem)]() mutable {
      if (number != reviews_) return;
      problem_ = std::move(problem);
      reviewed_ = true;
      if (std::exchange(runAsked_, false) && canRun()) {
        run();
        return;
      }
      publish();
    });
  });
}

void MoveCheck::run() {
  if (scan_ && !reviewed_) {
    runAsked_ = true;
    return;
  }
  if (!canRun()) return;
  state_ = Checking{};
  struct Given {
    std::shared_ptr<const Scan::Result> scan;
    Moves moves;
    bool due;
    std::shared_ptr<OthersKeeper> others;
    std::string root;
    std::function<Date()> clock;
    std::shared_ptr<Basis> basis;  // for these folders over `scan`, if prepared
  };
  auto others = services_.others;
  if (!others) {
    const std::string data = services_.data.empty() ? support().data : services_.data;
    others = std::make_shared<OthersKeeper>(joinPath(data, "others.json"));
  }
  prepare();  // under way already for the plan as it stands, unless shown for pictures
  auto given = std::make_shared<const Given>(Given{scan_, moves(), services_.clock() - checked_ > kMoveRescanAfter,
                                                   std::move(others), root_, services_.clock,
                                                   basis_});
  Operation::run(Priority::user, [this, given](const Task& task) {
    const Date start = given->clock();
    std::shared_ptr<const Scan::Result> scan = given->scan;
    bool fresh = false;
    try {
      if (given->due) {
        const auto progress = [this, &task](const std::string& name, std::int64_t, std::int64_t) {
          task.onMain([this, name, token = task.cancel()] {
            // Progress after the answer, a stop or a change of the plan finds another state.
            if (token.stop_requested() || !checking()) return;
            state_ = Checking{name};
            publish();
          });
        };
        scan = std::make_shared<const Scan::Result>(Scan(scan->root).run(progress, task.cancel()));
        fresh = true;
      }
      if (task.cancelled()) return;
      // The index the application holds, unless others.json changed since it was read.
      const std::shared_ptr<const Others> index = given->others->from();
      auto done = std::make_shared<Done>();
      // The basis prepared while the user picked where the folders go, unless the folder
      // was checked again or the index changed since; one made here is freed once the
      // answer is on its way.
      std::shared_ptr<const Others::MoveBasis> basis;
      if (!fresh && given->basis) basis = given->basis->over(index, task.cancel());
      if (task.cancelled()) return;
      if (!basis) basis = index->basis(foldersOf(given->moves), *scan, task.cancel());
      done->lost = Others::broken(*basis, given->moves, task.cancel());
      done->known = indexSummary(*index);
      if (task.cancelled()) return;
      done->users = Report::users(done->lost.links, given->root);
      done->files = moving::distinctFiles(done->lost.links);
      task.onMain([this, token = task.cancel(), done, scan = fresh ? scan : nullptr, start]() mutable {
        if (token.stop_requested()) return;
        if (scan) {
          scan_ = std::move(scan);
          checked_ = start;
          prepare();  // the next check of these folders starts from the new one
        }
        state_ = std::move(*done);
        publish();
      });
    } catch (const std::exception&) {
      // Nothing of the folder could be checked (the core reports per project, so this is
      // memory or the like): the plan is open again rather than checking for ever.
      task.onMain([this, token = task.cancel()] {
        if (token.stop_requested() || !checking()) return;
        state_ = Open{};
        publish();
      });
    }
  });
  publish();
}

void MoveCheck::stop() {
  cancel();
  state_ = Open{};
  publish();
}

void MoveCheck::add() {
  if (services_.dialogs == nullptr) return;
  const auto chosen = services_.dialogs->chooseFolder("Add", "Choose another folder that moves too.");
  if (!chosen) return;
  auto steps = steps_;
  steps.push_back(Step{.id = Temporaries::newUuid(), .from = *chosen, .to = *chosen});
  setSteps(std::move(steps));
}

void MoveCheck::choose(const std::string& id) {
  const auto step = std::find_if(steps_.begin(), steps_.end(), [&id](const Step& s) { return s.id == id; });
  if (step == steps_.end() || services_.dialogs == nullptr) return;
  const std::string name = lastComponentOf(step->from);
  const auto chosen =
      services_.dialogs->chooseFolder("Choose", "Choose the folder \u201C" + name + "\u201D moves into.");
  if (!chosen) return;
  setTo(id, joinPath(*chosen, name));
}

void MoveCheck::remove(const std::string& id) {
  auto steps = steps_;
  std::erase_if(steps, [&id](const Step& step) { return step.id == id; });
  // The plan always keeps a folder.
  if (steps.empty()) return;
  setSteps(std::move(steps));
}

void MoveCheck::setTo(const std::string& id, const std::string& to) {
  auto steps = steps_;
  for (auto& step : steps) {
    if (step.id == id) step.to = to;
  }
  setSteps(std::move(steps));
}

void MoveCheck::showForPictures(std::vector<Step> steps, State state, std::optional<std::string> problem) {
  cancel();
  ++reviews_;  // an answer under way is for another plan
  steps_ = std::move(steps);
  state_ = std::move(state);
  problem_ = std::move(problem);
  reviewed_ = true;
  runAsked_ = false;
  publish();
}

}  // namespace vantrel
