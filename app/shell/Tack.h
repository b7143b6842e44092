#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/HelperLink.h"
#include "app/state/Defaults.h"

namespace vantrel {

class ProblemReportWindow;

// The application's object for updates and problem reports: the launch bookkeeping in the
// settings file, the rescue decision, the updater helper (its start, the user's check, the
// answers to its idle question and its quit request), the crash prompt and the
// problem-report window. One shared instance, made on first use and never released; tests
// make their own with `Services` of their own. Main thread only.
class Tack {
 public:
  // What the bookkeeping reaches outside itself.
  struct Services {
    std::shared_ptr<Defaults> defaults;
    std::function<double()> now;  // seconds since 1970
    // The application folder: its Info.json names the update feed, its Helpers/ holds the
    // updater helper.
    std::string folder;
    // The helper's process and the notifications between the two programs.
    std::shared_ptr<HelperLink> helper;
    // Seconds since the user's last input, handed over on the main thread; none when unknown.
    std::function<void(std::function<void(std::optional<double>)>)> sessionIdle;
    // The system log's lines about the helper.
    std::function<void(const QString&)> log;
    // The file name of the newest crash report modified strictly after a time, if any.
    std::function<std::optional<std::string>(double)> newestCrash;
    // Shows the crash prompt.
    std::function<void()> askAboutCrash;
    QStringList arguments;  // the application's command line
  };

  static Tack& shared();
  explicit Tack(Services services);
  Tack(const Tack&) = delete;
  Tack& operator=(const Tack&) = delete;

  // Returns at once unless an argument is "--tack-report"; otherwise handles the problem
  // report and ends the process.
  static void reportFromCommandLine(const QStringList& arguments);

  // Asked before telling the updater that the application may be restarted.
  std::function<bool()> safeToRelaunch = [] { return true; };
  // What the helper's quit request does in the end: the application's ordinary quit, which
  // stops busy operations first. The shell sets it once it has one.
  std::function<void()> quitForUpdate = [] { QCoreApplication::quit(); };
  // Shows the problem-report window, made on first use and kept for the rest of the run;
  // `crash` ticks its crash box when a recent crash exists. The crash prompt's "Report…"
  // calls it.
  void openReportWindow(bool crash);
  ProblemReportWindow* reportWindow() const;

  // The launch's bookkeeping and the updater helper; once per run.
  void start();
  // The application is ending through its ordinary quit: the run ended cleanly.
  void terminated();
  // Sixty seconds after start: this launch is good, whatever came before.
  void launchedWell();

  // The updater helper's place: "Helpers/<name> Updater" in the application folder.
  QString helperPath() const;
  // Starts a new updater helper (even while one runs), when Info.json names an update feed.
  void launchHelper(bool canary, const QStringList& arguments, bool activate);
  // The user's "Check for updates…": the running helper is told to check; else a new one
  // starts with "--check".
  void checkForUpdates(bool canary);
  // The helper asked the application to quit for an update.
  void quitHost();
  // Whether the helper may make the application quit now: always during a rescue; else
  // when the user has been away `idleSeconds()` and no operation is busy. An idle time
  // that cannot be read counts as not idle. Answers `done` on the main thread.
  void answerIdle(std::function<void(bool)> done);

  // How long the user must have been away before the updater may restart the application:
  // "TackIdleSeconds", 900 when unset, never below 0.
  double idleSeconds() const;

  bool started() const { return started_; }
  // The previous runs failed early twice or more in a row: an update is fetched at once.
  bool rescuing() const { return rescuing_; }

  static constexpr int kGoodLaunchMs = 60 * 1000;
  static constexpr int kCrashPromptMs = 2 * 1000;

 private:
  void observeHelper();

  Services services_;
  bool started_ = false;
  bool rescuing_ = false;
  // Parent of the timers and connections, so that none outlives this object.
  QObject context_;
  // Gone with the application object, never after it.
  QPointer<ProblemReportWindow> reportWindow_;
};

// The launch bookkeeping's arithmetic: the count of launches in a row that followed a run
// that never ended cleanly.
std::int64_t nextBadLaunches(bool previousStillRunning, std::int64_t stored);
// Two or more such launches in a row make a rescue.
bool isRescue(std::int64_t badLaunches);

}  // namespace vantrel
