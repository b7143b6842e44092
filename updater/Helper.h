#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "updater/Startup.h"

namespace vantrel {
class Defaults;
}

namespace vantrel::updater {

class ExitQueue;

// What the helper asks of the update layer (update::Updater in the program, a fake in tests).
// Main thread only.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual bool canCheck() const = 0;
  // Calls `changed` on the main thread whenever canCheck() may have changed, until the
  // returned token is released.
  virtual std::shared_ptr<void> observeCanCheck(std::function<void()> changed) = 0;
  virtual void checkForUpdates() = 0;
  virtual void checkForUpdatesInBackground() = 0;
};

// The helper's state after start-up and what it does with it: the user check, the hold of an
// update until the application is idle or gone, the idle questions, the install, and the end
// of the application's process with the waits that follow it.
//
// Made on the main thread after start-up and kept until the process ends. The user check,
// `hold`, the idle poll and `installNow` run on the main thread; `hostExited` and the waits
// run on the ExitQueue's thread; the flags both sides touch are atomic.
class Helper {
 public:
  // What the helper reaches outside itself.
  struct World {
    // Sends a notification to the application ("idle-ask", "quit-host"); any thread.
    std::function<void(const std::string& verb)> post;
    // Whether the application's process (the one on the command line) still exists.
    std::function<bool()> hostAlive;
    // Whether another process of the application (same identifier) runs.
    std::function<bool()> hostBack;
    // Starts the application's program, not activated, without arguments: the failure's
    // sentence, or none.
    std::function<std::optional<std::string>()> openHost;
    // Asks the main event loop to end (the program then lets the layer install a held
    // update and returns 0).
    std::function<void()> terminate;
    // Ends the process at once; from any thread.
    std::function<void(int status)> exit;
    // The application's settings, read afresh; null when they cannot be read.
    std::function<std::shared_ptr<const Defaults>()> hostDefaults;
  };

  // Fixed waits, in seconds; tests shorten them.
  struct Times {
    double recheck = 120;  // after an install began, is the application still running?
    double look = 2;       // between looks while waiting for the application
    double fixWait = 600;  // for an update after the application ended during a rescue
    double openExit = 30;  // the latest exit after opening the application
    double quitExit = 5;   // the forced exit after the helper asked itself to quit
  };

  Helper(Startup startup, World world, ExitQueue& queue);
  Helper(Startup startup, World world, ExitQueue& queue, Times times);
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  void setLayer(Layer& layer) { layer_ = &layer; }
  const Startup& startup() const { return startup_; }

  // "TackCanary" of the application's settings when present, else "--canary".
  bool isCanary() const;
  // "TackIdlePollSeconds" (300) and "TackRelaunchWaitSeconds" (120), at least 1 second.
  double idlePollInterval() const;
  double relaunchWait() const;

  // Runs `work` on the main thread, from any thread.
  void onMain(std::function<void()> work);

  // The user's check: at once when the layer can check, else when it next can (one waiting
  // check at most). Main thread.
  void userCheck();

  // The layer's events (main thread).
  void found(const std::string& version, const std::string& build);
  void foundNothing();
  void downloaded(const std::string& build);
  // The layer holds an install until the application quits and hands over `install`, which
  // installs at once.
  void holdForQuit(std::function<void()> install, const std::string& build);
  void willInstall(const std::string& build);
  void aborted(const std::string& sentence);

  void hold(std::function<void()> install, const std::string& build);
  void installNow(const std::string& reason);
  void armIdlePoll();
  void askIdle();
  // The application's process has ended (ExitQueue thread; only the first call acts).
  void hostExited();

  bool installing() const { return installing_; }
  bool idlePollArmed() const { return idlePollTimer_.isActive(); }

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  Deadline from(double seconds) const;
  double setting(const char* key, double fallback) const;
  void waitForRelaunch(Deadline deadline);
  void waitForFix(Deadline deadline);
  void recheck();

  Startup startup_;
  World world_;
  ExitQueue& queue_;
  Times times_;
  Layer* layer_ = nullptr;

  QObject main_;  // the main thread's context of the timers and of onMain
  std::function<void()> heldInstall_;
  std::string pendingBuild_;
  std::atomic<bool> installing_ = false;
  std::atomic<bool> nothingToInstall_ = false;
  std::atomic<bool> hostExitHandled_ = false;
  QTimer idlePollTimer_;
  std::shared_ptr<void> checkObservation_;
};

}  // namespace vantrel::updater
