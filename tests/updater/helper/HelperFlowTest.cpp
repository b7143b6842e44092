/*
 * Drives a Helper from a held install to its exit without a real application, update layer or
 * process exit. FlowRig builds one with shortened waits and gives it callbacks that count, record
 * or answer from the rig's fields. A test typically holds an install, plays the idle answer by
 * calling installNow itself, ends the application with appEnds, then waits for counters and log
 * lines, because work handed to the ExitQueue finishes later than the call that started it. Log
 * lines are shared and each new rig clears them, so a test must read them before it builds
 * another.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/state/Defaults.h"
#include "tests/updater/helper/HelperFixtures.h"
#include "updater/Delegate.h"
#include "updater/ExitQueue.h"
#include "updater/Helper.h"

namespace vantrel::updater {
namespace {

using testing::logged;
using testing::waitUntil;

// The update layer as the flow sees it, checking when the test says it can.
class FakeLayer : public Layer {
 public:
  bool able = true;
  int userChecks = 0;
  int backgroundChecks = 0;
  // Weak, so an observation lasts as long as the caller keeps its token. Expired entries stay in
  // the list and are skipped.
  std::vector<std::weak_ptr<std::function<void()>>> observers;

  bool canCheck() const override { return able; }
  // The callback's own shared_ptr is the token: once the caller drops or replaces it, the callback
  // is gone and becomeAble can no longer reach it.
  std::shared_ptr<void> observeCanCheck(std::function<void()> changed) override {
    auto kept = std::make_shared<std::function<void()>>(std::move(changed));
    observers.push_back(kept);
    return kept;
  }
  void checkForUpdates() override { ++userChecks; }
  void checkForUpdatesInBackground() override { ++backgroundChecks; }
  // Tells a replaced wait from an added one: two registrations with the first token dropped give
  // 1, not 2.
  int liveObservers() const {
    int live = 0;
    for (const auto& observer : observers) live += observer.expired() ? 0 : 1;
    return live;
  }
  // The flag is set before the calls, since an observer may ask canCheck at once. Locking keeps a
  // callback alive while it runs, even if it drops its own token.
  void becomeAble() {
    able = true;
    for (const auto& observer : observers)
      if (const auto kept = observer.lock()) (*kept)();
  }
};

// The helper with everything outside it played by the test: the application's process, its
// settings, the notifications it is sent, the open of the application and the exits.
struct FlowRig {
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  // Guards posts and askTimes, which the helper can fill from the queue's thread while the test
  // reads. The counters are atomic for the same reason.
  std::mutex mutex;
  std::vector<std::string> posts;
  std::vector<qint64> askTimes;  // ms since the epoch of each "idle-ask"
  std::atomic<bool> alive = true;
  // Whether the application has returned after the update; kept apart from `alive`, which speaks
  // for the process that was running before.
  std::atomic<bool> back = false;
  std::atomic<int> opens = 0;
  // Empty when the open succeeds; otherwise the error text that the helper logs.
  std::optional<std::string> openError;
  std::atomic<int> terminates = 0;
  std::atomic<int> exits = 0;
  // -1 until an exit is asked for, so status 0 cannot be mistaken for no exit.
  std::atomic<int> status = -1;
  std::atomic<int> installs = 0;
  FakeLayer layer;
  std::unique_ptr<ExitQueue> queue = std::make_unique<ExitQueue>();
  std::unique_ptr<Helper> helper;

  explicit FlowRig(bool installNowFlag = false, bool canaryFlag = false) {
    testing::clearLogLines();
    Startup startup;
    startup.ownID = "app.example.Tool.updater";
    startup.hostID = "app.example.Tool";
    startup.pid = 4321;
    startup.pidText = "4321";
    startup.installNowFlag = installNowFlag;
    startup.canaryFlag = canaryFlag;
    Helper::World world;
    world.post = [this](const std::string& verb) {
      const std::lock_guard guard(mutex);
      posts.push_back(verb);
      if (verb == "idle-ask") askTimes.push_back(QDateTime::currentMSecsSinceEpoch());
    };
    world.hostAlive = [this] { return alive.load(); };
    world.hostBack = [this] { return back.load(); };
    world.openHost = [this] {
      ++opens;
      return openError;
    };
    world.terminate = [this] { ++terminates; };
    // The status is stored before the count grows: tests wait for exits > 0 and then read status,
    // and with the order turned round they could still read -1.
    world.exit = [this](int code) {
      status = code;
      ++exits;
    };
    world.hostDefaults = [this]() -> std::shared_ptr<const Defaults> { return defaults; };
    Helper::Times times;
    // In seconds. The log sentences keep their fixed wording whatever the times are, so the 0.4 s
    // re-check is reported as 2 min, the 0.6 s wait for a fix as 10 min and the 0.3 s quit wait as
    // 5 s.
    times.recheck = 0.4;
    times.look = 0.05;
    times.fixWait = 0.6;
    times.openExit = 0.3;
    times.quitExit = 0.3;
    helper = std::make_unique<Helper>(startup, std::move(world), *queue, times);
    helper->setLayer(layer);
  }
  // Members are destroyed in reverse order, which would take the helper before the queue; the
  // explicit reset turns that round.
  ~FlowRig() {
    // The waits end with the queue's thread, before the helper they call goes.
    queue.reset();
  }

  // Takes the lock itself, so a caller must not hold it already: a std::mutex cannot be locked
  // twice by one thread.
  int count(const std::string& verb) {
    const std::lock_guard guard(mutex);
    return static_cast<int>(std::count(posts.begin(), posts.end(), verb));
  }
  // The layer's hold, with an install that announces itself as the layer's does.
  void holdBuild42() {
    // The callback calls willInstall while installNow is still running, so the quit request has
    // been posted by the time installNow returns.
    helper->holdForQuit(
        [this] {
          ++installs;
          helper->willInstall("42");
        },
        "42");
  }
  // `alive` goes false first, so that anything hostExited asks about the process gets the answer
  // of one that ended. The call goes through the queue, so tests have to wait for its effects.
  void appEnds() {
    alive = false;
    queue->run([this] { helper->hostExited(); });
  }
};

TEST(HelperFlow, AnIdleNoAsksAgainAfterTheIntervalAndInstallsNothing) {
  FlowRig rig;
  rig.defaults->setValue("TackIdlePollSeconds", 0.2);  // counts as 1 second
  rig.holdBuild42();
  // No answer is sent, and silence counts as a no. Three questions give two gaps to measure.
  ASSERT_TRUE(waitUntil([&] { return rig.count("idle-ask") >= 3; }));
  EXPECT_TRUE(logged("build 42 installs when the app is idle or quits"));
  EXPECT_EQ(rig.installs, 0);
  EXPECT_EQ(rig.count("quit-host"), 0);
  // The poll is still running; the lock keeps askTimes from growing during the loop.
  const std::lock_guard guard(rig.mutex);
  for (size_t i = 1; i < rig.askTimes.size(); ++i) {
    // Gaps should lie near 1000 ms. Had 0.2 been taken as it stands, they would be near 200 and
    // miss the lower bound; the upper one leaves room for a slow machine.
    EXPECT_GE(rig.askTimes[i] - rig.askTimes[i - 1], 900);
    EXPECT_LE(rig.askTimes[i] - rig.askTimes[i - 1], 2500);
  }
}

TEST(HelperFlow, AnIdleYesInstallsAsksTheAppToQuitAndWaitsForItToComeBack) {
  FlowRig rig;
  rig.defaults->setValue("TackIdlePollSeconds", 1);
  rig.holdBuild42();
  ASSERT_TRUE(waitUntil([&] { return rig.count("idle-ask") == 1; }));

  // Stands for the application's yes. The held install runs inside this call, so its effects can
  // be checked without waiting.
  rig.helper->installNow("the app is idle");
  EXPECT_EQ(rig.installs, 1);
  EXPECT_TRUE(logged("installing build 42 now (the app is idle)"));
  EXPECT_TRUE(logged("asking the app to quit for build 42"));
  EXPECT_EQ(rig.count("quit-host"), 1);
  EXPECT_TRUE(rig.helper->installing());
  EXPECT_FALSE(rig.helper->idlePollArmed());

  // Has to come before the 0.4 s re-check, which would find the application running and end the
  // installing state.
  rig.appEnds();
  ASSERT_TRUE(waitUntil([&] { return logged("app quit for the update; waiting for it to come back"); }));
  // The layer starts the new version; the helper sees it and leaves.
  waitUntil([] { return false; }, 0.2);
  // While `back` is false the relaunch wait goes on, 120 s by default, so an exit here would be
  // too early.
  EXPECT_EQ(rig.exits, 0);
  rig.back = true;
  ASSERT_TRUE(waitUntil([&] { return rig.exits > 0; }));
  EXPECT_EQ(rig.status, 0);
  EXPECT_TRUE(logged("the app is running again"));
  EXPECT_EQ(rig.opens, 0);
  EXPECT_EQ(rig.count("idle-ask"), 1);  // no question once the install began
}

TEST(HelperFlow, OpensTheAppWhenItDoesNotComeBackInTheRelaunchWait) {
  // One round with an open that works and one with an open that fails: the helper leaves with
  // status 0 in both, and the error is logged in the second alone.
  for (const std::optional<std::string>& error : {std::optional<std::string>(), std::optional<std::string>("boom")}) {
    FlowRig rig;
    rig.openError = error;
    rig.defaults->setValue("TackRelaunchWaitSeconds", 0);  // counts as 1 second
    rig.holdBuild42();
    ASSERT_TRUE(waitUntil([&] { return logged("build 42 installs when the app is idle or quits"); }));
    rig.helper->installNow("the app is idle");
    // Taken before the application ends, so the measured time covers the whole 1 s wait; the bound
    // of 950 ms allows for timer rounding.
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    rig.appEnds();
    ASSERT_TRUE(waitUntil([&] { return rig.exits > 0; }));
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch() - ended, 950);
    EXPECT_TRUE(logged("the app did not come back after the update; opening it"));
    EXPECT_EQ(rig.opens, 1);
    EXPECT_EQ(rig.status, 0);
    EXPECT_EQ(logged("could not open the app: boom"), error.has_value());
  }
}

TEST(HelperFlow, InstallNowInstallsAtOnceWithoutAsking) {
  FlowRig rig(/*installNowFlag=*/true);
  rig.holdBuild42();
  // The test does not call installNow: with the flag set, the hold itself starts the install.
  ASSERT_TRUE(waitUntil([&] { return rig.installs == 1; }));
  EXPECT_TRUE(logged("installing build 42 now (--install-now)"));
  EXPECT_FALSE(logged("build 42 installs when the app is idle or quits"));
  EXPECT_EQ(rig.count("quit-host"), 1);
  waitUntil([] { return false; }, 1.2);
  EXPECT_EQ(rig.count("idle-ask"), 0);
}

