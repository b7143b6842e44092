#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/platform/Lookup.h"
#include "core/platform/Text.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

TEST(Lookup, FindsANameAskedInTheOtherNormalForm) {
  testing::TempDir dir;
  const std::string composed = "Caf\xC3\xA9";     // é as one scalar
  const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute
  ASSERT_EQ(text::nfc(decomposed), composed);
  dir.write(decomposed + "/a.mov", "A");  // on disk: NFD folder
  dir.write("Sc\xC3\xA8ne.aep", "S");     // on disk: NFC file

  struct Case {
    std::string asked;
    std::string found;
  };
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
  EXPECT_TRUE(Lookup::spelling(dir / "broken", Follow::none));
}

TEST(Lookup, RealPathIsRealpathsAnswerWithTheItemsStat) {
  testing::TempDir dir;
  dir.write("Footage/a.mov", "AAAA");
  dir.folder("Deep/er/still");
  ASSERT_EQ(::symlink((dir / "Footage").c_str(), (dir / "Shortcut").c_str()), 0);
  ASSERT_EQ(::symlink("../../Footage/a.mov", (dir / "Deep/er/clip.mov").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "none").c_str(), (dir / "broken").c_str()), 0);
  const auto realpathOf = [](const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> out(::realpath(path.c_str(), nullptr), &std::free);
    return std::string(out ? out.get() : "");
  };
  // Through a linked folder, to a linked file, a folder, a path with "..".
  for (const std::string& path : {dir / "Shortcut/a.mov", dir / "Deep/er/clip.mov", dir / "Deep/er/still",
                                  dir / "Deep/er/../../Footage/a.mov"}) {
    struct stat status {};
    const auto real = Lookup::realPath(path, status);
    ASSERT_TRUE(real) << path;
    EXPECT_EQ(*real, realpathOf(path));
    struct stat expected {};
    ASSERT_EQ(::stat(path.c_str(), &expected), 0);
    EXPECT_EQ(status.st_ino, expected.st_ino) << path;
    EXPECT_EQ(status.st_size, expected.st_size) << path;
  }
  struct stat status {};
  EXPECT_FALSE(Lookup::realPath(dir / "none", status));
  EXPECT_FALSE(Lookup::realPath(dir / "broken", status));
}

}  // namespace
}  // namespace vantrel
