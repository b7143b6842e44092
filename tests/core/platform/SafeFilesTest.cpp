/*
 * Checks moving, reading and storing files so that nothing is overwritten by accident and no
 * half-written file is left behind. The move tests run once for each MoveWay, which a fixture sets
 * and resets. The store tests compare both the content and the names left in the folder, because a
 * forgotten temporary file would show only there. Hard conditions are played: a child process is
 * killed in mid-write, and an Env passed through Env::Use supplies a later clock or a full disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Uuid.h"
#include "tests/support/Child.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readText;
using testing::TempDir;

// Runs `action` expecting a FileError; returns it.
template <typename Action>
FileError failure(Action action) {
  try {
    action();
  } catch (const FileError& error) {
    return error;
  }
  // The test goes on after this. The error returned has code 0, which equals none of the errno
  // values callers compare it with, so their check fails too.
  ADD_FAILURE() << "no FileError";
  return FileError(0, "");
}

class MoveWays : public ::testing::TestWithParam<SafeFiles::MoveWay> {
 protected:
  void SetUp() override { SafeFiles::setMoveWay(GetParam()); }
  // The way is a setting outside the fixture and would otherwise carry over into the tests that
  // follow.
  void TearDown() override { SafeFiles::setMoveWay(SafeFiles::MoveWay::best); }
  TempDir dir;
};

TEST_P(MoveWays, MovesAFileAndAFolder) {
  const auto a = dir.write("a.mov", "A");
  SafeFiles::moveNoReplace(a, dir / "b.mov");
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(readText(dir / "b.mov"), "A");

  dir.write("Footage/x.mov", "X");
  // Linux refuses hard links to folders, so linking and unlinking alone could not move this one.
  SafeFiles::moveNoReplace(dir / "Footage", dir / "Moved");
  EXPECT_EQ(readText(dir / "Moved/x.mov"), "X");
}

TEST_P(MoveWays, NeverReplacesTheDestination) {
  const auto a = dir.write("a.mov", "A");
  const auto b = dir.write("b.mov", "B");
  const auto error = failure([&] { SafeFiles::moveNoReplace(a, b); });
  EXPECT_EQ(error.code().value(), EEXIST);
  // The message ends in the system's text for EEXIST, and both paths appear in full.
  EXPECT_EQ(std::string(error.what()), "Couldn't move " + a + " to " + b + ": File exists.");
  EXPECT_EQ(readText(a), "A");
  EXPECT_EQ(readText(b), "B");

  // An empty folder is replaceable by a plain rename; it must not be here.
  dir.write("Footage/x.mov", "X");
  dir.folder("Empty");
  EXPECT_EQ(failure([&] { SafeFiles::moveNoReplace(dir / "Footage", dir / "Empty"); }).code().value(), EEXIST);
  EXPECT_TRUE(std::filesystem::exists(dir / "Footage/x.mov"));
  // A file never replaces a folder, nor a folder a file.
  EXPECT_EQ(failure([&] { SafeFiles::moveNoReplace(a, dir / "Empty"); }).code().value(), EEXIST);
  EXPECT_EQ(failure([&] { SafeFiles::moveNoReplace(dir / "Empty", b); }).code().value(), EEXIST);
}

TEST_P(MoveWays, AMissingSourceIsAnError) {
  EXPECT_EQ(failure([&] { SafeFiles::moveNoReplace(dir / "none", dir / "b"); }).code().value(), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(SafeFiles, MoveWays, ::testing::Values(SafeFiles::MoveWay::best, SafeFiles::MoveWay::fallback),
                         [](const ::testing::TestParamInfo<SafeFiles::MoveWay>& param) {
                           // gtest needs a distinct name for each value. Anything but `best` is
                           // called LinkAndUnlink here, so a third way would need a name of its
                           // own.
                           return param.param == SafeFiles::MoveWay::best ? "RenameNoReplace" : "LinkAndUnlink";
                         });

TEST(SafeFiles, ReadWholeReadsRegularFilesOnly) {
  TempDir dir;
  // An odd size, so the file can't end on a block boundary and the last read comes up short.
  const std::string big(3'000'001, 'x');
  EXPECT_EQ(SafeFiles::readWhole(dir.write("big.bin", big)).size(), big.size());
  EXPECT_TRUE(SafeFiles::readWhole(dir.write("empty", "")).empty());

  struct Case {
    std::string path;
    int code;
    std::string message;
  };
  const std::string folder = dir.folder("Folder");
  const std::string fifo = testing::makeFifo(dir / "cut.psd");
  // The first three exist but are of the wrong kind and fail with "Couldn't read"; the missing one
  // fails earlier, with "Couldn't open". In that row `dir / "none"` is joined before the `+`
  // operators apply.
  const Case cases[] = {
      {folder, EISDIR, "Couldn't read " + folder + ": it is a folder."},
      {fifo, EINVAL, "Couldn't read " + fifo + ": it is not a regular file."},
      {"/dev/null", EINVAL, "Couldn't read /dev/null: it is not a regular file."},
      {dir / "none", ENOENT, "Couldn't open " + dir / "none" + ": No such file or directory."},
  };
  for (const auto& c : cases) {
    // In a child with an alarm: a reader that opened the FIFO would block for ever.
    const int status = testing::runInChild([&] {
      // If the read blocks, SIGALRM ends the child after ten seconds and the status is not 0.
      alarm(10);
      try {
        SafeFiles::readWhole(c.path);
      } catch (const FileError& error) {
        // The parent sees only the exit status: 0 for the expected error, 2 for a FileError with
        // another code or text, 1 if the read went through.
        return error.code().value() == c.code && std::string(error.what()) == c.message ? 0 : 2;
      }
      return 1;
    });
    EXPECT_EQ(status, 0) << c.path;
  }
}

TEST(SafeFiles, WriteNewRefusesAnExistingFile) {
  TempDir dir;
  const auto old = dir.write("a.json", "old");
  // The temporary string lives until the whole expression ends, so the view stays valid during the
  // call.
  EXPECT_EQ(failure([&] { SafeFiles::writeNew(old, view(std::string("new"))); }).code().value(), EEXIST);
  EXPECT_EQ(readText(old), "old");
  SafeFiles::writeNew(dir / "b.json", view(std::string("new")));
  EXPECT_EQ(readText(dir / "b.json"), "new");
}

TEST(SafeFiles, StoreWholeReplacesAtomicallyAndLeavesNothingBehind) {
  TempDir dir;
  const auto store = dir.write("list.json", "old");
  SafeFiles::storeWhole(store, view(std::string("[1,2]")));
  EXPECT_EQ(readText(store), "[1,2]");
  SafeFiles::storeWhole(dir / "fresh.json", view(std::string("[]")));
  EXPECT_EQ(readText(dir / "fresh.json"), "[]");
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
  // list.json and fresh.json; a temporary file left by either store would make it three.
  EXPECT_EQ(count, 2u);

  EXPECT_EQ(failure([&] { SafeFiles::storeWhole(dir / "no/list.json", view(std::string("[]"))); }).code().value(),
            ENOENT);
}

TEST(SafeFiles, StoreWrittenTakesItsPiecesAndAFailedWriterLeavesTheStoreAsItWas) {
  TempDir dir;
  const auto store = dir.write("list.json", "old");
  SafeFiles::storeWritten(store, [](const SafeFiles::Put& put) {
    // `piece` is gone after each turn of the loop, so `put` must be done with the bytes by the
    // time it returns.
    for (const std::string piece : {"[", "1", ",2", "]"}) put(view(piece));
  });
  EXPECT_EQ(readText(store), "[1,2]");

  EXPECT_THROW(SafeFiles::storeWritten(store,
                                       [](const SafeFiles::Put& put) {
                                         // Part of the new content is already handed over when the
                                         // writer throws. The store must still read "[1,2]", and
                                         // the writer's own exception must come through unchanged.
                                         put(view(std::string("[3")));
                                         throw std::bad_alloc();
                                       }),
               std::bad_alloc);
  EXPECT_EQ(readText(store), "[1,2]");
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
  EXPECT_EQ(count, 1u);
}

TEST(SafeFiles, ReadWholePaddedZeroesItsPadding) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{200'000}}) {
    // The padding is not counted in size(). For 5 bytes and a padding of 64, bytes 5 to 68 must be
    // zero; for the empty file the padding is all there is.
    const auto bytes = SafeFiles::readWholePadded(dir.write("a.json", std::string(size, 'x')), 64);
    ASSERT_EQ(bytes.size(), size);
    for (std::size_t at = size; at < size + 64; ++at) ASSERT_EQ(bytes.data()[at], 0) << size << " " << at;
  }
}

TEST(SafeFiles, StoreWholeSweepsWhatKilledWritesLeftAndNothingElse) {
  TempDir dir;
  const auto store = dir.write("list.json", "old");
  const std::string killed = dir / Temporaries::newStoreName("list.json");
  // A leftover of history.json. It is missing from `kept`, so storing list.json must also sweep
  // what writes to other stores in the folder left.
  const std::string otherStore = dir / Temporaries::newStoreName("history.json");
  // A store write killed half-way, in another process.
  EXPECT_EQ(testing::runInChild([&] {
              const auto held = Temporaries::Hold::make(killed, 0644);
              // Returning gives a status other than the -1 expected of a killed child. SIGKILL
              // runs no destructors, so the file stays behind as it would after a crash.
              if (::write(held.fd(), "[1,", 3) != 3) return 1;
              ::raise(SIGKILL);
              return 2;
            }),
            -1);
  dir.write(PathParts::of(otherStore).name, "[");
  // Another store's write still going on, and names Vantrel cannot prove it made.
  const std::string live = dir / Temporaries::newStoreName("recent.json");
  // Held until the test ends, which marks recent.json's temporary file as still in use during the
  // sweep.
  const auto writing = Temporaries::Hold::make(live, 0644);
  // Has the store's name and a uuid, but was not made by newStoreName, so it must stay.
  const std::string lookalike = ".list.json." + newUuid();
  dir.write(lookalike, "mine");
  dir.write(".list.json.lock", "");

  Env later;
  // Runs a minute ahead of the real clock, so that to storeWhole the leftovers are not just made
  // but 60 seconds old.
  later.clock = [] {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    time.tv_sec += 60;
    return time;
  };
  {
    const Env::Use in(later);
    SafeFiles::storeWhole(store, view(std::string("[1,2]")));
  }
  EXPECT_EQ(readText(store), "[1,2]");
  std::vector<std::string> kept{lookalike, ".list.json.lock", PathParts::of(live).name, "list.json"};
  // The names are compared in order, and those of `live` and `lookalike` vary from run to run, so
  // the list can't be written down sorted.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testing::namesIn(dir.path()), kept);
}

TEST(SafeFiles, StoreWholeOutOfSpaceSaysSoAndKeepsTheStore) {
  TempDir dir;
  const auto store = dir.write("relinked.json", "[]");
  Env full;
  full.diskFull = true;
  // Stays empty if nothing is thrown, so the comparison below also catches a store that went
  // through.
  std::string message;
  try {
    const Env::Use in(full);
    SafeFiles::storeWhole(store, view(std::string("[1]")));
  } catch (const OutOfSpace& error) {
    message = error.what();
  }
  EXPECT_EQ(message, "The drive filled up.");
  EXPECT_EQ(readText(store), "[]");
  EXPECT_EQ(testing::namesIn(dir.path()), (std::vector<std::string>{"relinked.json"}));
}

TEST(SafeFiles, SyncFolder) {
  TempDir dir;
  // Passes by not throwing.
  SafeFiles::syncFolder(dir.path());
  EXPECT_EQ(failure([&] { SafeFiles::syncFolder(dir / "none"); }).code().value(), ENOENT);
}

}  // namespace
}  // namespace vantrel
