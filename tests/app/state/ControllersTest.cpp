/*
 * Checks how a set of kept operations is stopped and replaced while their jobs run on other
 * threads. A helper starts jobs that loop until cancelled and then record their root, so the
 * recorded order shows when each one really ended. Completion reaches the main thread through Qt
 * events, which is why the tests wait with the event loop running instead of blocking.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/state/Controllers.h"
#include "tests/app/AppFixtures.h"

namespace vantrel {
namespace {

using testing::waitFor;

// Operations that work until cancelled and log when they have wound down.
struct Running {
  Background background{4};
  Controllers controllers;
  std::mutex mutex;
  std::vector<std::string> ended;

  std::shared_ptr<Operation> start(Controllers::Kind kind, const std::string& root) {
    auto operation = makeOperation<Operation>(background);
    controllers.keep(kind, root, operation);
    operation->run(Priority::user, [this, root](const Task& task) {
      while (!task.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Long enough that a stop not waiting for it would be seen.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const std::lock_guard guard(mutex);
      ended.push_back(root);
    });
    return operation;
  }
};

// The start order differs from the expected stop order, so the result can only come from the
// kinds: collect, relink, clean, fetch.
TEST(Controllers, StopAllStopsEachKindInTurnAndWaits) {
  Running running;
  QObject context;
  running.start(Controllers::Kind::clean, "/Clean");
  running.start(Controllers::Kind::fetch, "/Fetch");
  running.start(Controllers::Kind::collect, "/Collect");
  running.start(Controllers::Kind::relink, "/Relink");
  const auto idle = makeOperation<Operation>(running.background);  // never run: skipped
  running.controllers.keep(Controllers::Kind::collect, "/Idle", idle);
  ASSERT_TRUE(running.controllers.busy());

  bool done = false;
  std::vector<std::string> endedAtDone;
  running.controllers.stopAll(&context, [&] {
    done = true;
    // Job threads append to this list, so even the completion callback copies it under the lock.
    const std::lock_guard guard(running.mutex);
    endedAtDone = running.ended;
  });
  EXPECT_FALSE(done);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(endedAtDone, (std::vector<std::string>{"/Collect", "/Relink", "/Clean", "/Fetch"}));
  EXPECT_FALSE(running.controllers.busy());
}

TEST(Controllers, StopAllWithNothingBusyEndsAtOnce) {
  Running running;
  QObject context;
  bool done = false;
  running.controllers.stopAll(&context, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_FALSE(running.controllers.busy());
}

// Only a weak pointer is kept here; a shared one would itself keep the replaced operation alive
// and hide an early release.
TEST(Controllers, AReplacedOperationLivesUntilItsJobEndsAndDiesOnTheMainThread) {
  Running running;
  std::weak_ptr<Operation> first = running.start(Controllers::Kind::relink, "/Ad");
  QThread* diedOn = nullptr;
  // A lambda connected without a context object runs on the thread that emits, so this records
  // where the destructor ran.
  QObject::connect(first.lock().get(), &QObject::destroyed, [&] { diedOn = QThread::currentThread(); });
  running.controllers.keep(Controllers::Kind::relink, "/Ad", makeOperation<Operation>(running.background));
  QCoreApplication::processEvents();
  ASSERT_FALSE(first.expired());  // its job still holds it
  EXPECT_TRUE(first.lock()->busy());

  auto job = *first.lock()->job();
  job.cancel();
  ASSERT_TRUE(waitFor([&] { return diedOn != nullptr; }));
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(diedOn, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace vantrel
