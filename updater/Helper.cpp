/*
 * Carries an update from the layer's hand-over to its install, then decides how the helper itself
 * ends. holdForQuit leads to hold, which keeps the install function and either runs it or arms the
 * idle poll. installing_ and nothingToInstall_ record how far things got; hostExited and the waits
 * read them to pick an ending. Each wait looks once and queues its next look, so the ExitQueue's
 * thread is free in between.
 */
#include "updater/Helper.h"

#include <algorithm>
#include <cmath>

#include "app/state/Defaults.h"
#include "updater/ExitQueue.h"
#include "updater/Log.h"

namespace vantrel::updater {
namespace {

// Negative values and NaN become 0, the rest rounds to the nearest millisecond: 0.0126 s gives 13.
int milliseconds(double seconds) { return static_cast<int>(std::lround(std::max(0.0, seconds) * 1000)); }

}  // namespace

Helper::Helper(Startup startup, World world, ExitQueue& queue)
    : Helper(std::move(startup), std::move(world), queue, Times()) {}

Helper::Helper(Startup startup, World world, ExitQueue& queue, Times times)
    : startup_(std::move(startup)), world_(std::move(world)), queue_(queue), times_(times) {
  idlePollTimer_.setSingleShot(true);
  idlePollTimer_.setTimerType(Qt::PreciseTimer);
  // askIdle runs from a queued call, after the timeout has returned. Stopping the timer does not
  // take back a call already queued, so askIdle checks the state again.
  QObject::connect(&idlePollTimer_, &QTimer::timeout, &main_, [this] { onMain([this] { askIdle(); }); });
}

double Helper::setting(const char* key, double fallback) const {
  const auto defaults = world_.hostDefaults ? world_.hostDefaults() : nullptr;
  return defaults ? readDouble(*defaults, QString::fromLatin1(key), fallback) : fallback;
}

bool Helper::isCanary() const {
  const auto defaults = world_.hostDefaults ? world_.hostDefaults() : nullptr;
  return defaults ? readBool(*defaults, QStringLiteral("TackCanary"), startup_.canaryFlag) : startup_.canaryFlag;
}

double Helper::idlePollInterval() const { return std::max(1.0, setting("TackIdlePollSeconds", 300)); }

double Helper::relaunchWait() const { return std::max(1.0, setting("TackRelaunchWaitSeconds", 120)); }

void Helper::onMain(std::function<void()> work) {
  // Queued even when called on the main thread: the work runs once the caller has returned to the
  // event loop.
  QMetaObject::invokeMethod(&main_, std::move(work), Qt::QueuedConnection);
}

Helper::Deadline Helper::from(double seconds) const {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds(seconds));
}

// --- the user's check

void Helper::userCheck() {
  qCInfo(updaterLog, "check asked");
  if (!layer_) return;
  if (layer_->canCheck()) {
    layer_->checkForUpdates();
    return;
  }
  // A later "check" replaces the waiting one, so a check starts at most once.
  checkObservation_ = layer_->observeCanCheck([this] {
    if (!layer_->canCheck()) return;
    onMain([this] {
      // Several changes may each have queued this call. The first releases the token, and the rest
      // find it empty and stop.
      if (!checkObservation_) return;
      checkObservation_.reset();
      qCInfo(updaterLog, "check starts");
      layer_->checkForUpdates();
    });
  });
}

// --- the layer's events

void Helper::found(const std::string& version, const std::string& build) {
  qCInfo(updaterLog, "found %s (build %s)", version.c_str(), build.c_str());
}

void Helper::foundNothing() {
  qCInfo(updaterLog, "no update");
  nothingToInstall_ = true;
}

void Helper::downloaded(const std::string& build) { qCInfo(updaterLog, "downloaded build %s", build.c_str()); }

void Helper::holdForQuit(std::function<void()> install, const std::string& build) {
  // Queued because hold may call the install at once, which then happens after the layer's own
  // call has returned.
  onMain([this, install = std::move(install), build] { hold(install, build); });
}