TEST(HelperFlow, ARescueWaitsForTheFixAfterTheAppIsGone) {
  {  // The layer finds nothing: the wait ends at once.
    // Nothing is held when the application ends. The flag is what makes the helper wait for a fix
    // here instead of quitting.
    FlowRig rig(/*installNowFlag=*/true);
    rig.appEnds();
    ASSERT_TRUE(waitUntil([&] { return logged("the app quit during a rescue; installing the fix without it"); }));
    // 0.2 s lies well inside the 0.6 s wait for a fix, so the exit that follows is owed to
    // foundNothing and not to the wait running out.
    waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(rig.exits, 0);
    rig.helper->foundNothing();
    ASSERT_TRUE(waitUntil([&] { return rig.exits > 0; }));
    EXPECT_TRUE(logged("no fix to install; leaving"));
    EXPECT_EQ(rig.status, 0);
  }
  {  // A fix arrives: it installs at once, and the relaunch wait follows.
    FlowRig rig(/*installNowFlag=*/true);
    rig.appEnds();
    ASSERT_TRUE(waitUntil([&] { return logged("the app quit during a rescue; installing the fix without it"); }));
    rig.holdBuild42();
    ASSERT_TRUE(waitUntil([&] { return rig.installs == 1; }));
    rig.back = true;
    ASSERT_TRUE(waitUntil([&] { return rig.exits > 0; }));
    EXPECT_TRUE(logged("the app is running again"));
  }
  {  // Nothing happens at all: the wait gives up.
    FlowRig rig(/*installNowFlag=*/true);
    rig.appEnds();
    ASSERT_TRUE(waitUntil([&] { return rig.exits > 0; }));
    EXPECT_TRUE(logged("no fix installed 10 min after the app quit; leaving"));
    EXPECT_EQ(rig.status, 0);
  }
}

