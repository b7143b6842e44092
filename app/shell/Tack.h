#pragma once

#include <QStringList>
#include <functional>

namespace vantrel {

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
};

}  // namespace vantrel
