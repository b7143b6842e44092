/*
 * Checks how locks and birth times are read from real files in a temporary folder. The lock test
 * puts one lock at a time on a file, reads it through the file and through a symlink, and takes it
 * off again. The birth time test brackets the reported second between two clock readings. Both
 * skip where the machine can't set up the case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "core/platform/FileFacts.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

TEST(FileFacts, LocksOfTheItemItself) {
  testing::TempDir dir;
  const auto file = dir.write("a.aep", "A");
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  ASSERT_TRUE(FileFacts::locks(file));
  EXPECT_FALSE(FileFacts::locks(file)->any());
  EXPECT_FALSE(FileFacts::locks(dir / "none"));

  struct Case {
    testing::Lock lock;
    bool immutable;
    bool appendOnly;
  };
  for (const Case c : {Case{testing::Lock::immutable, true, false}, Case{testing::Lock::appendOnly, false, true}}) {
    if (!testing::setLock(file, c.lock)) GTEST_SKIP() << "only root may lock files";
    const auto locks = FileFacts::locks(file);
    const auto throughLink = FileFacts::locks(dir / "link");
    // An immutable file can't be unlinked, so a lock left on would also keep the folder from being
    // removed.
    testing::setLock(file, testing::Lock::none);  // before any check can stop the test
    ASSERT_TRUE(locks);
    EXPECT_EQ(locks->immutable, c.immutable);
    EXPECT_EQ(locks->appendOnly, c.appendOnly);
    // The link itself is not locked.
    ASSERT_TRUE(throughLink);
    EXPECT_FALSE(throughLink->any());
  }
}

TEST(FileFacts, BirthTimeWhereTheFileSystemKeepsIt) {
  testing::TempDir dir;
  const std::time_t before = std::time(nullptr);
  const auto file = dir.write("a.aep", "A");
  EXPECT_FALSE(FileFacts::birthTime(dir / "none"));
  const auto born = FileFacts::birthTime(file);
  if (!born) GTEST_SKIP() << "this file system keeps no birth times";
  // One second of slack on either side allows for file times and std::time differing slightly:
  // with `before` at 100, a birth at 99 still passes.
  EXPECT_GE(born->tv_sec, before - 1);
  EXPECT_LE(born->tv_sec, std::time(nullptr) + 1);
}

}  // namespace
}  // namespace vantrel