TEST(HelperFlow, AnAppThatQuitsWithNothingUnderWayEndsTheHelperOnce) {
  FlowRig rig;
  rig.appEnds();
  rig.appEnds();  // the exit watch and the start-up's look both saw it
  // The rig's terminate merely counts, so the helper lives on as if its quit had hung, and the 0.3
  // s fallback has to call exit.
  ASSERT_TRUE(waitUntil([&] { return rig.terminates == 1; }));
  ASSERT_TRUE(waitUntil([&] { return rig.exits > 0; }));
  EXPECT_TRUE(logged("still open 5 s after the app quit, leaving now"));
  EXPECT_EQ(rig.status, 0);
  EXPECT_EQ(testing::logLines().count("app quit, quitting"), 1);
  // Longer than the 0.3 s fallback: a second one, started by the repeated hostExited, would bring
  // exits to 2.
  waitUntil([] { return false; }, 0.5);
  EXPECT_EQ(rig.terminates, 1);
  EXPECT_EQ(rig.exits, 1);
}

TEST(HelperFlow, AnAppStillRunningAfterTheInstallBeganIsAskedAgain) {
  FlowRig rig;
  rig.defaults->setValue("TackIdlePollSeconds", 1);
  rig.holdBuild42();
  ASSERT_TRUE(waitUntil([&] { return logged("build 42 installs when the app is idle or quits"); }));
  rig.helper->installNow("the app is idle");
  // The application stays alive, so the re-check after 0.4 s gives up on this install and the poll
  // starts again with its 1 s interval. The hold is kept for the next yes.
  ASSERT_TRUE(waitUntil([&] { return !rig.helper->installing(); }));
  EXPECT_TRUE(logged("the app is still running 2 min after the install began; asking again later"));
  ASSERT_TRUE(waitUntil([&] { return rig.count("idle-ask") == 1; }));
  rig.helper->installNow("the app is idle");
  EXPECT_EQ(rig.installs, 2);  // the held install is called again
}

