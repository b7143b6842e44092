/*
 * Checks that a file copy carries over data and metadata, and that a failed one leaves no partial
 * file behind. The parameterized tests run twice, once with the destination beside the source and
 * once on a memory-backed volume, so both kinds of copy face the same expectations. A full disk
 * and a destination without attributes are simulated through an Env that is in use only around the
 * copy. The plain tests cover ownership, the type chosen for error codes, and cloning.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/Volumes.h"
#include "core/platform/Xattr.h"
#include "tests/support/Child.h"
#include "tests/support/Environment.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::readAll;
using testing::TempDir;

// Bytes that differ from chunk to chunk, so a chunk copied twice or skipped shows.
Bytes pattern(std::size_t size) {
  Bytes out(size);
  // The product alone repeats every 256 bytes; the second term shifts each 4096-byte block by one.
  // Offset 0 gives 0, while offset 4096 gives (28672 + 1) & 0xFF = 1.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + i / 4096) & 0xFF);
  return out;
}

struct stat statusOf(const std::string& path) {
  struct stat out {};
  // A fatal assertion can't be used in a function that returns a value, so a failure is recorded
  // and the zeroed struct is returned.
  EXPECT_EQ(::stat(path.c_str(), &out), 0) << path;
  return out;
}

// A second folder on another volume (memory), for copies across devices.
class OtherVolume {
 public:
  OtherVolume() : env_("TMPDIR", "/dev/shm") {}
  const TempDir& dir() const { return dir_; }

 private:
  // Must stay ahead of the folder: the variable has to be set when the folder picks its place, and
  // is restored only after the folder is gone.
  testing::ScopedEnv env_;
  TempDir dir_;
};

class CopyWithMetadata : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The source folder already exists by now, so it keeps its usual place and only folders made
    // later land on the other volume.
    if (GetParam()) other_.emplace();
  }
  // The folder the copy goes to: beside the source, or on another volume.
  std::string target(const std::string& name) const { return GetParam() ? other_->dir() / name : dir / name; }

  TempDir dir;

 private:
  std::optional<OtherVolume> other_;
};

TEST_P(CopyWithMetadata, KeepsDataModeTimesAttributesAndAccessList) {
  // The size isn't a multiple of 4096, so copying in page-sized chunks has to handle a shorter
  // last one.
  const auto from = dir.write("a.prproj", pattern(9'000'001));
  ASSERT_EQ(::chmod(from.c_str(), 0640), 0);
  testing::setModified(from, 1'600'000'000, 123'456'789);
  // Attributes are compared only if both folders support them; the name x serves just to find the
  // destination folder.
  const bool attributes =
      testing::userXattrsWork(dir.path()) && testing::userXattrsWork(PathParts::of(target("x")).folder);
  if (attributes) {
    ASSERT_TRUE(Xattr::write(from, Xattr::kMade, view(std::string("12 34"))));
    ASSERT_TRUE(Xattr::write(from, "com.example.tag", Bytes(300, 9)));
  }
  const bool acl = testing::aclsWork(dir.path()) && testing::aclsWork(PathParts::of(target("x")).folder);
  const Bytes list = testing::aclGrantingRead(4321);
  if (acl) {
    ASSERT_EQ(::setxattr(from.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
  }

  const auto to = target("b.prproj");
  // Taken after the mode and the access list are set, since a list can change the group bits that
  // the mode shows.
  const auto before = statusOf(from);  // reading the source may move its access time
  FileCopy::copyWithMetadata(from, to);
  const auto after = statusOf(to);  // before reading it moves the copy's access time
  EXPECT_EQ(readAll(to), readAll(from));
  // The mask covers the set-id and sticky bits as well as the permissions.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(after.st_mtim.tv_nsec, 123'456'789);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
  EXPECT_EQ(after.st_uid, before.st_uid);
  if (attributes) {
    EXPECT_EQ(Xattr::read(to, Xattr::kMade, 64), Xattr::read(from, Xattr::kMade, 64));
    EXPECT_EQ(Xattr::read(to, "com.example.tag", 512), Bytes(300, 9));
  }
  if (acl) {
    Bytes kept(256);
    const ssize_t size = ::getxattr(to.c_str(), "system.posix_acl_access", kept.data(), kept.size());
    ASSERT_GT(size, 0);
    // The buffer is larger than needed, so it is cut to the size returned before the comparison;
    // otherwise trailing zeros would make the lists differ.
    kept.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(kept, list);
  }
}

TEST_P(CopyWithMetadata, NeverReusesAnExistingFile) {
  const auto from = dir.write("a.prproj", "new");
  const auto to = target("b.prproj");
  testing::TempDir scratch;
  // Puts a file at the destination first. The copy must then fail with EEXIST and leave the old
  // contents as they were.
  ASSERT_TRUE(std::filesystem::copy_file(scratch.write("old", "old"), to));
  try {
    FileCopy::copyWithMetadata(from, to);
    ADD_FAILURE() << "replaced a file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code().value(), EEXIST);
  }
  EXPECT_EQ(testing::readText(to), "old");
}

TEST_P(CopyWithMetadata, AFullDiskIsItsOwnErrorAndLeavesNothing) {
  const auto from = dir.write("a.prproj", pattern(100));
  const auto to = target("b.prproj");
  Env disk;
  disk.diskFull = true;
  bool full = false;
  try {
    // The simulated full disk ends with this block, also when the exception leaves it, so the
    // check for leftovers sees the real file system.
    const Env::Use in(disk);
    FileCopy::copyWithMetadata(from, to);
  } catch (const OutOfSpace& error) {
    full = error.code().value() == ENOSPC;
  }
  EXPECT_TRUE(full);
  EXPECT_FALSE(std::filesystem::exists(to));
}

TEST_P(CopyWithMetadata, ADestinationWithoutAttributesRefusesTheirCopy) {
  if (!testing::userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes here";
  const auto to = target("Out/b.prproj");
  const std::string folder = PathParts::of(to).folder;
  std::filesystem::create_directories(folder);
  const auto plain = dir.write("plain.prproj", "P");
  const auto marked = dir.write("marked.prproj", "M");
  ASSERT_TRUE(Xattr::write(marked, Xattr::kBackup, view(std::string("1"))));

  Env bare;
  // Only the destination subfolder loses its attributes; the source folder keeps them, so the
  // marked file still has something to lose.
  bare.noAttributesBelow = folder;
  {
    const Env::Use in(bare);
    // Nothing to keep, nothing refused.
    EXPECT_NO_THROW(FileCopy::copyWithMetadata(plain, folder + "/plain.prproj"));
    // Losing an attribute is an error of its own type, and the data already written must not
    // remain as an incomplete copy.
    EXPECT_THROW(FileCopy::copyWithMetadata(marked, to), MetadataRefused);
  }
  EXPECT_FALSE(std::filesystem::exists(to));
}

// Bool supplies false and then true, and the function turns these into readable test names.
INSTANTIATE_TEST_SUITE_P(FileCopy, CopyWithMetadata, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ToAnotherVolume" : "OnOneVolume";
                         });

TEST(FileCopy, OwnersThatCannotBeGivenAreNoError) {
  TempDir dir;
  const auto from = dir.write("a.prproj", "A");
  // Opens the folder to everyone, so the unprivileged user can create the copy and only the change
  // of owner can be refused.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // As an unprivileged user the copy cannot belong to the source's owner: it is still made.
  const int status = testing::runAsNobody([&] {
    // The function reports by number, so an exception becomes status 1 instead of leaving it.
    try {
      FileCopy::copyWithMetadata(from, dir / "b.prproj");
    } catch (const std::exception&) {
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::readText(dir / "b.prproj"), "A");
}

TEST(FileCopy, KeepsTheOwnerWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  TempDir dir;
  const auto from = dir.write("a.prproj", "A");
  ASSERT_EQ(::chown(from.c_str(), testing::kNobody, testing::kNobody), 0);
  FileCopy::copyWithMetadata(from, dir / "b.prproj");
  EXPECT_EQ(statusOf(dir / "b.prproj").st_uid, testing::kNobody);
  EXPECT_EQ(statusOf(dir / "b.prproj").st_gid, testing::kNobody);
}

TEST(FileCopy, OutOfSpaceIsTypedForBothCodes) {
  // A used-up quota counts as a full disk too, so callers need to catch only one type.
  for (const int code : {ENOSPC, EDQUOT}) {
    EXPECT_THROW(throwFileError(code, "write", "/x"), OutOfSpace) << code;
  }
  // ETIMEDOUT is 110 here, but 28 (ENOSPC) is a timeout elsewhere: only the code decides.
  try {
    // The narrower handler stands first, because a handler for a base type would otherwise take
    // the exception before it.
    throwFileError(ETIMEDOUT, "write", "/x");
  } catch (const OutOfSpace&) {
    ADD_FAILURE() << "a timeout taken for a full disk";
  } catch (const FileError&) {
  }
}

TEST(FileCopy, AVolumeThatCannotCloneLeavesNothing) {
  TempDir dir;
  const auto from = dir.write("a.mov", pattern(70'000));
  const auto facts = Volumes::facts(dir.path());
  ASSERT_TRUE(facts);
  const bool cloned = FileCopy::clone(from, dir / "b.mov");
  // A volume that claims cloning must deliver it, with equal contents. Without that claim a clone
  // may still succeed, and only a failed one is checked for leftovers.
  if (facts->clones) {
    EXPECT_TRUE(cloned);
    EXPECT_EQ(readAll(dir / "b.mov"), readAll(from));
  } else if (!cloned) {
    EXPECT_FALSE(std::filesystem::exists(dir / "b.mov"));
  }
  // A clone never replaces what is there.
  const auto taken = dir.write("c.mov", "C");
  // An occupied destination gives false rather than an exception, and the contents check shows
  // that the file wasn't emptied on the way.
  EXPECT_FALSE(FileCopy::clone(from, taken));
  EXPECT_EQ(testing::readText(taken), "C");
}

}  // namespace
}  // namespace vantrel
