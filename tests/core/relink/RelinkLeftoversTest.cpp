/*
 * Kills or starves real relink runs and checks what they leave on disk. The fixture builds two
 * projects whose media moved, so that a plan has something to write in one folder. The first test
 * has a child process kill itself at a chosen moment of a write, then lets a second run work in
 * the same folder and sees whether the hidden leftover goes or stays. The second sets env.diskFull
 * and expects the same sentence from four kinds of write. The seams in Relink, ProjectFile and env
 * outlast a case, so they are put back before the next one starts.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>

#include "core/files/VerifiedCopy.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/Temporaries.h"
#include "core/relink/Relink.h"
#include "tests/support/Child.h"
#include "tests/support/FileTools.h"
#include "tests/support/RelinkJob.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::media;
using testing::readAll;
using Paths = std::vector<std::string>;
using Output = Relink::Output;

// The hidden names in `folder`; nothing when it is missing.
Paths hiddenIn(const std::string& folder) {
  Paths names;
  // The space test also asks about folders that a failed write may not have made, such as
  // _relinked.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& name : testing::namesIn(folder)) {
    if (name.starts_with('.')) names.push_back(name);
  }
  return names;
}

// A clock `seconds` away from the real one.
std::function<timespec()> clockIn(int seconds) {
  return [seconds] {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    // Whole seconds are enough: the cases shift by 60 either way, far more than a case should take
    // to run.
    time.tv_sec += seconds;
    return time;
  };
}

// Two projects in one folder whose media moved from /Old to Job/Media.
class RelinkLeftovers : public testing::RelinkJob {
 protected:
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Media/a.mov", "clip a");
    disk.file("Job/Media/b.mov", "clip b");
    // The path is kept because a run's failures are looked up by it, and because the kill test
    // compares this file's bytes.
    edit = disk.project("Job/Edit/a.aep", {media("/Old/a.mov")});
    disk.project("Job/Edit/b.aep", {media("/Old/b.mov")});
  }

  std::string backups() const { return disk / "Backups"; }

  testing::StandInFormats formats;
  std::string edit;
};

TEST_F(RelinkLeftovers, AKilledRunsTemporariesAreSweptByTheNextWriteInTheirFolder) {
  enum class Left { swept, kept };
  struct KillCase {
    const char* name;
    Output output;
    std::function<void()> killAt;  // sets the seams that kill the child at its moment
    std::string folder;            // where the leftover lies, below the disk
    int operationStarts;           // seconds from now, as the next run's clock says
    Left left;
  };
  // SIGKILL cannot be caught, so no destructor or handler in the child gets a chance to remove the
  // temporary.
  const auto kill = [] { ::raise(SIGKILL); };
  // Gives back a function that installs the hook when called, so the hook is set inside the child
  // and not while the table is built. Steps other than `when` pass through it untouched.
  const auto atStep = [kill](Relink::WriteStep when) {
    return [kill, when] {
      Relink::setWriteHookForTesting([kill, when](Relink::WriteStep step, const std::string&) {
        if (step == when) kill();
      });
    };
  };
  const auto whileWritingACopy = [kill] {
    ProjectFile::watchTemporariesForTesting([kill](const std::string&) { kill(); });
  };
  // With clone answering false the backup is copied in chunks, and the kill comes once a chunk is
  // written, when there is something on disk to leave behind.
  const auto whileCopyingTheBackup = [this, kill] {
    env.clone = [](const std::string&, const std::string&) { return false; };
    env.copyStep = [kill](CopyStep step, int, const std::string&) {
      if (step == CopyStep::chunkWritten) kill();
    };
  };
  const KillCase cases[] = {
      {"a relinked copy being verified", Output::beside(), whileWritingACopy, "Job/Edit", 60, Left::swept},
      {"a replacement being backed up", Output::replace(backups()), atStep(Relink::WriteStep::backedUp), "Job/Edit", 60,
       Left::swept},
      {"a backup being copied", Output::replace(backups()), whileCopyingTheBackup, "Backups/Job/Edit", 60, Left::swept},
      // Another run's temporary, made after this run began, is none of its business.
      {"a leftover younger than the run", Output::replace(backups()), atStep(Relink::WriteStep::backedUp), "Job/Edit",
       -60, Left::kept},
      // The original, exchanged a moment ago, is under a name no sweep counts as its own.
      {"the original just exchanged", Output::replace(backups()), atStep(Relink::WriteStep::swapped), "Job/Edit", 60,
       Left::kept},
  };
  // Read before any kill: the swapped case later compares its leftover with these bytes.
  const Bytes original = readAll(edit);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Relink first = plan(each.output);
    const Relink::Project project = first.writes().at(0);
    ASSERT_EQ(project.from, edit);
    // A child that returns gives 0, so -1 shows that it died on the way. A seam that is never
    // reached is caught here and not further down.
    EXPECT_EQ(testing::runInChild([&] {
                each.killAt();
                first.writeProject(project, project.map);
                return 0;
              }),
              -1);
    const Paths leftovers = hiddenIn(disk / each.folder);
    // An ASSERT, since the next line takes the first element.
    ASSERT_EQ(leftovers.size(), 1u);
    const std::string leftover = disk / (each.folder + "/" + leftovers[0]);
    // Beside it, a file whose name only looks like a temporary.
    const std::string lookalike = disk.file(each.folder + "/.0E4F1C52-3A9B-4C7D-8E2F-1A2B3C4D5E6F.aep", "mine");

    // With 60 the second run takes its start to be a minute from now, so the leftover made a
    // moment ago is older than the run and is swept. With -60 the same leftover seems to date from
    // after the start and stays.
    env.clock = clockIn(each.operationStarts);
    const auto done = plan(each.output).run({});
    env.clock = {};
    // The message is built only when the check fails, and then `failed` has a first entry to read.
    EXPECT_TRUE(done.failed.empty()) << done.failed.begin()->second;
    EXPECT_EQ(std::filesystem::exists(leftover), each.left == Left::kept);
    EXPECT_EQ(testing::readText(lookalike), "mine");
    // These three conditions single out the swapped case, whose leftover must still hold the
    // original byte for byte. The younger leftover is kept as well, but its -60 excludes it.
    if (each.output.kind == Output::Kind::replace && each.left == Left::kept && each.operationStarts > 0) {
      EXPECT_EQ(readAll(leftover), original);
    }

    // The second run has written into both folders, so the backups and the contents of Edit are
    // removed and the two projects made again. Otherwise the next case would count this one's
    // leftovers.
    std::filesystem::remove_all(backups());
    for (const auto& name : testing::namesIn(job("Edit"))) std::filesystem::remove(job("Edit/" + name));
    disk.project("Job/Edit/a.aep", {media("/Old/a.mov")});
    disk.project("Job/Edit/b.aep", {media("/Old/b.mov")});
    Relink::setWriteHookForTesting({});
    ProjectFile::watchTemporariesForTesting({});
    env.copyStep = {};
    env.clone = {};
  }
}

TEST_F(RelinkLeftovers, OutOfSpaceIsTheDrivesSentenceForEveryWrite) {
  struct SpaceCase {
    const char* name;
    std::function<std::string()> message;  // what the user reads
    std::string folder;                    // where a temporary could have been left
  };
  // The plan is made and run when the returned function is called, not when the table is built, so
  // both happen with the drive already full. "written" is an answer that cannot match the expected
  // sentence.
  const auto failedRun = [this](Output output) {
    return [this, output] {
      const auto done = plan(output).run({});
      return done.failed.contains(edit) ? done.failed.at(edit) : "written";
    };
  };
  const std::string store = disk / "data/relinked.json";
  const SpaceCase cases[] = {
      {"a relinked copy", failedRun(Output::beside()), "Job/Edit"},
      {"a copy in a folder", failedRun(Output::folder()), "Job/Edit/_relinked"},
      {"a replacement", failedRun(Output::replace(backups())), "Job/Edit"},
      {"relinked.json",
       [&store] {
         try {
           Relink::Record::add({{.from = "/a.aep", .to = "/a_relinked.aep", .fromSum = "1", .toSum = "2"}}, store);
         } catch (const std::exception& error) {
           return std::string(error.what());
         }
         return std::string("written");
       },
       "data"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    env.diskFull = true;
    std::string message;
    {
      // Record::add is given no Env, so this one is put in use for the length of the call.
      const Env::Use in(env);
      message = each.message();
    }
    env.diskFull = false;
    EXPECT_EQ(message, "The drive filled up.");
    // Hidden files of other kinds are allowed; a temporary by the program's own naming is not.
    for (const auto& name : hiddenIn(disk / each.folder)) EXPECT_FALSE(Temporaries::isOurs(name)) << name;
  }
  // The failed add must not leave an empty or partial store behind.
  EXPECT_FALSE(std::filesystem::exists(store));
}

}  // namespace
}  // namespace vantrel