TEST(HelperFlow, AnAnswerWithNothingHeldDoesNothing) {
  FlowRig rig;
  // Without a held install neither call may post or start anything, so a late or stray answer is
  // harmless to the flow.
  rig.helper->installNow("the app is idle");
  rig.helper->askIdle();
  EXPECT_EQ(rig.installs, 0);
  EXPECT_FALSE(rig.helper->installing());
  EXPECT_TRUE(rig.posts.empty());
}

TEST(HelperFlow, ANewerHoldReplacesTheOldAndStaysQuietWhileInstalling) {
  FlowRig rig;
  rig.defaults->setValue("TackIdlePollSeconds", 1);
  int oldInstalls = 0;
  rig.helper->holdForQuit([&] { ++oldInstalls; }, "41");
  rig.holdBuild42();
  ASSERT_TRUE(waitUntil([&] { return rig.count("idle-ask") == 1; }));
  rig.alive = false;  // so the re-check leaves `installing` alone
  rig.helper->installNow("the app is idle");
  EXPECT_EQ(oldInstalls, 0);
  EXPECT_EQ(rig.installs, 1);
  // A hold while installing restarts the poll, which stays silent.
  rig.holdBuild42();
  // A 1 s poll ticks once in 1.3 s, so a poll that was not silenced would bring the count to 2.
  waitUntil([] { return false; }, 1.3);
  EXPECT_EQ(rig.count("idle-ask"), 1);
}

TEST(HelperFlow, AUserCheckWaitsForTheLayerOnceAtMost) {
  FlowRig rig;
  // The layer can check, so this request goes through within the call.
  rig.helper->userCheck();
  EXPECT_EQ(rig.layer.userChecks, 1);

  rig.layer.able = false;
  rig.helper->userCheck();
  rig.helper->userCheck();
  EXPECT_EQ(rig.layer.liveObservers(), 1);  // the second replaced the first
  EXPECT_EQ(rig.layer.userChecks, 1);
  rig.layer.becomeAble();
  // Two waiting requests end in one check: 1 from before plus 1 makes 2, not 3.
  ASSERT_TRUE(waitUntil([&] { return rig.layer.userChecks == 2; }));
  EXPECT_TRUE(logged("check starts"));
  EXPECT_EQ(rig.layer.liveObservers(), 0);
  // The token was dropped when the check started, so this finds nobody to call.
  rig.layer.becomeAble();
  waitUntil([] { return false; }, 0.2);
  EXPECT_EQ(rig.layer.userChecks, 2);
  // Requests are logged when they are made, the replaced one included: 1 at once and 2 that
  // waited.
  EXPECT_EQ(testing::logLines().count("check asked"), 3);
}

