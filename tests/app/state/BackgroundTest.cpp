#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/state/Background.h"
#include "tests/app/AppFixtures.h"

namespace vantrel {
namespace {

using testing::finishJobs;
using testing::runSteps;
using testing::waitFor;

// Waits on the job's own token: returns once the job is cancelled.
void waitForCancel(const Task& task) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, task.cancel(), [] { return false; });
}

TEST(BackgroundTest, StepsRunOnTheMainThreadInOrderWhileTheirContextLives) {
  Background background;
  QObject context;
  std::vector<int> ran;
  std::thread::id where;
  background.start(Priority::user, &context, [&](const Task& task) {
    for (int step = 0; step < 100; ++step) {
      task.onMain([&ran, &where, step] {
        ran.push_back(step);
        where = std::this_thread::get_id();
      });
    }
  });
  ASSERT_TRUE(waitFor([&] { return ran.size() == 100; }));
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(BackgroundTest, AStepOfAContextThatIsGoneDoesNotRun) {
  Background background;
  auto context = std::make_unique<QObject>();
  bool ran = false;
  background.start(Priority::user, context.get(), [&ran](const Task& task) { task.onMain([&ran] { ran = true; }); });
  finishJobs(background);
  context.reset();
  runSteps();
  EXPECT_FALSE(ran);
}

TEST(BackgroundTest, CancellingReachesTheWorkThroughItsToken) {
  Background background;
  std::atomic<bool> ended = false;
  Job job = background.start(Priority::utility, nullptr, [&](const Task& task) {
    waitForCancel(task);
    ended = true;
  });
  EXPECT_FALSE(job.cancelled());
  job.cancel();
  EXPECT_TRUE(job.cancelled());
  finishJobs(background);
  EXPECT_TRUE(ended);
}

TEST(BackgroundTest, GoingAwayCancelsWhatRunsWaitsForItAndDropsItsSteps) {
  auto background = std::make_unique<Background>();
  QObject context;
  std::atomic<bool> started = false;
  std::atomic<bool> ended = false;
  bool stepped = false;
  background->start(Priority::user, &context, [&](const Task& task) {
    started = true;
    waitForCancel(task);
    task.onMain([&stepped] { stepped = true; });
    ended = true;
  });
  ASSERT_TRUE(waitFor([&] { return started.load(); }));
  background.reset();
  EXPECT_TRUE(ended);
  runSteps();
  EXPECT_FALSE(stepped);
}

TEST(BackgroundTest, AJobThatThrowsEndsAloneAndTheNextStillRuns) {
  Background background(1);
  background.start(Priority::user, nullptr, [](const Task&) { throw std::runtime_error("broken"); });
  background.start(Priority::user, nullptr, [](const Task&) { throw Cancelled(); });
  std::atomic<bool> ran = false;
  background.start(Priority::user, nullptr, [&ran](const Task&) { ran = true; });
  finishJobs(background);
  EXPECT_TRUE(ran);
}

TEST(BackgroundTest, OnlyAJobTheUserWaitsForMayUseEveryThreadOfThePool) {
  struct Case {
    int pool;
    Priority priority;
    unsigned threads;
  };
  const Case cases[] = {
      {3, Priority::user, 3}, {3, Priority::utility, 1}, {3, Priority::background, 1}, {1, Priority::user, 1}};
  for (const auto& each : cases) {
    const Background background(each.pool);
    EXPECT_EQ(background.threadsFor(each.priority), each.threads)
        << each.pool << " " << static_cast<int>(each.priority);
  }
  EXPECT_GE(Background().threadsFor(Priority::user), 1u);  // one per core
}

}  // namespace
}  // namespace vantrel