void Helper::willInstall(const std::string& build) {
  qCInfo(updaterLog, "asking the app to quit for build %s", build.c_str());
  // Set before the post, since the application may quit as soon as it is asked and hostExited must
  // then wait for its return.
  installing_ = true;
  world_.post("quit-host");
}

void Helper::aborted(const std::string& sentence) {
  qCCritical(updaterLog, "aborted: %s", sentence.c_str());
  nothingToInstall_ = true;
}

// --- holding and installing

void Helper::hold(std::function<void()> install, const std::string& build) {
  heldInstall_ = std::move(install);
  pendingBuild_ = build;
  if (startup_.installNowFlag) {
    installNow("--install-now");
    return;
  }
  qCInfo(updaterLog, "build %s installs when the app is idle or quits", build.c_str());
  armIdlePoll();
}

void Helper::armIdlePoll() { idlePollTimer_.start(milliseconds(idlePollInterval())); }

void Helper::askIdle() {
  // Returning here leaves the poll unarmed; a later hold or recheck arms it again.
  if (!heldInstall_ || installing_) return;
  world_.post("idle-ask");
  armIdlePoll();
}

void Helper::installNow(const std::string& reason) {
  if (!heldInstall_) return;
  qCInfo(updaterLog, "installing build %s now (%s)", pendingBuild_.c_str(), reason.c_str());
  installing_ = true;
  idlePollTimer_.stop();
  // Stays held: should the application refuse to quit, the next "idle-yes" calls it again.
  const auto install = heldInstall_;
  install();
  QTimer::singleShot(milliseconds(times_.recheck), &main_, [this] { onMain([this] { recheck(); }); });
}

void Helper::recheck() {
  // With the application gone, installing_ must stay true, because hostExited and waitForFix
  // choose the relaunch wait by it.
  if (!world_.hostAlive() || !installing_) return;
  qCInfo(updaterLog, "the app is still running 2 min after the install began; asking again later");
  installing_ = false;
  armIdlePoll();
}

// --- the end of the application's process

void Helper::hostExited() {
  // exchange reads and sets in one step, so a repeated end notice stops here.
  if (hostExitHandled_.exchange(true)) return;
  if (installing_) {
    qCInfo(updaterLog, "app quit for the update; waiting for it to come back");
    waitForRelaunch(from(relaunchWait()));
  } else if (startup_.installNowFlag) {
    qCInfo(updaterLog, "the app quit during a rescue; installing the fix without it");
    waitForFix(from(times_.fixWait));
  } else {
    qCInfo(updaterLog, "app quit, quitting");
    onMain([this] { world_.terminate(); });
    // Runs on the ExitQueue's thread, so it ends the process even if the main loop is stuck.
    queue_.after(times_.quitExit, [this] {
      qCInfo(updaterLog, "still open 5 s after the app quit, leaving now");
      world_.exit(0);
    });
  }
}

void Helper::waitForRelaunch(Deadline deadline) {
  if (world_.hostBack()) {
    qCInfo(updaterLog, "the app is running again");
    world_.exit(0);
    return;
  }
  if (std::chrono::steady_clock::now() < deadline) {
    queue_.after(times_.look, [this, deadline] { waitForRelaunch(deadline); });
    return;
  }
  qCCritical(updaterLog, "the app did not come back after the update; opening it");
  queue_.after(times_.openExit, [this] { world_.exit(0); });
  if (const auto error = world_.openHost()) qCCritical(updaterLog, "could not open the app: %s", error->c_str());
  // Status 0 whether or not opening worked; only the log tells the difference.
  world_.exit(0);
}

void Helper::waitForFix(Deadline deadline) {
  // Tested first: an install that began since the last look gets a fresh relaunch deadline,
  // whatever is left of this one.
  if (installing_) {
    waitForRelaunch(from(relaunchWait()));
  } else if (nothingToInstall_) {
    qCInfo(updaterLog, "no fix to install; leaving");
    world_.exit(0);
  } else if (std::chrono::steady_clock::now() > deadline) {
    qCCritical(updaterLog, "no fix installed 10 min after the app quit; leaving");
    world_.exit(0);
  } else {
    queue_.after(times_.look, [this, deadline] { waitForFix(deadline); });
  }
}

}  // namespace vantrel::updater
