/*
 * Checks that a path is found on disk when its name is asked for in the other Unicode normal form,
 * and what is reported when no form exists. Real files are written in one form and asked for in
 * both, through each way Lookup offers to reach them. Links are covered with a broken one, which
 * exists or not depending on whether it is followed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/Lookup.h"
#include "core/platform/Text.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

TEST(Lookup, FindsANameAskedInTheOtherNormalForm) {
  testing::TempDir dir;
  const std::string composed = "Caf\xC3\xA9";     // é as one scalar
  const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute
  // Makes sure the two byte strings differ only in form, so a failure below is about the lookup.
  ASSERT_EQ(text::nfc(decomposed), composed);
  dir.write(decomposed + "/a.mov", "A");  // on disk: NFD folder
  dir.write("Sc\xC3\xA8ne.aep", "S");     // on disk: NFC file

  struct Case {
    std::string asked;
    std::string found;
  };
  // `/` binds before `+`, so the folder is joined first and "/a.mov" is appended. The rows ask NFC
  // for an NFD folder, the exact spelling, and NFD for an NFC file.
  const Case cases[] = {
      {dir / composed + "/a.mov", dir / decomposed + "/a.mov"},
      {dir / decomposed + "/a.mov", dir / decomposed + "/a.mov"},
      {dir / "Sce\xCC\x80ne.aep", dir / "Sc\xC3\xA8ne.aep"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lookup::spelling(c.asked), c.found) << c.asked;
    EXPECT_TRUE(Lookup::exists(c.asked));
    struct stat item {};
    EXPECT_TRUE(Lookup::stat(c.asked, item));
    EXPECT_TRUE(Lookup::lstat(c.asked, item));
    const int fd = Lookup::open(c.asked, O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
}

TEST(Lookup, MissingInEveryFormKeepsTheFirstError) {
  testing::TempDir dir;
  struct stat item {};
  EXPECT_FALSE(Lookup::stat(dir / "Caf\xC3\xA9", item));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Lookup::open(dir / "Caf\xC3\xA9", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(Lookup::spelling(dir / "none"));
}

TEST(Lookup, FollowsLinksOrNot) {
  testing::TempDir dir;
  ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "broken").c_str()), 0);
  EXPECT_FALSE(Lookup::exists(dir / "broken"));
  EXPECT_FALSE(Lookup::spelling(dir / "broken", Follow::links));
  // Unfollowed, the link itself is the item, so its missing target doesn't matter.
  EXPECT_TRUE(Lookup::spelling(dir / "broken", Follow::none));
}

}  // namespace
}  // namespace vantrel