TEST(HelperFlow, TheLayersEventsReachTheFlow) {
  FlowRig rig;
  rig.defaults->setValue("TackIdlePollSeconds", 1);
  Delegate delegate(*rig.helper);
  // The setting is read at each call, so the change below shows through the same delegate.
  EXPECT_EQ(delegate.allowedChannels(), std::set<std::string>());
  rig.defaults->setValue("TackCanary", true);
  EXPECT_EQ(delegate.allowedChannels(), std::set<std::string>{"canary"});
  EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());

  update::Item item;
  item.version = "2.1";
  item.build = "42";
  delegate.didFindValidUpdate(item);
  delegate.didDownloadUpdate(item);
  // True means that the callback has been taken over; installNow runs it below. This one just
  // counts, unlike holdBuild42's, so the quit request comes with willInstallUpdate.
  EXPECT_TRUE(delegate.willInstallUpdateOnQuit(item, [&] { ++rig.installs; }));
  ASSERT_TRUE(waitUntil([&] { return rig.count("idle-ask") == 1; }));
  rig.helper->installNow("the app is idle");
  EXPECT_EQ(rig.installs, 1);
  delegate.willInstallUpdate(item);
  EXPECT_EQ(rig.count("quit-host"), 1);
  delegate.didAbortWithError({update::Refusal::badSignature, "The update's signature is not valid."});
  const QStringList expected = {"found 2.1 (build 42)",
                                "downloaded build 42",
                                "build 42 installs when the app is idle or quits",
                                "installing build 42 now (the app is idle)",
                                "asking the app to quit for build 42",
                                "aborted: The update's signature is not valid."};
  // The whole log is compared, so an extra, missing or misplaced sentence fails. It has to be read
  // before the next rig clears it.
  EXPECT_EQ(testing::logLines(), expected);

  // Nothing found, or given up: a rescue's wait for a fix ends.
  FlowRig rescue(/*installNowFlag=*/true);
  Delegate rescueDelegate(*rescue.helper);
  // Comes before the application ends, so the helper must remember it: the later wait then closes
  // with this outcome rather than by running out.
  rescueDelegate.didNotFindUpdate();
  rescue.appEnds();
  ASSERT_TRUE(waitUntil([&] { return rescue.exits > 0; }));
  EXPECT_TRUE(logged("no fix to install; leaving"));
}

TEST(HelperFlow, ReadsItsSettingsFromTheAppsDefaults) {
  // A stored value that reads as a Boolean beats the flag, so "false" with the flag set gives
  // false, while "yes" falls back to the flag and gives true. A QVariant() row stores nothing.
  const struct {
    QVariant canary;
    bool flag;
    bool isCanary;
  } canaries[] = {
      {QVariant(), false, false},   {QVariant(), true, true},       {false, true, false},
      {true, false, true},          {QString("true"), false, true}, {QString("false"), true, false},
      {QString("yes"), true, true},  // not a Boolean: the flag
  };
  for (const auto& c : canaries) {
    FlowRig rig(false, c.flag);
    if (c.canary.isValid()) rig.defaults->setValue("TackCanary", c.canary);
    EXPECT_EQ(rig.helper->isCanary(), c.isCanary) << c.canary.toString().toStdString() << " " << c.flag;
  }

  // Values below 1 are raised to 1, and text is read as a number, so "45.5" gives 45.5. Unset or
  // unreadable values give the defaults: 300 for the poll, 120 for the relaunch wait.
  const struct {
    QVariant stored;
    double poll;
    double wait;
  } seconds[] = {
      {QVariant(), 300, 120},      {0.2, 1, 1}, {0, 1, 1}, {-4, 1, 1}, {QString("45.5"), 45.5, 45.5},
      {QString("soon"), 300, 120},
  };
  for (const auto& c : seconds) {
    FlowRig rig;
    if (c.stored.isValid()) {
      rig.defaults->setValue("TackIdlePollSeconds", c.stored);
      rig.defaults->setValue("TackRelaunchWaitSeconds", c.stored);
    }
    EXPECT_EQ(rig.helper->idlePollInterval(), c.poll) << c.stored.toString().toStdString();
    EXPECT_EQ(rig.helper->relaunchWait(), c.wait) << c.stored.toString().toStdString();
  }
}

}  // namespace
}  // namespace vantrel::updater
