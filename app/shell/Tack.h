#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/Defaults.h"

namespace vantrel {

class ProblemReportWindow;

// The application's object for updates and problem reports: the launch bookkeeping in the
// settings file, the rescue decision, the crash prompt and the problem-report window. One
// shared instance, made on first use and never released; tests make their own with
// `Services` of their own. Main thread only.
class Tack {
 public:
  // What the bookkeeping reaches outside itself.
  struct Services {
    std::shared_ptr<Defaults> defaults;
    std::function<double()> now;  // seconds since 1970
    // Starts the updater helper, taking canary updates or not, with these arguments (a
    // stand-in until the helper lands).
    std::function<void(bool canary, const QStringList&)> startUpdater;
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

  // How long the user must have been away before the updater may restart the application:
  // "TackIdleSeconds", 900 when unset, never below 0.
  double idleSeconds() const;

  bool started() const { return started_; }
  // The previous runs failed early twice or more in a row: an update is fetched at once.
  bool rescuing() const { return rescuing_; }

  static constexpr int kGoodLaunchMs = 60 * 1000;
  static constexpr int kCrashPromptMs = 2 * 1000;

 private:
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
