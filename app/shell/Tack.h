#pragma once

#include <QStringList>
#include <functional>
#include <QPointer>

namespace vantrel {

class ProblemReportWindow;

// What the shell calls of updates and problem reports. Until those exist, problem reports
// are refused and nothing is started.
class Tack {
 public:
  static Tack& shared();

  // Returns at once unless an argument is "--tack-report"; otherwise handles the problem
  // report and ends the process.
  static void reportFromCommandLine(const QStringList& arguments);

  // Asked before telling the updater that the application may be restarted.
  std::function<bool()> safeToRelaunch = [] { return true; };

  // The launch's bookkeeping and the updater helper; once per run, main thread.
  void start() {}

  // Shows the problem-report window, made on first use and kept for the rest of the run;
  // `crash` ticks its crash box when a recent crash exists. Main thread.
  void openReportWindow(bool crash);
  ProblemReportWindow* reportWindow() const;

 private:
  // Gone with the application object, never after it.
  QPointer<ProblemReportWindow> reportWindow_;
};

}  // namespace vantrel
