#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/Cleaner.h"
#include "app/state/Collector.h"
#include "app/state/Controllers.h"
#include "app/state/Defaults.h"
#include "app/state/Dialogs.h"
#include "app/state/DropboxSignIn.h"
#include "app/state/Fetcher.h"
#include "app/state/KeepAwake.h"
#include "app/state/MoveCheck.h"
#include "app/state/OtherFolders.h"
#include "app/state/Page.h"
#include "app/state/PanelState.h"
#include "app/state/Relinker.h"
#include "app/state/StoreWriter.h"
#include "app/state/Support.h"
#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/files/StoreAside.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The application's central state: runs the check of one folder in the background and
// publishes the panel's state while it runs, keeps the four most recent reports (in
// recent.json in the data folder), tells which report the report window shows and on
// which page, and keeps the recent reports current (old projects, other folders, fresh
// scans from the operations).
//
// One per run. Lives on the main thread; every field changes there, and each change is
// published by its signal after it is made. The background jobs hop back only through
// the Background and only while the Checker exists. Reports are shared, never copied;
// recent.json is read and the stores are written on background jobs, never on the main
// thread.
class Checker : public QObject {
  Q_OBJECT

 public:
  using Recent = std::vector<SharedReport>;         // newest first, at most 4, one per root, none null
  using Old = std::map<std::string, std::int64_t>;  // root → old projects, counts above 0

  static constexpr std::size_t kRecent = 4;

  // Starts reading recent.json in `data` (the data folder) in the background; the recent
  // reports arrive with recentChanged, followed by a recount of the old projects.
  // `background` and `dialogs` outlive the Checker.
  Checker(Background& background, Dialogs& dialogs, std::string data, QObject* parent = nullptr);
  // In support().data.
  Checker(Background& background, Dialogs& dialogs, QObject* parent = nullptr);
  ~Checker() override;

  const PanelState& state() const { return state_; }
  const Recent& recent() const { return recent_; }
  // Whether reading recent.json at the start has ended (whatever it found).
  bool recentRead() const { return recentRead_; }
  // The report the report window shows, or null.
  const SharedReport& shown() const { return shown_; }
  void setShown(SharedReport report);
  // The popover shows the problem-report form instead of the panel.
  bool reporting() const { return reporting_; }
  void setReporting(bool reporting);
  Page page() const { return page_; }
  void setPage(Page page);
  const Old& old() const { return old_; }
  // The running (or last) check; cancelled checks keep their handle until the next one.
  const std::optional<Job>& job() const { return job_; }
  // Checks started since launch.
  std::int64_t checks() const { return checks_; }
  // Made with the Checker; reads the night settings from `defaults` as it stands then.
  OtherFolders& folders() { return folders_; }
  // The one Dropbox sign-in of the run.
  DropboxSignIn& dropbox() { return dropbox_; }
  // The per-folder operation controllers.
  Controllers& controllers() { return controllers_; }
  // True while an operation that must not be cut off runs (see Controllers::busy).
  bool busy() const { return controllers_.busy(); }
  // Stops every busy operation, waiting on the main thread without blocking it; `done`
  // runs there at the end, unless the Checker is gone by then.
  void stopAll(std::function<void()> done) { controllers_.stopAll(this, std::move(done)); }
  const std::string& data() const { return data_; }
  // The questions asked of the user in the system's own windows.
  Dialogs& dialogs() { return dialogs_; }
  // Runs the jobs of the Checker and of the pages it shows.
  Background& background() { return background_; }

  // The controller of each operation page for the report's folder: the one kept for its
  // root while it is busy or not older than the report (Clean Up and online files: always
  // the one kept), else a new one made from the report.
  std::shared_ptr<Collector> collector(const Report& report);
  std::shared_ptr<MoveCheck> mover(const Report& report);
  std::shared_ptr<Relinker> relinker(const Report& report);
  std::shared_ptr<Cleaner> cleaner(const Report& report);
  std::shared_ptr<Fetcher> fetcher(const Report& report);
  // Folders to offer as other folders: the parents of the recent roots, in order, where
  // they lie deep enough (not a home folder, not a drive's top folder) and exist.
  std::vector<std::string> ideas() const;

