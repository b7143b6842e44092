#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/Env.h"
#include "core/platform/Spread.h"
#include "core/platform/WorkerPriority.h"
#include "tests/support/Child.h"

namespace vantrel {
namespace {

TEST(Spread, RunsEveryIndexOnceWhateverTheCountAndThreads) {
  struct Case {
    std::size_t count;
    unsigned threads;
    std::size_t least;
  };
  // Counts below, at and far above one batch per turn, with more threads than work too.
  for (const Case& one : {Case{0, 4, 1}, Case{1, 8, 1}, Case{7, 3, 1}, Case{100, 8, 0}, Case{5000, 8, 1},
                          Case{70'001, 5, 256}, Case{100, 1, 1}}) {
    std::vector<std::atomic<int>> runs(one.count);
    spread(one.count, one.threads, one.least, [&](std::size_t at) { runs[at].fetch_add(1); });
    for (std::size_t at = 0; at < one.count; ++at) {
      ASSERT_EQ(runs[at].load(), 1) << "index " << at << " of " << one.count << " on " << one.threads;
    }
  }
}

// A job on a helper thread works in its caller's environment, not the real one: a fault
// or a played drive given to an operation reaches every copy it spreads. Each job pauses
// a little, so that the helpers take some.
TEST(Spread, HelpersWorkInTheCallersEnvironment) {
  Env played;
  played.threads = 4;
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  EXPECT_EQ(&Env::current(), &Env::real());
  {
    const Env::Use in(played);
    std::vector<const Env*> seen(64, nullptr);
    std::vector<std::thread::id> where(seen.size());
    spread(seen.size(), 4, 1, [&](std::size_t at) {
      pause();
      seen[at] = &Env::current();
      where[at] = std::this_thread::get_id();
    });
    for (const Env* env : seen) EXPECT_EQ(env, &played);
    std::sort(where.begin(), where.end());
    EXPECT_GT(std::unique(where.begin(), where.end()) - where.begin(), 1) << "no helper took a job";

    std::vector<const Env*> handed(16, nullptr);
    {
      Helpers helpers(3);
      for (std::size_t at = 0; at < handed.size(); ++at) {
        helpers.add([&, at] {
          pause();
          handed[at] = &Env::current();
        });
      }
      helpers.wait();
    }
    for (const Env* env : handed) EXPECT_EQ(env, &played);

    // A Use inside another puts the outer one back when it ends.
    const Env inner;
    {
      const Env::Use nested(inner);
      EXPECT_EQ(&Env::current(), &inner);
    }
    EXPECT_EQ(&Env::current(), &played);
  }
  EXPECT_EQ(&Env::current(), &Env::real());
  // The kept threads went back to the real system with their job.
  std::vector<const Env*> after(64, nullptr);
  spread(after.size(), 4, 1, [&](std::size_t at) {
    pause();
    after[at] = &Env::current();
  });
  for (const Env* env : after) EXPECT_EQ(env, &Env::real());
}

TEST(Spread, ThrowsTheFailureOnceEveryOtherJobHasRun) {
  std::vector<std::atomic<int>> runs(1000);
  EXPECT_THROW(spread(runs.size(), 4, 1,
                      [&](std::size_t at) {
                        runs[at].fetch_add(1);
                        if (at % 100 == 7) throw std::runtime_error("job " + std::to_string(at));
                      }),
               std::runtime_error);
  for (const auto& run : runs) EXPECT_EQ(run.load(), 1);
}

TEST(Spread, ThreadsOnOneJobAtATimeStillRunANestedOrConcurrentSpread) {
  // Spreads from several threads at once, each job with a spread of its own inside: the
  // threads kept for them are all taken, and every spread still ends with every index run.
  std::vector<std::atomic<int>> runs(4 * 16 * 50);
  spread(4, 4, 1, [&](std::size_t outer) {
    spread(16, 8, 1, [&](std::size_t middle) {
      spread(50, 8, 1, [&](std::size_t inner) { runs[(outer * 16 + middle) * 50 + inner].fetch_add(1); });
    });
  });
  for (const auto& run : runs) ASSERT_EQ(run.load(), 1);
}

TEST(Spread, ASpreadWhileEveryKeptThreadIsBusyStillGetsHelpers) {
  // In a child, so that no idle kept threads are left over from other tests.
  EXPECT_EQ(testing::runInChild([] {
              using namespace std::chrono_literals;
              std::atomic<int> holding{0};
              std::atomic<bool> release{false};
              std::thread holder([&] {
                spread(4, 4, 1, [&](std::size_t) {
                  holding.fetch_add(1);
                  while (!release.load()) std::this_thread::sleep_for(1ms);
                });
              });
              const auto until = std::chrono::steady_clock::now() + 10s;
              while (holding.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
              // Each job waits for all four to be on threads of their own at once.
              std::atomic<int> together{0};
              std::atomic<int> met{0};
              spread(4, 4, 1, [&](std::size_t) {
                together.fetch_add(1);
                const auto giveUp = std::chrono::steady_clock::now() + 5s;
                while (together.load() < 4 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
                if (together.load() == 4) met.fetch_add(1);
              });
              release.store(true);
              holder.join();
              return holding.load() == 4 && met.load() == 4 ? 0 : 1;
            }),
            0);
}

// The kept threads work below the process's priority, whichever thread shares work with
// them; the caller keeps its own. All four jobs wait to be on threads at once, so that
// three of them are on kept threads.
TEST(Spread, KeptThreadsWorkBelowTheProcessAndTheCallerKeepsItsPriority) {
  using namespace std::chrono_literals;
  const int before = WorkerPriority::ofThisThread();
  const pid_t caller = ::gettid();
  std::atomic<int> together{0};
  std::vector<int> nice(4, 0);
  std::vector<char> onCaller(4, 0);
  spread(4, 4, 1, [&](std::size_t at) {
    nice[at] = WorkerPriority::ofThisThread();
    onCaller[at] = ::gettid() == caller ? 1 : 0;
    together.fetch_add(1);
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (together.load() < 4 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
  });
  ASSERT_EQ(together.load(), 4);
  ASSERT_EQ(std::count(onCaller.begin(), onCaller.end(), 1), 1);
  const int below = std::min(19, WorkerPriority::ofProcess() + WorkerPriority::kBelow);
  for (std::size_t at = 0; at < nice.size(); ++at) EXPECT_EQ(nice[at], onCaller[at] != 0 ? before : below) << at;
  EXPECT_EQ(WorkerPriority::ofThisThread(), before);
}

TEST(Spread, AForkedChildSpreadsOnThreadsOfItsOwn) {
  std::vector<std::atomic<int>> runs(10'000);
  const auto spreadAll = [&runs] {
    for (auto& run : runs) run.store(0);
    spread(runs.size(), 4, 1, [&](std::size_t at) { runs[at].fetch_add(1); });
    return std::ranges::all_of(runs, [](const auto& run) { return run.load() == 1; });
  };
  ASSERT_TRUE(spreadAll());  // the parent's threads are there before the fork
  EXPECT_EQ(testing::runInChild([&] { return spreadAll() ? 0 : 1; }), 0);
  EXPECT_TRUE(spreadAll());
}

TEST(Helpers, RunEveryJobHandedOverBeforeWaitReturns) {
  for (const unsigned threads : {0u, 1u, 3u}) {
    std::vector<std::atomic<int>> runs(500);
    Helpers helpers(threads);
    for (std::size_t at = 0; at < runs.size(); ++at) helpers.add([&runs, at] { runs[at].fetch_add(1); });
    helpers.wait();
    for (const auto& run : runs) EXPECT_EQ(run.load(), 1) << threads << " threads";
  }
}

TEST(Helpers, GrownOrNotRunEveryJobWithTheCallerTakingItsShareInWait) {
  for (const unsigned from : {0u, 1u}) {
    std::vector<std::atomic<int>> runs(2000);
    std::atomic<int> onCaller{0};
    const auto caller = std::this_thread::get_id();
    Helpers helpers(from);
    for (std::size_t at = 0; at < runs.size(); ++at) {
      if (at == runs.size() / 2) helpers.grow(4);
      helpers.add([&, at] {
        runs[at].fetch_add(1);
        if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
      });
    }
    helpers.wait();
    for (const auto& run : runs) EXPECT_EQ(run.load(), 1) << "from " << from << " threads";
    // Without helpers at first, the first half ran at once on the caller.
    if (from == 0) {
      EXPECT_GE(onCaller.load(), static_cast<int>(runs.size() / 2));
    }
  }
}

TEST(Helpers, WithoutThreadsRunEachJobAtOnceOnTheCaller) {
  Helpers helpers(0);
  std::vector<int> order;
  const auto caller = std::this_thread::get_id();
  for (int at = 0; at < 3; ++at) {
    helpers.add([&order, at, caller] {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      order.push_back(at);
    });
    EXPECT_EQ(order.size(), static_cast<std::size_t>(at + 1));
  }
  helpers.wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Helpers, WaitThrowsTheFirstFailureAndTheOtherJobsStillRun) {
  for (const unsigned threads : {0u, 2u}) {
    std::atomic<int> runs{0};
    Helpers helpers(threads);
    for (int at = 0; at < 50; ++at) {
      helpers.add([&runs, at] {
        runs.fetch_add(1);
        if (at == 10) throw std::runtime_error("broken");
      });
    }
    EXPECT_THROW(helpers.wait(), std::runtime_error);
    EXPECT_EQ(runs.load(), 50);
    // Told once: the helpers go on with new jobs afterwards.
    helpers.add([&runs] { runs.fetch_add(1); });
    EXPECT_NO_THROW(helpers.wait());
    EXPECT_EQ(runs.load(), 51);
  }
}

TEST(Helpers, GoingAwayFinishesWhatWasHandedOver) {
  std::atomic<int> runs{0};
  {
    Helpers helpers(2);
    for (int at = 0; at < 200; ++at) helpers.add([&runs] { runs.fetch_add(1); });
  }
  EXPECT_EQ(runs.load(), 200);
}

}  // namespace
}  // namespace vantrel
