/*
 * Checks how a Checker hands out its controllers for one folder: which calls give back the same
 * object and which make a new one, when it counts as busy, and in what order it stops running
 * work. The fixture scans a small real job on disk and holds copying at a gate, so a test can look
 * at a copy in mid-run and then let it go by opening the gate.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/state/Checker.h"
#include "core/check/Scan.h"
#include "core/cleanup/CleanUp.h"
#include "core/files/SafeMoves.h"
#include "core/platform/Drives.h"
#include "core/platform/Env.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::GateAwake;
using testing::TempDir;
using testing::PremiereBuilder;
using testing::waitFor;


class PerFolder : public ::testing::Test {
 protected:
  PerFolder() {
    disk.write("Job/Edit.prproj", PremiereBuilder().clip(disk.write("Media/clip.mov", "media")).gzip());
    checker.defaults = std::make_shared<MemoryDefaults>();
    checker.awake = awake;
  }
  // Runs before the members are destroyed, so a test that leaves early on a failed ASSERT doesn't
  // tear the Checker down with a copy still held at the gate.
  ~PerFolder() override { awake->open(); }

  Report report(Date checked) {
    Report made(Scan(disk / "Job").run());
    made.checked = checked;
    return made;
  }

  TempDir disk;
  Background background{4};
  FakeDialogs dialogs;
  Checker checker{background, dialogs, disk.folder("Data")};
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>(GateAwake::Start::gated);
};

TEST_F(PerFolder, CollectorsAreKeptWhileCopyingOrNotOlderThanTheReport) {
  const Report first = report(now());
  // The clock is pinned to the report's date, so the steps of 10 below don't depend on how long
  // the test runs.
  checker.clock = [&] { return first.checked; };
  const auto c = checker.collector(first);
  EXPECT_EQ(checker.collector(first), c);
  Report older = first;
  older.checked -= 10;
  EXPECT_EQ(checker.collector(older), c);

  // A newer report makes a new one, and the old one stops planning for nothing.
  Report newer = first;
  newer.checked += 10;
  const auto renewed = checker.collector(newer);
  EXPECT_NE(renewed, c);
  ASSERT_TRUE(c->job());
  EXPECT_TRUE(c->job()->cancelled());
  EXPECT_EQ(checker.collector(newer), renewed);

  // While copying it is kept for any report.
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Ready>(renewed->state()); }));
  // collect() comes after the wait for Ready. The closed gate then holds the copy, which keeps
  // copying() and busy() true for the checks below.
  renewed->collect();
  ASSERT_TRUE(renewed->copying());
  EXPECT_TRUE(checker.busy());
  Report newest = newer;
  newest.checked += 10;
  EXPECT_EQ(checker.collector(newest), renewed);
  awake->open();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Done>(renewed->state()); }));
  EXPECT_FALSE(checker.busy());
  // The same report that got the old collector a moment ago now gets a new one, as the copy is
  // done and the report is newer.
  EXPECT_NE(checker.collector(newest), renewed);
}

TEST_F(PerFolder, CleanUpAndOnlineFilesKeepTheirControllerAcrossChecks) {
  const Report first = report(now());
  Report newer = first;
  newer.checked += 100;
  const auto cleaner = checker.cleaner(first);
  const auto fetcher = checker.fetcher(first);
  EXPECT_EQ(checker.cleaner(newer), cleaner);
  EXPECT_EQ(checker.fetcher(newer), fetcher);
  const auto relinker = checker.relinker(first);
  EXPECT_NE(checker.relinker(newer), relinker);
  const auto mover = checker.mover(first);
  EXPECT_EQ(checker.mover(first), mover);
  EXPECT_NE(checker.mover(newer), mover);
  EXPECT_FALSE(checker.busy());  // made, not running

  // The callbacks reach the Checker: "again" checks the folder.
  const auto checks = checker.checks();
  // No wait follows, so the count of checks must have gone up before again() returns.
  fetcher->again(disk / "Job");
  EXPECT_EQ(checker.checks(), checks + 1);
}

TEST_F(PerFolder, StopAllCancelsTheCopyFirstAndWaitsForItThenTheCleanUp) {
  const Report first = report(now());
  checker.clock = [&] { return first.checked; };
  const auto c = checker.collector(first);
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<Collector::Ready>(c->state()); }));
  std::mutex mutex;
  std::vector<std::string> ended;
  // A project put away earlier, put back in a move that goes on until it is cancelled.
  const std::string archived = disk.write("Job/_Archive/Old.prproj", "old project");
  // The record has to be on disk before look() runs, and its sum is taken from the archived file
  // itself so that the two agree.
  CleanUp::Away::add({CleanUp::Away{.from = disk / "Job/Old.prproj", .to = archived, .sum = fileSum(archived)}},
                     disk / "Data/cleaned.json");
  const auto cleaner = checker.cleaner(first);
  cleaner->look();
  ASSERT_TRUE(waitFor([&] { return cleaner->ready(); }));
  ASSERT_EQ(cleaner->away().size(), 1u);
  // The put-back's job, handed to the move once it is known.
  std::promise<Job> job;
  // The hook blocks in the renamed step until the put-back is cancelled. The job is known only
  // once putBack() has been called, so it arrives through a promise; the shared future lets get()
  // be called again on each turn of the loop.
  CleanUp::setMoveHookForTesting([held = job.get_future().share()](CleanUp::MoveStep step, const std::string&) {
    if (step != CleanUp::MoveStep::renamed) return;
    while (!held.get().cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  QObject::connect(cleaner.get(), &Cleaner::changed, cleaner.get(), [&] {
    if (cleaner->moving()) return;
    const std::lock_guard guard(mutex);
    if (std::find(ended.begin(), ended.end(), "clean") == ended.end()) ended.push_back("clean");
  });
  cleaner->putBack(cleaner->away());
  ASSERT_TRUE(cleaner->moving());
  job.set_value(*cleaner->job());
  c->collect();
  // Both must be in progress before stopAll(): the put-back waits in its hook, the copy at the
  // gate.
  ASSERT_TRUE(waitFor([&] { return awake->held(); }));
  // Connected without a context object, this runs in whichever thread emits changed, hence the
  // mutex around the list.
  QObject::connect(c.get(), &Collector::changed, [&] {
    if (!c->copying()) {
      const std::lock_guard guard(mutex);
      if (std::find(ended.begin(), ended.end(), "collect") == ended.end()) ended.push_back("collect");
    }
  });

  bool done = false;
  checker.stopAll([&] { done = true; });
  // stopAll() returns without waiting; its callback must not have run while the gate still holds
  // the copy.
  EXPECT_FALSE(done);
  awake->open();
  ASSERT_TRUE(waitFor([&] { return done; }));
  const std::lock_guard guard(mutex);
  EXPECT_EQ(ended, (std::vector<std::string>{"collect", "clean"}));
  EXPECT_FALSE(checker.busy());
  EXPECT_FALSE(std::holds_alternative<Collector::Failed>(c->state()));
  // The hook isn't tied to this test's objects, so it is cleared here for the tests that follow.
  CleanUp::setMoveHookForTesting({});
}

TEST_F(PerFolder, IdeasAreTheRecentParentsDeepEnoughAndThere) {
  const std::string projects = disk.folder("home/ann/Projects");
  const std::vector<std::string> roots = {projects + "/Ad",
                                          projects + "/Film",  // the same parent once
                                          "/home/ann/Top",  // a home folder itself
                                          "/media/ann/Drive/Job",  // a drive's top folder
                                          "/run/media/ann/Drive/Job",
                                          "/mnt/Drive/Job",
                                          "/Volumes/Drive/Job",
                                          projects + "/Gone/Job",  // nothing there
                                          "/home/Job"};
  EXPECT_EQ(ideasFrom(roots), std::vector<std::string>{projects});
  EXPECT_TRUE(ideasFrom({"/Job"}).empty());

  // The top folders of mounted drives are as shallow as a Mac's /Volumes/<name>, though
  // their paths have more parts; a folder inside a drive still counts.
  Env played;
  // Mount points are looked up below the temporary folder here, so the test can create drives that
  // exist: they are turned down for being a drive's top, not for being absent.
  played.drivesTop = disk.path();
  const std::string runMedia = disk.folder("run/media/ann/Drive");
  const std::string media = disk.folder("media/root/Drive");
  const std::string inDrive = disk.folder("run/media/ann/Drive/Jobs");
  std::vector<std::string> ideas;
  {
    const Env::Use in(played);
    ideas = ideasFrom({runMedia + "/Job", media + "/Job", inDrive + "/Job"});
  }
  EXPECT_EQ(ideas, std::vector<std::string>{inDrive});
}

}  // namespace
}  // namespace vantrel
