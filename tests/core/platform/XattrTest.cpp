/*
 * Checks single attribute marks on real files: writing, reading with a size cap, existence and
 * removal. Results are compared with the system's own view, through links and on files that can't
 * hold user attributes. A missing file or mark reads as absent, while writing to a missing file
 * throws.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/platform/Xattr.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

class XattrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes here";
  }
  testing::TempDir dir;
};

TEST_F(XattrTest, MarksLiveInTheUserNamespace) {
  const auto file = dir.write("a.mov", "A");
  for (const auto name : {Xattr::kMade, Xattr::kBackup, Xattr::kPlaceholder}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(Xattr::exists(file, name));
    EXPECT_FALSE(Xattr::read(file, name, 512));
    EXPECT_TRUE(Xattr::write(file, name, view(std::string("1"))));
    EXPECT_TRUE(Xattr::exists(file, name));
    EXPECT_EQ(Xattr::read(file, name, 512), Bytes{'1'});
    // What other programs see.
    char value[4] = {};
    // getxattr returns the value's length, so 1 means the single byte is stored under the "user."
    // prefix with no terminator or padding.
    EXPECT_EQ(::getxattr(file.c_str(), ("user." + std::string(name)).c_str(), value, sizeof value), 1);
    Xattr::remove(file, name);
    EXPECT_FALSE(Xattr::exists(file, name));
    Xattr::remove(file, name);  // already gone: fine
  }
}

TEST_F(XattrTest, ReadsRespectTheCapAndFollowLinks) {
  const auto file = dir.write("a.mov", "A");
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  // One byte over the cap of 512 used next: the read gives nothing rather than a shortened value,
  // while a cap of exactly 513 gives it all.
  EXPECT_TRUE(Xattr::write(file, Xattr::kPlaceholder, Bytes(513, 7)));
  EXPECT_FALSE(Xattr::read(file, Xattr::kPlaceholder, 512));
  EXPECT_EQ(Xattr::read(dir / "link", Xattr::kPlaceholder, 513), Bytes(513, 7));
  EXPECT_TRUE(Xattr::exists(dir / "link", Xattr::kPlaceholder));
  EXPECT_TRUE(Xattr::write(file, Xattr::kPlaceholder, Bytes()));
  // A stored empty value fits even a cap of 0 and differs from having no value.
  EXPECT_EQ(Xattr::read(file, Xattr::kPlaceholder, 0), Bytes());
}

TEST(Xattr, FilesWithoutMarksAreNoError) {
  testing::TempDir dir;
  // User attributes are refused on a FIFO: no mark, no error.
  const auto fifo = testing::makeFifo(dir / "pipe");
  EXPECT_FALSE(Xattr::write(fifo, Xattr::kMade, view(std::string("1"))));
  EXPECT_FALSE(Xattr::exists(fifo, Xattr::kMade));
  Xattr::remove(fifo, Xattr::kMade);
  EXPECT_FALSE(Xattr::exists(dir / "none", Xattr::kMade));
  EXPECT_FALSE(Xattr::read(dir / "none", Xattr::kMade, 512));
  // A refusal by the kind of file returns false, but a path that doesn't exist is a real error and
  // throws.
  EXPECT_THROW(Xattr::write(dir / "none", Xattr::kMade, view(std::string("1"))), std::system_error);
}

}  // namespace
}  // namespace vantrel
