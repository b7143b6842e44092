/*
 * Checks which extended attributes are listed and what a copy carries from one file to another,
 * down to the exact bytes of the access list. Tests on real attributes are skipped where the
 * temporary directory doesn't support them, and access lists are checked only where they work. The
 * last test plays a missing attribute store on the target side and then on the source side,
 * because the two must end differently.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>

#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/Xattr.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

class XattrCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes here";
  }
  testing::TempDir dir;
};

// The system promises no order for attribute names, so lists are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(XattrCopy, ListsTheUserAttributesOnly) {
  const auto file = dir.write("a.mov", "A");
  EXPECT_TRUE(Xattr::list(file).empty());
  ASSERT_TRUE(Xattr::write(file, Xattr::kMade, view(std::string("1 2"))));
  ASSERT_TRUE(Xattr::write(file, Xattr::kPlaceholder, Bytes()));
  // Setting this list may fail and the result is ignored: either way only the two user names may
  // be listed, without their "user." prefix.
  const Bytes acl = testing::aclGrantingRead(777);
  ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0);  // not listed when it holds
  EXPECT_EQ(sorted(Xattr::list(file)), (std::vector<std::string>{"com.dropbox.placeholder", "vantrel.made"}));
  EXPECT_THROW(Xattr::list(dir / "none"), FileError);
}

TEST_F(XattrCopy, CopiesUserAttributesAndTheAccessList) {
  const auto from = dir.write("a.mov", "A");
  const auto to = dir.write("b.mov", "B");
  ASSERT_TRUE(Xattr::write(from, Xattr::kMade, view(std::string("1 2"))));
  ASSERT_TRUE(Xattr::write(from, Xattr::kPlaceholder, Bytes()));  // empty values count too
  const Bytes acl = testing::aclGrantingRead(777);
  const bool withAcl = testing::aclsWork(dir.path());
  if (withAcl) {
    ASSERT_EQ(::setxattr(from.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  }

  Xattr::copy(from, to);
  EXPECT_EQ(sorted(Xattr::list(to)), sorted(Xattr::list(from)));
  EXPECT_EQ(Xattr::read(to, Xattr::kMade, 64), Bytes({'1', ' ', '2'}));
  EXPECT_EQ(Xattr::read(to, Xattr::kPlaceholder, 64), Bytes());
  if (withAcl) {
    // 128 bytes leave room to spare; getxattr returns the true length, and the buffer is cut to it
    // so that the comparison covers the exact value.
    Bytes kept(128);
    const ssize_t size = ::getxattr(to.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GT(size, 0);
    kept.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(kept, acl);
  }
}

TEST_F(XattrCopy, AFileSystemWithoutAttributes) {
  const auto from = dir.write("In/a.mov", "A");
  const auto to = dir.write("Out/b.mov", "B");
  ASSERT_TRUE(Xattr::write(from, Xattr::kMade, view(std::string("1 2"))));

  // Each environment takes attributes away below one folder only, so the file in the other folder
  // keeps working normally.
  Env outBare;
  outBare.noAttributesBelow = dir / "Out";
  Env inBare;
  inBare.noAttributesBelow = dir / "In";
  {
    const Env::Use in(outBare);
    // Nothing can be put there ...
    EXPECT_THROW(Xattr::copy(from, to), MetadataRefused);
    EXPECT_FALSE(Xattr::write(to, Xattr::kMade, view(std::string("1 2"))));
    EXPECT_FALSE(Xattr::read(to, Xattr::kMade, 64));
  }
  // ... and nothing comes from there, which is nothing to refuse.
  const Env::Use in(inBare);
  // The real attribute is still on the file; the environment hides it, so the copy finds nothing
  // to carry and leaves the target bare.
  EXPECT_TRUE(Xattr::list(from).empty());
  EXPECT_NO_THROW(Xattr::copy(from, to));
  EXPECT_TRUE(Xattr::list(to).empty());
}

}  // namespace
}  // namespace vantrel
