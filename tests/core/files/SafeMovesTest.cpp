/*
 * Exercises three file steps: summing a file's content, moving it only to a name that is free, and
 * syncing it to disk. errorCode turns a thrown FileError into its errno value, so that a refusal
 * can be compared in one line. The move test runs twice, once for each SafeFiles::MoveWay it is
 * given, and both ways must behave alike.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stop_token>

#include "core/files/ReadError.h"
#include "core/files/SafeMoves.h"
#include "core/files/Sameness.h"
#include "core/platform/Dataless.h"
#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/Child.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readText;
using testing::TempDir;

template <typename Action>
int errorCode(Action action) {
  try {
    action();
  } catch (const FileError& error) {
    return error.code().value();
  }
  // 0 stands for an action that threw nothing; exceptions other than FileError pass through and
  // fail the test.
  return 0;
}

TEST(FileSum, IsTheSha256OfTheWholeFileInLowercaseHex) {
  TempDir dir;
  EXPECT_EQ(fileSum(dir.write("abc", "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(fileSum(dir.write("empty", "")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Over several chunks, the same as the sum of the bytes.
  const std::string big(9'000'000, 'v');
  EXPECT_EQ(fileSum(dir.write("big", big)), sha256Hex(sha256(view(big))));
  EXPECT_EQ(errorCode([&] { fileSum(dir / "none"); }), ENOENT);
  EXPECT_EQ(errorCode([&] { fileSum(dir.folder("Folder")); }), EISDIR);
}

TEST(FileSum, NeverReadsAnOnlineOnlyFile) {
  TempDir dir;
  const auto away = dir.write("away.prproj", "placeholder");
  ASSERT_TRUE(Dataless::mark(away));
  try {
    fileSum(away);
    // Without this a plain return would go unnoticed, because the kind is only checked in the
    // handler.
    ADD_FAILURE() << "summed an online-only file";
  } catch (const ReadError& error) {
    EXPECT_EQ(error.kind(), ReadError::Kind::onlineOnly);
  }
  Dataless::clearMarks();
}

TEST(FileSum, StopsWhenAsked) {
  TempDir dir;
  const auto file = dir.write("a.prproj", "A");
  std::stop_source stop;
  stop.request_stop();
  // The stop comes before the call, so even this one-byte file must not be summed.
  EXPECT_THROW(fileSum(file, stop.get_token()), Cancelled);
  EXPECT_NO_THROW(fileSum(file));  // not cancellable
}

class MoveExclusive : public ::testing::TestWithParam<SafeFiles::MoveWay> {
 protected:
  void SetUp() override { SafeFiles::setMoveWay(GetParam()); }
  // The way is set on SafeFiles, not on this fixture, so it would otherwise carry over into later
  // tests.
  void TearDown() override { SafeFiles::setMoveWay(SafeFiles::MoveWay::best); }
  TempDir dir;
};

TEST_P(MoveExclusive, RefusesAnythingAtTheDestination) {
  const auto from = dir.write("a.prproj", "A");
  const auto file = dir.write("b.prproj", "B");
  const auto dangling = dir / "c.prproj";
  // A dangling link has no target, so a check that follows links would take the name for free.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);

  EXPECT_EQ(errorCode([&] { moveExclusive(from, file); }), EEXIST);
  EXPECT_EQ(readText(file), "B");
  EXPECT_EQ(errorCode([&] { moveExclusive(from, dangling); }), EEXIST);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(std::filesystem::read_symlink(dangling), dir / "nowhere");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  // A refused move must leave the source as it was.
  EXPECT_EQ(readText(from), "A");

  moveExclusive(from, dir / "d.prproj");
  EXPECT_EQ(readText(dir / "d.prproj"), "A");
  EXPECT_FALSE(std::filesystem::exists(from));
}

INSTANTIATE_TEST_SUITE_P(SafeMoves, MoveExclusive,
                         ::testing::Values(SafeFiles::MoveWay::best, SafeFiles::MoveWay::fallback),
                         [](const ::testing::TestParamInfo<SafeFiles::MoveWay>& param) {
                           return param.param == SafeFiles::MoveWay::best ? "ExclusiveRename"
                                                                          : "WithoutExclusiveRename";
                         });

TEST(SyncToDisk, SyncsAFileAndReportsOnlyTheFile) {
  TempDir dir;
  EXPECT_NO_THROW(syncToDisk(dir.write("a.prproj", "A")));
  EXPECT_EQ(errorCode([&] { syncToDisk(dir / "none"); }), ENOENT);
  // A file whose folder this user cannot open: the file's sync is what counts.
  const auto file = dir.write("Shut/a.prproj", "A");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  // With 0311 the file can be reached by name, but the folder can't be opened for reading. The
  // 0711 above lets another user pass through the temporary folder.
  ASSERT_EQ(::chmod((dir / "Shut").c_str(), 0311), 0);
  // Mode bits don't hold back root, so the sync runs as another user; a throw comes back as status
  // 1.
  const int status = testing::runAsNobody([&] {
    try {
      syncToDisk(file);
    } catch (const std::exception&) {
      return 1;
    }
    return 0;
  });
  ::chmod((dir / "Shut").c_str(), 0755);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vantrel
