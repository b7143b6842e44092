#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/state/Controllers.h"
#include "app/state/Defaults.h"
#include "app/state/Dialogs.h"
#include "app/state/KeepAwake.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Dates.h"

namespace vantrel {

struct Collect;

// The state behind the Collect page of one checked folder: which projects are offered
// and ticked, the plan of the ticked ones under the page's three options, the copy run
// with its progress, and its outcome. Made by the Checker from the folder's newest report.
//
// Lives on the main thread; every field changes there and `changed` follows each change.
// Planning and copying run as this controller's one job in the background, on copies of
// what they need, and hop back to publish; a plan whose job was cancelled publishes
// nothing, so a superseded plan never overwrites a newer one.
class Collector : public Operation {
  Q_OBJECT

 public:
  // One offered project.
  struct Row {
    std::string id;     // the project's path as offered
    std::string name;   // its file name
    std::string place;  // its folder below the checked one, " › " between the levels
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const Row&, const Row&) = default;
  };

  // What the page shows of a plan.
  struct Plan {
    std::int64_t copies = 0;            // file copies
    std::vector<std::string> projects;  // where the project copies go, in plan order
    std::optional<std::string> firstCopy;
    std::vector<std::string> stops;
    std::vector<std::string> online;
    std::map<std::string, std::string> left;
    std::map<std::string, std::string> asks;
    std::string home;
    std::int64_t moving = 0;
    std::optional<std::int64_t> room;
    std::string drive;
    std::int64_t frames = 0;
    std::int64_t bytes = 0;
    bool empty = true;
  };

  struct Copying {
    std::int64_t bytes = 0;
    std::string name;
    Date start = 0;
  };
  struct Done {
    std::vector<std::string> notes;
  };
  struct Failed {
    std::string message;
  };
  struct Planning {};
  struct Ready {};
  using State = std::variant<Copying, Done, Failed, Planning, Ready>;

  // What the controller reaches outside itself.
  struct Services {
    Dialogs* dialogs = nullptr;  // the folder question and the file manager; none: nothing asked
    std::shared_ptr<Defaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<KeepAwake> awake = std::make_shared<StayingAsIs>();
    std::function<Date()> clock = [] { return now(); };  // any thread
  };

  // Made and planning from `report` (nothing happens without a scan).
  static std::shared_ptr<Collector> make(Background& background, const Report& report, Services services);

  // Busy while copying.
  bool busy() const override { return copying(); }
  bool copying() const { return std::holds_alternative<Copying>(state_); }

  const std::vector<Row>& rows() const { return rows_; }
  const std::optional<Plan>& plan() const { return plan_; }
  // The plan itself, which `plan` sums up and the run carries out; null until the first
  // plan is in. Never changed once published; a new plan replaces it.
  const std::shared_ptr<const Collect>& whole() const { return whole_; }
  const State& state() const { return state_; }
  const std::set<std::string>& off() const { return off_; }
  const std::optional<std::string>& folder() const { return folder_; }
  bool byType() const { return byType_; }
  bool copies() const { return copies_; }
  const std::string& name() const { return name_; }
  Date checked() const { return checked_; }
  bool again() const { return again_; }
  const Services& services() const { return services_; }

  // The options: each set plans again, also when the value does not change.
  void setFolder(std::optional<std::string> folder);  // with reset
  void setByType(bool byType);
  void setCopies(bool copies);  // with reset; remembered under "projectCopies"
  void setAgain(bool again) { again_ = again; }

  // Starts a new plan (nothing while copying or without a scan). `reset` forgets the rows
  // and the ticks.
  void replan(bool reset);
  void toggle(const std::string& id);
  void allOrNone();
  // "Another place…": asks for a folder and, unless cancelled, saves there.
  void pickFolder();
  // Starts the copy of the current plan when it can run.
  void collect();
  bool canCollect() const;
  // Shows the copies in the file manager.
  void reveal();
  // The expected copy time of the plan, when it can be told.
  std::optional<QString> estimate() const;
  // Why there is nothing to offer.
  QString emptyReason() const;

  // Publishes the given fields as they are, for pictures of the page; cancels the job.
  void showForPictures(std::vector<Row> rows, std::optional<Plan> plan, State state, std::set<std::string> off);

 signals:
  void changed();
  // A running copy's figures (its bytes and the file at hand) changed, and nothing else:
  // sent ten times a second, so a page redraws only those.
  void progressed();

 public:
  // Through make() only: a controller is owned by a shared_ptr before it starts work.
  Collector(Background& background, const Report& report, Services services);
  // The plan is freed by a worker: a controller goes on the GUI thread.
  ~Collector() override;

 private:
  void publish();

  std::vector<Row> rows_;
  std::optional<Plan> plan_;
  std::shared_ptr<const Collect> whole_;  // the plan itself, which the run carries out
  State state_ = Planning{};
  std::set<std::string> off_;
  std::optional<std::string> folder_;
  bool byType_ = false;
  bool copies_ = true;
  std::string name_;
  Date checked_ = 0;
  std::shared_ptr<const Scan::Result> scan_;
  bool again_ = false;
  Services services_;
};

// A duration in words: "under a minute", "about 12 min", "about 3 hours".
QString timePhrase(double seconds);

// The pieces of the controller that need no controller, for tests.
namespace collecting {

// The folder part of a project's path below the checked folder `root`, " › " between the
// levels; the whole folder path when `root` is not a prefix of it at a "/".
std::string placeOf(const std::string& project, const std::string& root);
// The estimate for a plan moving `moving` bytes to a drive copied to at `speed` bytes per
// second (0: unknown).
std::optional<QString> estimate(std::int64_t moving, double speed);
// The speed to remember after a run that moved `moving` bytes in `seconds`.
std::optional<double> speedToLearn(std::int64_t moving, double seconds);
// The copied files whose downloaded copies leave the download cache: all but projects.
std::vector<std::string> droppedAfterCollect(const std::vector<std::string>& sources);
QString emptyReason(const Scan::Result* scan);
// A byte count as every operation page writes it ("1.2 MB").
QString sizeText(std::int64_t bytes);

// Lets a progress report through when the last one let through is more than 0.1 seconds
// old; the first always passes. One per run, on the run's thread.
class Throttle {
 public:
  bool pass(double seconds);

 private:
  std::optional<double> last_;
};

}  // namespace collecting
}  // namespace vantrel
