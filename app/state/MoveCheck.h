#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state/Controllers.h"
#include "app/state/Dialogs.h"
#include "core/check/Moves.h"
#include "core/check/Others.h"
#include "core/check/OthersKeeper.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The state behind the Check a move page of one checked folder: the planned move (the
// checked folder first, then any other folders that move with it, each with its new
// address), whether that plan can be checked, and the answer of its check against the
// folder's projects, the other moving folders and the index of other folders. Nothing is
// ever moved. Made by the Checker from the folder's newest report.
//
// Lives on the main thread; every field changes there and `changed` follows each change.
// The check is this controller's one job in the background, working on copies; a check
// that was cancelled (by Stop, by a change of the plan or by a newer check) publishes
// nothing. Whether the plan can be checked asks the disk, so it is worked out in the
// background too after every change of the plan; until that answer is in, the plan is not
// checked. Quitting does not wait for a check.
class MoveCheck : public Operation {
  Q_OBJECT

 public:
  // One folder of the plan. Equal when all three texts are.
  struct Step {
    std::string id;    // made with the step, unique
    std::string from;  // the folder as chosen (not made canonical)
    std::string to;    // its new address as a full path; `from` until the user gives one
    friend bool operator==(const Step&, const Step&) = default;
  };

  // A check runs; `name`: the project a fresh check of the folder is reading, empty
  // until the first one.
  struct Checking {
    std::string name{};
    friend bool operator==(const Checking&, const Checking&) = default;
  };
  // The last check's answer, with what the page lists of it, made with it off the main
  // thread: the projects that lose files, and the number of distinct files lost.
  struct Done {
    Others::Lost lost{};
    // What the index knew then, without its links into the folder (left empty, since
    // nothing shows them); none: no other folder was listed.
    std::optional<Others::Known> known{};
    std::vector<Report::User> users{};
    std::int64_t files = 0;
  };
  // Nothing checked for the plan as it stands.
  struct Open {
    friend bool operator==(const Open&, const Open&) = default;
  };
  using State = std::variant<Checking, Done, Open>;

  // What the controller reaches outside itself.
  struct Services {
    Dialogs* dialogs = nullptr;                           // the folder chooser; none: nothing asked
    std::function<Date()> clock = [] { return now(); };  // any thread
    std::string data{};                                   // the data folder, which holds others.json
    // Keeps the index of that others.json for every reader; none: each check reads it.
    std::shared_ptr<OthersKeeper> others{};
  };

  // Made from `report`: one step that leaves the checked folder where it is.
  static std::shared_ptr<MoveCheck> make(Background& background, const Report& report, Services services);

  // ---- Published -------------------------------------------------------------------

  const std::vector<Step>& steps() const { return steps_; }
  // Stores the plan; a plan that differs from the one before (in length or in any step)
  // cancels a running check and drops the answer shown.
  void setSteps(std::vector<Step> steps);
  const State& state() const { return state_; }
  bool checking() const { return std::holds_alternative<Checking>(state_); }
  // The plan as a move: each step's address standardized (a "~" expanded, "." and ".."
  // and a trailing "/" taken away) when it has two characters or more.
  Moves moves() const;
  // Why the plan cannot be checked, for the steps as they stood at the last answer.
  const std::optional<std::string>& problem() const { return problem_; }
  // Whether `problem` answers for the steps as they stand now.
  bool reviewed() const { return reviewed_; }
  // Whether run() would start a check now.
  bool canRun() const { return scan_ && reviewed_ && !problem_; }

  const std::string& root() const { return root_; }
  // When `scan` was made.
  Date checked() const { return checked_; }
  const std::shared_ptr<const Scan::Result>& scan() const { return scan_; }

  // A move check holds up nothing: kept while it runs, never waited for.
  bool busy() const override { return checking(); }

  // ---- Actions ---------------------------------------------------------------------

  // Checks the plan in the background (the folder checked again first when its check is
  // more than a minute old); nothing without a scan or while the plan has a problem. Asked
  // before the plan's problem is known, the check starts when it is known to have none.
  void run();
  // Cancels a running check without waiting for it; the plan is open again.
  void stop();
  using Operation::stop;
  // "Add another folder…": asks for another folder that moves too.
  void add();
  // "Choose…": asks for the folder the step's folder moves into; the step keeps its name.
  void choose(const std::string& id);
  // Removes a step (the page offers it while the plan has two or more).
  void remove(const std::string& id);
  // Sets the new address of a step, as typed.
  void setTo(const std::string& id, const std::string& to);

  // Publishes the given plan, state and problem as they are, for pictures of the page;
  // cancels the job.
  void showForPictures(std::vector<Step> steps, State state, std::optional<std::string> problem);

 signals:
  void changed();

 public:
  // Through make() only: a controller is owned by a shared_ptr before it starts work.
  MoveCheck(Background& background, const Report& report, Services services);
  ~MoveCheck() override;

 private:
  struct Basis;
  void publish();
  // Works out the plan's problem in the background; only the newest answer is taken.
  void review();
  // Starts working out, in the background, what a check of the plan's folders learns
  // before it knows where they go, unless that is under way for them already: the user
  // picks where they go meanwhile. Only over the index the application holds.
  void prepare();

  std::vector<Step> steps_;
  State state_ = Open{};
  std::optional<std::string> problem_;
  bool reviewed_ = false;
  bool runAsked_ = false;  // run() came before the answer of review()
  std::uint64_t reviews_ = 0;
  std::string root_;
  Date checked_ = 0;
  std::shared_ptr<const Scan::Result> scan_;
  Services services_;
  std::shared_ptr<Basis> basis_;  // for the plan's folders over scan_, once prepare() ran
  std::optional<Job> preparing_;
};

// The pieces of the controller that need no controller, for tests.
namespace moving {

// The address as the plan checks it: standardized when it has two characters or more
// ("~" and "~/…" take the home folder), else as typed.
std::string address(const std::string& typed);
// The distinct found files (`actual`) among `links`; links without one are not counted.
std::int64_t distinctFiles(const std::vector<Scan::Found>& links);

}  // namespace moving
}  // namespace vantrel
