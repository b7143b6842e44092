/*
 * Moves project files into archive folders and checks that a move either completes with contents
 * and metadata intact or leaves the original where it was. On one volume a move is a rename;
 * across volumes it is a copy that is proved, after which the original is set aside and removed. A
 * hook called at the steps of a move lets the tests fail it or save the file at exact moments.
 * Each test first takes the file's sum, which the move needs in order to notice a change. Tests
 * that need locks or a second volume are skipped where these aren't available.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stop_token>

#include "core/cleanup/CleanUp.h"
#include "core/files/ReadError.h"
#include "core/files/SafeMoves.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/Xattr.h"
#include "tests/support/Environment.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/FileTools.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::namesIn;
using testing::readAll;
using testing::TempDir;

// These messages are compared whole, so a change of wording in the code under test must be
// repeated here.
constexpr const char* kLocked = "It's locked against changes. Unlock it first.";
constexpr const char* kCannotKeep = "That drive can't keep everything the system knows about it. It stayed where it was.";
constexpr const char* kSaved = "It was saved while it was being moved. It stayed where it was.";

// Plays another program saving the file. The tests append "saved", so a file of 5'000'000 bytes
// grows to 5'000'005.
void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

// A failed stat is recorded as a test failure but doesn't stop the test; the caller then gets a
// zeroed struct.
struct stat statOf(const std::string& path) {
  struct stat out {};
  EXPECT_EQ(::stat(path.c_str(), &out), 0) << path;
  return out;
}

class CleanUpMove : public ::testing::Test {
 protected:
  // The hook is set through a static function and would outlive the test, along with references to
  // its local variables, so it is cleared even after a failed assertion.
  void TearDown() override { CleanUp::setMoveHookForTesting(nullptr); }

  // An old project in its folder, with its proven sum.
  std::string project(const TempDir& in, const std::string& contents = std::string(5'000'000, 'p')) {
    const auto path = in.write("Shoot/Edit.prproj", contents);
    // Taken before any hook can touch the file, because the moves compare against this sum.
    sum = fileSum(path);
    return path;
  }

  TempDir dir;
  std::string sum;
};

// Another volume (memory) for moves that must copy.
class AcrossVolumes : public CleanUpMove {
 protected:
  void SetUp() override {
    struct stat here = statOf(dir.path());
    struct stat there = statOf(other.path());
    if (here.st_dev == there.st_dev) GTEST_SKIP() << "/dev/shm is on the same volume here";
  }
  // Must stay declared before other: members are built in order, so TMPDIR already points to
  // /dev/shm when other is made. The inherited dir was built earlier, under the usual setting.
  testing::ScopedEnv env{"TMPDIR", "/dev/shm"};
  TempDir other;
};

TEST_F(CleanUpMove, CheckUnlockedAndFileStamp) {
  const auto file = dir.write("a.prproj", "abc");
  testing::setModified(file, 1'700'000'000, 42);
  // The stamp is size, seconds and nanoseconds: 3 bytes of "abc", then the two parts of the time
  // set above.
  EXPECT_EQ(CleanUp::fileStamp(file), (std::vector<std::int64_t>{3, 1'700'000'000, 42}));
  EXPECT_TRUE(CleanUp::fileStamp(dir / "none").empty());
  EXPECT_NO_THROW(CleanUp::checkUnlocked(file));
  EXPECT_NO_THROW(CleanUp::checkUnlocked(dir / "none"));  // what cannot be examined passes
  for (const auto lock : {testing::Lock::immutable, testing::Lock::appendOnly}) {
    if (!testing::setLock(file, lock)) GTEST_SKIP() << "only root may lock files";
    const auto message = testing::readFailure([&] { CleanUp::checkUnlocked(file); });
    // Unlocked before the message is judged, since a file left locked couldn't be deleted with its
    // folder.
    testing::setLock(file, testing::Lock::none);
    EXPECT_EQ(message, kLocked);
  }
}

TEST_F(CleanUpMove, ConfirmMoved) {
  // Nothing exists at this path yet, which is what lets the first changed file go back to it.
  const auto original = dir / "a.prproj";
  const auto moved = dir.write("Archive/a.prproj", "abc");
  const std::string abc = fileSum(moved);
  EXPECT_EQ(CleanUp::confirmMoved(original, moved, abc), abc);
  EXPECT_EQ(CleanUp::confirmMoved(original, dir / "none", abc), abc);  // no sum: taken as it was

  // Saved meanwhile: back to its name.
  EXPECT_EQ(testing::readFailure([&] { CleanUp::confirmMoved(original, moved, fileSum(dir.write("x", "x"))); }),
            kSaved);
  EXPECT_EQ(testing::readText(original), "abc");
  EXPECT_FALSE(std::filesystem::exists(moved));

  // Saved, and its name taken again: it stays, with the sum it has.
  ASSERT_EQ(::rename(original.c_str(), moved.c_str()), 0);
  dir.write("a.prproj", "new");
  // "0000" is no file's sum, so the file counts as changed; with no free name to return to, the
  // call gives the sum actually found.
  EXPECT_EQ(CleanUp::confirmMoved(original, moved, "0000"), abc);
  EXPECT_EQ(testing::readText(moved), "abc");
}

TEST_F(CleanUpMove, OnOneVolumeARenameMakingFolders) {
  const auto from = project(dir);
  // Neither _Archive nor Old exists yet, so the move has to make both levels.
  const auto to = dir / "Shoot/_Archive/Old/Edit.prproj";
  EXPECT_EQ(CleanUp::moveKeepingMetadata(from, to, sum), sum);
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(fileSum(to), sum);
  EXPECT_EQ(namesIn(dir / "Shoot/_Archive/Old"), std::vector<std::string>{"Edit.prproj"});
}

TEST_F(CleanUpMove, OnOneVolumeATakenNameChangesNothing) {
  const auto from = project(dir);
  const auto taken = dir.write("Shoot/_Archive/Edit.prproj", "other");
  try {
    CleanUp::moveKeepingMetadata(from, taken, sum);
    ADD_FAILURE() << "moved over a file";
  } catch (const FileError& error) {
    // The error must carry the system's own code, so that callers can tell a taken name from other
    // failures.
    EXPECT_EQ(error.code().value(), EEXIST);
  }
  EXPECT_EQ(fileSum(from), sum);
  EXPECT_EQ(testing::readText(taken), "other");

  // Folders this move made go again when it fails; the folder that was there stays.
  try {
    CleanUp::moveKeepingMetadata(dir / "Shoot/none.prproj", dir / "Shoot/New/Deeper/none.prproj", sum);
    ADD_FAILURE() << "moved nothing";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  EXPECT_EQ(namesIn(dir / "Shoot"), (std::vector<std::string>{"Edit.prproj", "_Archive"}));
}

TEST_F(CleanUpMove, OnOneVolumeAFileSavedDuringTheMoveGoesBack) {
  const auto from = project(dir);
  // The hook gets the path where the file is at that step, so this writes to the file after the
  // rename and before the move confirms its sum.
  CleanUp::setMoveHookForTesting([](CleanUp::MoveStep step, const std::string& path) {
    if (step == CleanUp::MoveStep::renamed) append(path, "saved");
  });
  EXPECT_EQ(testing::readFailure([&] { CleanUp::moveKeepingMetadata(from, dir / "Shoot/_Archive/Edit.prproj", sum); }),
            kSaved);
  EXPECT_EQ(readAll(from).size(), 5'000'005u);
  // Going back also removes the archive folder, which existed only because of this move.
  EXPECT_FALSE(std::filesystem::exists(dir / "Shoot/_Archive"));
}

TEST_F(CleanUpMove, ALockedOriginalIsRefusedBeforeAnyFolderIsMade) {
  const auto from = project(dir);
  if (!testing::setLock(from, testing::Lock::immutable)) GTEST_SKIP() << "only root may lock files";
  const auto message =
      testing::readFailure([&] { CleanUp::moveKeepingMetadata(from, dir / "Shoot/_Archive/Edit.prproj", sum); });
  testing::setLock(from, testing::Lock::none);
  EXPECT_EQ(message, kLocked);
  // No _Archive here shows that the lock is checked before the folders are made, not cleaned up
  // after.
  EXPECT_EQ(namesIn(dir / "Shoot"), std::vector<std::string>{"Edit.prproj"});
}

TEST_F(AcrossVolumes, KeepsModeTimesAttributesAndAccessList) {
  const auto from = project(dir);
  ASSERT_EQ(::chmod(from.c_str(), 0604), 0);
  // The uneven nanoseconds would expose a copy that keeps times only to the second or microsecond.
  testing::setModified(from, 1'650'000'000, 987'654'321);
  // Both volumes have to support the feature; otherwise the move would be refused, or there would
  // be nothing to compare.
  const bool attributes = testing::userXattrsWork(dir.path()) && testing::userXattrsWork(other.path());
  if (attributes) {
    ASSERT_TRUE(Xattr::write(from, Xattr::kBackup, view(std::string("yes"))));
  }
  const bool acl = testing::aclsWork(dir.path()) && testing::aclsWork(other.path());
  const Bytes list = testing::aclGrantingRead(4242);
  if (acl) {
    ASSERT_EQ(::setxattr(from.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
  }
  // Read after the access list is set, because setting a list can change the group bits of the
  // mode.
  const auto mode = statOf(from).st_mode & 07777;

  const auto to = other / "Archive/Shoot/Edit.prproj";
  EXPECT_EQ(CleanUp::moveKeepingMetadata(from, to, sum), sum);
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(namesIn(dir / "Shoot"), std::vector<std::string>{});  // no set-aside original left
  EXPECT_EQ(namesIn(other / "Archive/Shoot"), std::vector<std::string>{"Edit.prproj"});
  EXPECT_EQ(fileSum(to), sum);
  const auto moved = statOf(to);
  EXPECT_EQ(moved.st_mode & 07777, mode);
  EXPECT_EQ(moved.st_mtim.tv_sec, 1'650'000'000);
  EXPECT_EQ(moved.st_mtim.tv_nsec, 987'654'321);
  if (attributes) {
    EXPECT_EQ(Xattr::read(to, Xattr::kBackup, 64), Bytes({'y', 'e', 's'}));
  }
  if (acl) {
    Bytes kept(128);
    const ssize_t size = ::getxattr(to.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GT(size, 0);
    kept.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(kept, list);
  }
}

// Whatever stops a move across volumes, the original is at its own path, byte for byte,
// and neither a temporary copy nor a folder the move made is left.
TEST_F(AcrossVolumes, EveryFailureLeavesTheOriginalInPlace) {
  struct Case {
    const char* name;
    CleanUp::MoveStep at;
    bool save;  // the hook saves the original there; otherwise it fails there
    std::string message;
  };
  // The steps are listed in the order a move reaches them. Failures give back the hook's own
  // message, while saves must be noticed by the move itself and give kSaved.
  const Case cases[] = {
      {"fails after the copy was proved", CleanUp::MoveStep::copyProved, false, "stopped"},
      {"fails after the original was set aside", CleanUp::MoveStep::setAside, false, "stopped"},
      {"fails before the original is removed", CleanUp::MoveStep::beforeUnlink, false, "stopped"},
      {"saved after it was set aside", CleanUp::MoveStep::setAside, true, kSaved},
      {"saved before it is removed", CleanUp::MoveStep::beforeUnlink, true, kSaved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew each round, because rounds that save leave a longer file behind, and the sum
    // has to match the contents again.
    const auto from = project(dir);
    const Bytes before = readAll(from);
    CleanUp::setMoveHookForTesting([&](CleanUp::MoveStep step, const std::string& path) {
      if (step != c.at) return;
      if (!c.save) throw std::runtime_error("stopped");
      // After the original is set aside, path is its temporary name and no longer from, so the
      // save reaches the file as a program holding it open would.
      append(path, "saved");
      // An explicit time makes the save visible in the time stamp too, however coarse the file
      // system's clock is.
      testing::setModified(path, 1'800'000'000);
    });
    std::string message;
    try {
      CleanUp::moveKeepingMetadata(from, other / "Archive/Shoot/Edit.prproj", sum);
    } catch (const std::exception& error) {
      message = error.what();
    }
    CleanUp::setMoveHookForTesting(nullptr);
    EXPECT_EQ(message, c.message);
    const Bytes after = readAll(from);
    if (c.save) {
      // The 5 added bytes must survive: the file put back is the saved one, not the older copy.
      EXPECT_EQ(after.size(), before.size() + 5);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(namesIn(dir / "Shoot"), std::vector<std::string>{"Edit.prproj"});
    EXPECT_TRUE(namesIn(other.path()).empty());
  }
}

TEST_F(AcrossVolumes, RefusalsBeforeTheOriginalIsTouched) {
  const auto from = project(dir);
  const Bytes before = readAll(from);
  const auto to = other / "Archive/Edit.prproj";
  // Shared by the cases below. It expects the other volume to be completely empty, so a case that
  // leaves a file there would break those after it.
  const auto untouched = [&] {
    EXPECT_EQ(readAll(from), before);
    EXPECT_EQ(namesIn(dir / "Shoot"), std::vector<std::string>{"Edit.prproj"});
    EXPECT_TRUE(namesIn(other.path()).empty());
  };

  {
    SCOPED_TRACE("a drive that cannot keep the attributes");
    if (testing::userXattrsWork(dir.path())) {
      ASSERT_TRUE(Xattr::write(from, Xattr::kBackup, view(std::string("yes"))));
      Env bare;
      bare.noAttributesBelow = other.path();
      const Env::Use in(bare);
      EXPECT_EQ(testing::readFailure([&] { CleanUp::moveKeepingMetadata(from, to, sum); }), kCannotKeep);
      untouched();
    }
  }
  {
    SCOPED_TRACE("a full drive");
    Env full;
    full.diskFull = true;
    {
      // The full drive ends with this block, so the check after it sees the real file system.
      const Env::Use in(full);
      EXPECT_THROW(CleanUp::moveKeepingMetadata(from, to, sum), OutOfSpace);
    }
    untouched();
  }
  {
    SCOPED_TRACE("a sum that is not the proven one");
    // A mismatch with the caller's sum is treated as a save since the sum was taken, hence the
    // same message.
    EXPECT_EQ(testing::readFailure([&] { CleanUp::moveKeepingMetadata(from, to, std::string(64, '0')); }), kSaved);
    untouched();
  }
  {
    SCOPED_TRACE("stopped while summing the copy");
    std::stop_source stop;
    // The stop is requested before the move begins, so the outcome doesn't depend on timing; the
    // empty braces pass no last check.
    stop.request_stop();
    EXPECT_THROW(CleanUp::moveKeepingMetadata(from, to, sum, {}, stop.get_token()), Cancelled);
    untouched();
  }
  {
    SCOPED_TRACE("the caller's last check");
    EXPECT_EQ(testing::readFailure([&] {
                // An exception from the caller's check must arrive with its own text, and the copy
                // and its folders must be gone by then.
                CleanUp::moveKeepingMetadata(from, to, sum, [] { throw ReadError::unreadable("Checked."); });
              }),
              "Checked.");
    untouched();
  }
  {
    SCOPED_TRACE("a taken name");
    // Comes last because this file stays on the other volume, where untouched() would no longer
    // find it empty.
    const auto taken = other.write("Taken/Edit.prproj", "other");
    try {
      CleanUp::moveKeepingMetadata(from, taken, sum);
      ADD_FAILURE() << "moved over a file";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(testing::readText(taken), "other");
    EXPECT_EQ(namesIn(other / "Taken"), std::vector<std::string>{"Edit.prproj"});
    EXPECT_EQ(readAll(from), before);
  }
}

TEST_F(AcrossVolumes, TheSetAsideNameIsFree) {
  const auto from = project(dir, "abc");
  // Occupies the first name the move would set the original aside under, so it has to go on to
  // "Edit 3.prproj".
  dir.write("Shoot/Edit 2.prproj", "someone else's");
  std::vector<std::string> seen;
  CleanUp::setMoveHookForTesting([&](CleanUp::MoveStep step, const std::string& path) {
    // Recorded during the move, because the set-aside file is gone by the time the move returns.
    if (step == CleanUp::MoveStep::setAside) seen.push_back(path);
  });
  EXPECT_EQ(CleanUp::moveKeepingMetadata(from, other / "Edit.prproj", sum), sum);
  EXPECT_EQ(seen, std::vector<std::string>{dir / "Shoot/Edit 3.prproj"});
  EXPECT_EQ(namesIn(dir / "Shoot"), std::vector<std::string>{"Edit 2.prproj"});
  EXPECT_EQ(testing::readText(dir / "Shoot/Edit 2.prproj"), "someone else's");
}

}  // namespace
}  // namespace vantrel
