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
#include "app/state/KeepAwake.h"
#include "core/check/OthersKeeper.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/cleanup/CleanUp.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The state behind the Clean Up page of one checked folder: which originals that Relink
// gave a copy may be put away, the user's choices for that, the put-away entries of the
// folder, and the outcome of the last put-away or put-back run. The Checker makes one per
// folder and keeps it for good; it starts nothing until the page asks it to read.
//
// Lives on the main thread; every field changes there and `changed` follows each change.
// Reads, re-plans and runs are this controller's one job in the background, working on
// copies; a read or re-plan whose job was cancelled publishes nothing, a run's result is
// always published. It reads relinked.json, cleaned.json and others.json in the data
// folder and writes none of them itself (the core's runs change the last two).
class Cleaner : public Operation {
  Q_OBJECT

 public:
  // A put-away or put-back run moves files: items handled, items in all, what is at hand
  // (a file name or a step of the run).
  struct Moving {
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::string name{};
    friend bool operator==(const Moving&, const Moving&) = default;
  };
  // The facts are being read; nothing may be changed.
  struct Looking {
    friend bool operator==(const Looking&, const Looking&) = default;
  };
  // The facts and the plan are shown; options may change and a run may start.
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  using State = std::variant<Moving, Looking, Ready>;

  // The outcome of the last run: of putting away (`back` false) or of putting back.
  struct Last {
    CleanUp::Done done{};
    bool back = false;
    friend bool operator==(const Last&, const Last&) = default;
  };

  // What the controller reaches outside itself.
  struct Services {
    Dialogs* dialogs = nullptr;  // the folder question; none: nothing asked
    std::shared_ptr<KeepAwake> awake = std::make_shared<StayingAsIs>();
    std::function<Date()> clock = [] { return now(); };  // any thread
    // The data folder, which holds relinked.json, cleaned.json and others.json; empty:
    // support().data.
    std::string data{};
    // Keeps the index of that others.json for every reader; none: each read reads it.
    std::shared_ptr<OthersKeeper> others{};
  };

  using Renewed = std::function<void(Scan::Result, Date)>;

  // Made from `report`'s name and root; reads nothing yet. `renew` gets the folder's fresh
  // scan after every run.
  Cleaner(Background& background, const Report& report, Renewed renew, Services services);

  // ---- Published -------------------------------------------------------------------

  // Absent before the first read, without old projects, and while `problem` is set.
  const std::shared_ptr<const CleanUp>& plan() const { return plan_; }
  const State& state() const { return state_; }
  bool moving() const { return std::holds_alternative<Moving>(state_); }
  bool looking() const { return std::holds_alternative<Looking>(state_); }
  bool ready() const { return std::holds_alternative<Ready>(state_); }
  const CleanUp::Options& options() const { return options_; }
  // The folder's put-away entries, newest first.
  const std::vector<CleanUp::Away>& away() const { return away_; }
  // Kept until the next read or option change.
  const std::optional<Last>& last() const { return last_; }
  // Why no plan may be made: the other folders must be searched first.
  const std::optional<std::string>& problem() const { return problem_; }
  // Why the destination chosen last was refused.
  const std::optional<std::string>& note() const { return note_; }
  // An option changed and its plan is not published yet: no run may start.
  bool stale() const { return stale_; }
  const std::string& name() const { return name_; }
  const std::string& root() const { return root_; }
  // Projects in other folders that could not be read, from the last read.
  std::int64_t unread() const { return unread_; }
  // When the last read started; the distant past before the first.
  Date read() const { return read_; }
  const Services& services() const { return services_; }

  // Busy while moving files.
  bool busy() const override { return moving(); }

  // ---- Operations: each does nothing where its state does not apply ----------------

  // Reads the facts again and plans (not while moving).
  void look();
  // Option changes, only while ready with facts; each plans again in the background.
  using Edit = std::function<void(CleanUp::Options&)>;
  void change(const Edit& edit);
  void checkCopies();
  void skipChecks();
  // Switches the item's original the other way from how the plan shows it.
  void toggle(const CleanUp::Item& item);
  // Where the originals go: refused into `note` when the folder lies inside the checked
  // folder or would take it in; otherwise the option change. Asks the disk off the main
  // thread, so it takes effect a moment later.
  void setFolder(const std::string& folder);
  // "Another folder…": asks for the folder, then setFolder().
  void chooseFolder();
  // Puts the plan's ready items away (ready, not stale, something ticked).
  void putAway();
  // Puts these entries back (ready).
  void putBack(const std::vector<CleanUp::Away>& entries);
  // Operation::stop(ended): cancels the job; `ended` runs once it has ended. A put-away
  // stops before its next item; a put-back goes on to its end.
  using Operation::stop;

  // How a fresh scan goes back to the Checker.
  const Renewed renewed;

 signals:
  void changed();

 private:
  // What a read starts from, taken on the main thread.
  struct ReadFrom {
    std::string records;                   // relinked.json
    std::string log;                       // cleaned.json
    std::shared_ptr<OthersKeeper> others;  // of others.json
    std::string root;
    CleanUp::Options options;
  };
  // What a read found, published on the main thread.
  struct Found {
    std::optional<std::string> problem;
    std::shared_ptr<const CleanUp::Facts> facts;
    std::shared_ptr<const CleanUp> plan;
    std::vector<CleanUp::Away> away;  // the folder's, newest first
    Date date = 0;
  };

  // A read of its own, or the one that follows a run: that one reads the facts whatever
  // the count of old projects and the cancellation, for the fresh scan they carry.
  enum class After { look, run };

  ReadFrom readFrom() const;
  // The file work of a read, on the job's thread.
  static Found readFacts(const ReadFrom& from, After after, const Services& services, const Cancel& cancel);
  // The main-thread end of a read.
  void publishRead(Found found, std::optional<Last> keeping);
  // The main-thread end of a re-plan.
  void apply(std::shared_ptr<const CleanUp> plan);
  std::string store(const char* name) const;
  void publish();

  std::shared_ptr<const CleanUp> plan_;
  State state_ = Looking{};
  CleanUp::Options options_;
  std::vector<CleanUp::Away> away_;
  std::optional<Last> last_;
  std::optional<std::string> problem_;
  std::optional<std::string> note_;
  bool stale_ = false;
  std::string name_;
  std::string root_;
  std::int64_t unread_ = 0;
  std::shared_ptr<const CleanUp::Facts> facts_;
  Date read_ = kDistantPast;
  Services services_;
};

// The pieces of the controller that need no controller, for tests. Any thread.
namespace cleaning {

// The number of old projects of the folder `root`: the originals inside it (canonical
// paths compared) that relinked.json (`records`) gives a copy other than themselves
// without a backup, each once, that are on disk now.
std::int64_t countOld(const std::string& root, const std::string& records);

// The entries of `all` (file order) whose `from` lies in the folder `root` (canonical
// paths compared, a sibling that merely begins with the same letters not counting), newest
// first.
std::vector<CleanUp::Away> entriesOf(const std::string& root, const std::vector<CleanUp::Away>& all);

}  // namespace cleaning
}  // namespace vantrel
