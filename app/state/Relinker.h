#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state/Controllers.h"
#include "app/state/Defaults.h"
#include "app/state/Dialogs.h"
#include "app/state/KeepAwake.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/platform/Dates.h"
#include "core/relink/Relink.h"

namespace vantrel {

// The state behind the Relink page of one checked folder: the plan that turns the folder's
// last check and the user's choices into relinked projects, the looks for missing files
// that feed it, the run that writes the copies, and that run's outcome. Made by the
// Checker from the folder's newest report.
//
// Lives on the main thread; every field changes there and `changed` follows each change.
// Looks, re-plans and the run are this controller's one job in the background, working on
// copies of what they need; a look or re-plan whose job was superseded publishes nothing.
// The moved-folder rules are kept in "moved folders.json" in the data folder, one list for
// every folder: read by the first look, written (atomically, off the main thread) when a
// relink starts and after a rule is forgotten.
class Relinker : public Operation {
  Q_OBJECT

 public:
  // Seconds after which the scan a plan is made from counts as old: the folder is read
  // again before the next plan.
  static constexpr double kRescanAfter = 60;

  // Searching folders and planning; `looked`: items looked at in the folder being searched.
  struct Looking {
    std::int64_t looked = 0;
    friend bool operator==(const Looking&, const Looking&) = default;
  };
  // A plan is shown and may be changed or written.
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  // Writing: projects handled so far, projects to write, the file name of the one now.
  struct Writing {
    int done = 0;
    int total = 0;
    std::string name{};
    friend bool operator==(const Writing&, const Writing&) = default;
  };
  // The last run ended with this.
  struct Done {
    Relink::Done result{};
    friend bool operator==(const Done&, const Done&) = default;
  };
  using State = std::variant<Looking, Writing, Done, Ready>;

  // What the controller reaches outside itself.
  struct Services {
    Dialogs* dialogs = nullptr;  // the folder and file questions, the file manager; none: nothing asked
    std::shared_ptr<Defaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<KeepAwake> awake = std::make_shared<StayingAsIs>();
    std::function<Date()> clock = [] { return now(); };  // any thread
    // The data folder, which holds "moved folders.json" and "relinked.json".
    std::string data{};
  };

  using Renewed = std::function<void(Scan::Result, Date)>;

  // Made and looking from `report` (nothing happens without a scan). `renew` gets the
  // folder's fresh check at the end of every run.
  static std::shared_ptr<Relinker> make(Background& background, const Report& report, Renewed renew,
                                        Services services);

  // ---- Published -------------------------------------------------------------------

  // The current plan; none until the first look ends, and again after lookAgain().
  const std::shared_ptr<const Relink>& plan() const { return plan_; }
  // The plan's projects that a run would write, in plan order (empty without a plan).
  const std::vector<Relink::Project>& writes() const { return writes_; }
  const State& state() const { return state_; }
  bool looking() const { return std::holds_alternative<Looking>(state_); }
  bool ready() const { return std::holds_alternative<Ready>(state_); }
  bool writing() const { return std::holds_alternative<Writing>(state_); }
  bool done() const { return std::holds_alternative<Done>(state_); }
  // A proposed further moved-folder rule and how many more missing files it would find.
  const std::optional<Relink::Suggestion>& more() const { return more_; }
  const Relink::Options& options() const { return options_; }
  // A sentence about the last choice of a backup folder, or about the rules' store that
  // could not be written.
  const std::optional<std::string>& note() const { return note_; }
  // A re-plan after an option change runs: the shown plan is about to be replaced and
  // may not be written.
  bool stale() const { return stale_; }
  const std::string& name() const { return name_; }
  // When `scan` was made.
  Date checked() const { return checked_; }
  const std::shared_ptr<const Scan::Result>& scan() const { return scan_; }
  const Services& services() const { return services_; }
  // How long writing the current plan will take, in words; none at 15 seconds or less,
  // or before any run taught a speed.
  std::optional<QString> estimate() const;
  // Whether relink() would start now.
  bool canRelink() const;

  // Busy while writing.
  bool busy() const override { return writing(); }

  // ---- Looks -----------------------------------------------------------------------

  // Searches the checked folder (after a fresh check when the kept one is more than a
  // minute old and the folder is still there), then `extra` when given, and plans again.
  // A look while writing, or without a scan, does nothing.
  void look(const std::optional<std::string>& extra = std::nullopt);
  // "Look here": asks for a folder and looks in it.
  void lookElsewhere();
  // Forgets the found candidates and the plan, and looks again.
  void lookAgain();