  // What the operations reach outside the application; the shell sets the real ones
  // before the first page is made. The settings file is opened with the Checker: its
  // OtherFolders reads the night settings from it at once, and one object must write it.
  std::shared_ptr<Defaults> defaults = settingsFile(support().settings);
  std::shared_ptr<KeepAwake> awake = std::make_shared<StayingAsIs>();
  std::function<Date()> clock = [] { return now(); };

  // Set once by the shell when launching has finished; until then they do nothing.
  std::function<void(const SharedReport&)> openReport = [](const SharedReport&) {};
  // The fraction of the running check (0 to 1), or nothing when idle.
  std::function<void(std::optional<double>)> progress = [](std::optional<double>) {};

  // Checks the folder of `path` (a folder, a file in it, or a symbolic link to either),
  // replacing a running check.
  void check(const std::string& path);
  // Cancels the running check and empties the panel.
  void stop();
  // Asks for a folder and checks it; nothing when the user cancels.
  void choose();
  // Writes recent.json in the background (failures are ignored; a newer list replaces one
  // not yet written) and recounts the old projects. Before recent.json has been read, the
  // write waits for it, so that the stored reports are kept.
  void save();

  // Takes a fresh scan of a folder, made at `date`, from an operation: renews the recent
  // report, the shown report and the panel's report of that folder and records the check
  // when the folder is among the recent ones. The renewed report is made in the background
  // and replaces the reports the folder had at the call; the newest renewal of a folder wins.
  void renew(Scan::Result scan, Date date);
  // Recounts `old` in the background; only the newest recount publishes.
  void recountOld();
  // Renews the other-folders summary of every recent report in the background, saving
  // once per folder, and of the shown and the panel's report when they are earlier reports
  // of a recent folder; only the newest renewal publishes.
  void refreshKnown();

 signals:
  void stateChanged(const vantrel::PanelState& state);
  void recentChanged(const vantrel::Checker::Recent& recent);
  void shownChanged(const vantrel::SharedReport& shown);
  void reportingChanged(bool reporting);
  void pageChanged(vantrel::Page page);
  void oldChanged(const vantrel::Checker::Old& old);

 private:
  std::string store(const char* name) const;
  void setState(PanelState state);
  void setRecent(Recent recent);
  void setOld(Old old);
  // A progress step of check `number` on the main thread.
  void advance(std::int64_t number, const std::string& name, std::int64_t done, std::int64_t of);
  // The report of the current check is being made.
  void reporting(std::int64_t number);
  // Applies the finished report of the current check; `kept`: its folder is there, so the
  // report joins the recent ones.
  void finish(const SharedReport& report, bool kept);
  // Takes the reports read from recent.json, after any made meanwhile.
  void arrived(Recent stored, stores::Found found);
  // Puts the renewal `number` in place of the reports in `was`, unless a newer renewal of
  // its folder was asked for meanwhile; `record`: the check joins the folder's history.
  void applyRenewal(const SharedReport& renewed, const std::vector<SharedReport>& was, bool record,
                    std::int64_t number);
  // Puts `renewed` in place of every report that holds the scan `was`.
  void replace(const Scan::Result* was, const SharedReport& renewed);

  Background& background_;
  Dialogs& dialogs_;
  const std::string data_;

  PanelState state_;
  Recent recent_;
  bool recentRead_ = false;
  bool saveWhenRead_ = false;  // a save was asked before recent.json was read
  StoreWriter writer_;
  SharedReport shown_;
  bool reporting_ = false;
  std::optional<Job> job_;
  std::int64_t checks_ = 0;
  Page page_ = Page::links;
  Old old_;
  // The index of others.json, read once for the page, the checks and the move checks.
  const std::shared_ptr<OthersKeeper> others_;
  OtherFolders folders_;
  DropboxSignIn dropbox_;
  Controllers controllers_;

  // The newest recount and summary renewal: older ones are cancelled, and whatever they
  // still post is dropped by its number, so a stale one finishing last changes nothing.
  std::optional<Job> recount_;
  std::int64_t recounts_ = 0;
  std::optional<Job> refresh_;
  std::int64_t refreshes_ = 0;
  // The newest renewal of each folder being made: an older one finishing later shows nothing.
  std::int64_t renewals_ = 0;
  std::map<std::string, std::int64_t> renewing_;
};

// The rule of Checker::ideas over the recent roots, in order.
std::vector<std::string> ideasFrom(const std::vector<std::string>& roots);

}  // namespace vantrel
