#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/state/Background.h"
#include "core/platform/WorkerPriority.h"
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

// The core's work in a job takes its threads from the job's priority, and the facts of
// the Background's environment.
TEST(BackgroundTest, AJobWorksInItsEnvironmentWithThreadsForItsPriority) {
  struct Case {
    Priority priority;
    unsigned threads;
  };
  Env played;
  played.threads = 8;
  played.trashTop = "/played";
  Background background(2, nullptr, played);
  for (const Case& c : {Case{Priority::user, 8}, Case{Priority::utility, 4}, Case{Priority::background, 1}}) {
    std::atomic<bool> done = false;
    unsigned threads = 0;
    std::optional<std::string> top;
    bool same = false;
    background.start(c.priority, nullptr, [&](const Task& task) {
      threads = Env::current().threads;
      top = Env::current().trashTop;
      same = &Env::current() == &task.env();
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_EQ(threads, c.threads) << static_cast<int>(c.priority);
    EXPECT_EQ(top, "/played");
    EXPECT_TRUE(same);
  }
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

// A job, and a thread it starts, work below the GUI thread, which keeps its priority: on
// a busy machine the interface gets a core first.
TEST(BackgroundTest, JobsWorkBelowTheGuiThread) {
  const int gui = WorkerPriority::ofThisThread();
  ASSERT_EQ(gui, WorkerPriority::ofProcess());
  Background background(2);
  QObject context;
  std::atomic<int> job{-100};
  std::atomic<int> started{-100};
  for (const Priority priority : {Priority::user, Priority::background}) {
    background.start(priority, &context, [&](const Task&) {
      job = WorkerPriority::ofThisThread();
      std::thread([&] { started = WorkerPriority::ofThisThread(); }).join();
    });
    background.waitForDone();
    const int below = std::min(19, gui + WorkerPriority::kBelow);
    EXPECT_EQ(job.load(), below);
    EXPECT_EQ(started.load(), below);
  }
  EXPECT_EQ(WorkerPriority::ofThisThread(), gui);
}

// What a dropped value's deleter saw.
struct Freed {
  std::atomic<bool> done = false;
  std::thread::id on;
  int nice = -100;
};

std::shared_ptr<const void> watched(Freed& freed) {
  return std::shared_ptr<const int>(new int(1), [&freed](const int* value) {
    delete value;
    freed.on = std::this_thread::get_id();
    freed.nice = WorkerPriority::ofThisThread();
    freed.done = true;
  });
}

// Controllers go on the GUI thread, also after their Background is gone (a test's ends
// before the event loop deletes them): what they drop must go elsewhere without it.
TEST(BackgroundTest, DroppingAwayFreesALastOwnerOffTheGuiThreadBelowIt) {
  Freed alone;
  dropAway(watched(alone));
  ASSERT_TRUE(waitFor([&] { return alone.done.load(); }));
  EXPECT_NE(alone.on, std::this_thread::get_id());
  EXPECT_EQ(alone.nice, std::min(19, WorkerPriority::ofProcess() + WorkerPriority::kBelow));

  // Another owner frees it itself when it lets go; nothing is left to a worker.
  Freed shared;
  auto kept = watched(shared);
  dropAway(kept);
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_FALSE(shared.done.load());
  kept.reset();
  EXPECT_TRUE(shared.done.load());
  EXPECT_EQ(shared.on, std::this_thread::get_id());
  dropAway(nullptr);
}

}  // namespace
}  // namespace vantrel