  // ---- Option changes: only while ready with a scan; each plans again ---------------

  // Applies `edit` to the options, marks the plan stale and plans again in the
  // background; `then` makes the proposal published with the new plan (none: `more` is
  // cleared).
  using Edit = std::function<void(Relink::Options&)>;
  using Then = std::function<std::optional<Relink::Suggestion>(const Relink&)>;
  void change(const Edit& edit, Then then = {});
  // A moved-folder rule, replacing the one with the same `from`; proposes the next one.
  void addRule(const std::string& from, const std::string& to);
  // "Use this": asks for the file (or folder) to use for the fix; proposes a rule from it.
  void pickFile(const Relink::Fix& fix);
  // "Use this": asks where the files of `folder` are now, and adds that rule.
  void pickFolder(const std::string& folder);
  // Switches a group (by its id) or a project (by its path) on or off.
  void setTick(const std::string& id, bool on);
  // "Forget this move": drops the rule (the page then calls saveRules()).
  void forget(const Relink::Rule& rule);
  // Clears `note`, then sets where the copies go.
  void setOutput(const Relink::Output& output);
  // "Keep backups here": asks for the folder the originals are kept in before they are
  // replaced; a folder that would put files inside the checked folder is refused in `note`.
  void chooseBackups();
  // Writes the rules to the store in the background; the last save made wins. Nothing
  // before the first look has read the store, which would lose the rules kept there.
  void saveRules();

  // The rule proposed after a rule for `from` was added: from the first fix of the plan's
  // rule group for `from`. Any thread.
  static std::optional<Relink::Suggestion> more(const std::string& from, const Relink& plan);

  // ---- The run ---------------------------------------------------------------------

  // Writes the current plan when it may run (ready, not stale, with writes and a scan).
  void relink();
  // Operation::stop(ended): cancels the job and calls `ended` once it has ended, including
  // a run's records and fresh check.
  using Operation::stop;
  // Shows the first ten copies of the last run in the file manager (only when done).
  void reveal();

  // How a fresh check is handed back to the Checker.
  const Renewed renewed;

  // Publishes the given fields as they are, for pictures of the page; cancels the job.
  void showForPictures(std::shared_ptr<const Relink> plan, State state, Relink::Options options,
                       std::optional<Relink::Suggestion> more, bool stale, std::optional<std::string> note);

 signals:
  void changed();

 public:
  // Through make() only: a controller is owned by a shared_ptr before it starts work.
  Relinker(Background& background, const Report& report, Renewed renew, Services services);

 private:
  void publish();
  // The main-thread end of every look and re-plan.
  void apply(std::shared_ptr<const Relink> plan, std::vector<Relink::Project> writes, Relink::Options options);
  void setPlan(std::shared_ptr<const Relink> plan);
  std::string dataFolder() const;

  std::shared_ptr<const Relink> plan_;
  std::vector<Relink::Project> writes_;
  State state_ = Looking{};
  std::optional<Relink::Suggestion> more_;
  Relink::Options options_;
  std::optional<std::string> note_;
  bool stale_ = false;
  std::string name_;
  Date checked_ = 0;
  std::shared_ptr<const Scan::Result> scan_;
  bool rulesRead_ = false;  // the store is read by the first look, off the main thread
  Services services_;
};

// The pieces of the controller that need no controller, for tests.
namespace relinking {

// Merges the candidates of one look into `places`: a new candidate of a known missing
// file is appended once, a new missing file gets the list as found.
void mergePlaces(Relink::Places& places, const Relink::Places& found);
// `rules` with `rule` in place of any rule of the same `from`, sorted by the length of
// `from`, longest first, equal lengths keeping their order.
std::vector<Relink::Rule> withRule(std::vector<Relink::Rule> rules, const Relink::Rule& rule);
// The estimate for writing `bytes` at a learnt `speed` (0: none learnt).
std::optional<QString> estimate(std::int64_t bytes, double speed);
// The speed to remember after a run that wrote `bytes` in `seconds`.
std::optional<double> speedToLearn(std::int64_t bytes, double seconds);
// The sentence a run adds under the records file when it could not record its copies.
std::string unrecorded(const std::string& error);

}  // namespace relinking
}  // namespace vantrel
