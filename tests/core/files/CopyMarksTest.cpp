/*
 * Checks the mark that tells an untouched copy from one saved since it was made. markMade stores
 * the file's size and modification second in an extended attribute, and savedSinceMade compares
 * that with the file as it is now. Anything missing, malformed or different counts as saved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "core/files/CopyMarks.h"
#include "core/platform/Env.h"
#include "core/platform/Xattr.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

class CopyMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!testing::userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes here";
  }
  testing::TempDir dir;
};

// Writes the attribute directly, so that the cases can store values markMade would not produce.
void setMark(const std::string& path, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), "user.vantrel.made", value.data(), value.size(), 0), 0);
}

TEST_F(CopyMarks, TheStampIsSizeAndModificationSecond) {
  const auto file = dir.write("Edit_collected.prproj", "12345");
  // One nanosecond short of the next second, to show that the time is cut off and not rounded up
  // to 1700000124.
  testing::setModified(file, 1'700'000'123, 999'999'999);
  EXPECT_EQ(madeStamp(file), "5 1700000123");
  EXPECT_EQ(madeStamp(dir / "none"), "");
  markMade(file);
  char value[64] = {};
  const ssize_t size = ::getxattr(file.c_str(), "user.vantrel.made", value, sizeof value);
  // getxattr returns -1 on failure. Clamping that to 0 gives an empty string and a plain mismatch
  // instead of an enormous length.
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), "5 1700000123");
}

TEST_F(CopyMarks, SavedSinceMade) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& marked)> change;  // the path to ask about
    bool saved;
  };
  const Case cases[] = {
      {"just marked", [](const std::string& file) { return file; }, false},
      {"a missing file", [&](const std::string&) { return dir / "none.prproj"; }, true},
      {"one byte more",
       [](const std::string& file) {
         // Appending also changes the modification time, so it is set back afterwards. Size is
         // then the only difference: 8 bytes against the 7 of "project".
         std::ofstream(file, std::ios::app) << "x";
         testing::setModified(file, 1'700'000'000, 5);
         return file;
       },
       true},
      {"modified in another second",
       [](const std::string& file) {
         testing::setModified(file, 1'700'000'001, 5);
         return file;
       },
       true},
      {"modified within the same second",
       [](const std::string& file) {
         testing::setModified(file, 1'700'000'000, 999'000'000);
         return file;
       },
       false},
      {"a mark of 65 bytes",
       [](const std::string& file) {
         // The stamp "7 1700000000" has 12 bytes, so 53 blanks follow. The mark starts with the
         // right stamp and must still be refused.
         setMark(file, madeStamp(file) + std::string(65 - madeStamp(file).size(), ' '));
         return file;
       },
       true},
      {"a mark of invalid UTF-8",
       [](const std::string& file) {
         setMark(file, madeStamp(file) + "\xff");
         return file;
       },
       true},
      {"an empty mark",
       [](const std::string& file) {
         setMark(file, "");
         return file;
       },
       true},
      {"another value",
       [](const std::string& file) {
         // Well formed and with the right second, but the size is 4 where the file has 7.
         setMark(file, "4 1700000000");
         return file;
       },
       true},
      {"no mark",
       [](const std::string& file) {
         ::removexattr(file.c_str(), "user.vantrel.made");
         return file;
       },
       true},
      {"a symbolic link to the marked file",
       [&](const std::string& file) {
         const auto link = dir / "link.prproj";
         ::unlink(link.c_str());
         EXPECT_EQ(::symlink(file.c_str(), link.c_str()), 0);
         return link;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.write("Edit_relinked.prproj", "project");
    // Must come before markMade, which records this time. Writing the attribute afterwards leaves
    // the modification time alone.
    testing::setModified(file, 1'700'000'000, 5);
    markMade(file);
    EXPECT_EQ(savedSinceMade(c.change(file)), c.saved);
  }
}

TEST_F(CopyMarks, AFileSystemWithoutAttributesMakesEveryCopySaved) {
  const auto file = dir.write("Plain/Edit_collected.aep", "project");
  Env bare;
  bare.noAttributesBelow = dir / "Plain";
  {
    // Lasts to the closing brace, so the final check sees the real attributes and proves that
    // nothing was written.
    const Env::Use in(bare);
    EXPECT_NO_THROW(markMade(file));
    EXPECT_TRUE(savedSinceMade(file));
  }
  EXPECT_FALSE(Xattr::exists(file, Xattr::kMade));
}

}  // namespace
}  // namespace vantrel
