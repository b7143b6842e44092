/*
 * Checks volume facts three ways: against the mount that holds real directories, against fixed
 * answers for each file system type, and through a replaced provider. The first test needs a
 * machine where both the temporary directory and /dev/shm can be looked up. The last test limits
 * its provider to one block, so its final query reaches the real disks again.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "core/platform/Env.h"
#include "core/platform/Mounts.h"
#include "core/platform/Volumes.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

TEST(Volumes, FactsOfThisMachinesDisks) {
  testing::TempDir dir;
  for (const std::string& path : {dir.path(), std::string("/dev/shm")}) {
    SCOPED_TRACE(path);
    const auto facts = Volumes::facts(path);
    ASSERT_TRUE(facts);
    const auto mount = Mounts::holding(path);
    ASSERT_TRUE(mount);
    EXPECT_EQ(facts->type, mount->type);
    EXPECT_EQ(facts->identity, mount->uuid);
    EXPECT_GT(facts->free, 0);
    // The limit and its unit are fixed, so the temporary directory must be on a type that doesn't
    // count names in UTF-16.
    EXPECT_EQ(facts->nameLimit, 255);
    EXPECT_FALSE(facts->nameLimitInUtf16);
    EXPECT_EQ(facts->largestFile, Volumes::largestFile(facts->type));
    EXPECT_EQ(facts->clones, Volumes::clones(facts->type));
  }
  EXPECT_FALSE(Volumes::facts(dir / "none"));
}

TEST(Volumes, WhatTheTypeTells) {
  struct Case {
    const char* type;
    // Empty means no limit is given for the type; 4'294'967'295 is 2^32 - 1.
    std::optional<std::int64_t> largest;
    bool utf16;
    bool clones;
  };
  const Case cases[] = {
      {"vfat", 4'294'967'295, true, false},   {"msdos", 4'294'967'295, true, false},
      {"exfat", std::nullopt, true, false},   {"ntfs3", std::nullopt, true, false},
      {"fuseblk", std::nullopt, true, false}, {"ext4", std::nullopt, false, false},
      {"btrfs", std::nullopt, false, true},   {"xfs", std::nullopt, false, false},  // reflinks unknown: no
      {"nfs4", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Volumes::largestFile(c.type), c.largest);
    EXPECT_EQ(Volumes::namesInUtf16(c.type), c.utf16);
    EXPECT_EQ(Volumes::clones(c.type), c.clones);
  }
}

TEST(Volumes, TestsReplaceTheProvider) {
  VolumeFacts stick{.free = 10,
                    .type = "vfat",
                    .largestFile = 4'294'967'295,
                    .nameLimit = 255,
                    .nameLimitInUtf16 = true,
                    .identity = "ABCD-1234",
                    .clones = false};
  Env played;
  // Answers by prefix, so a folder below the stick gets the stick's facts and /elsewhere gets
  // none.
  played.volumes = [&](const std::string& path) -> std::optional<VolumeFacts> {
    if (path.starts_with("/media/ann/Stick")) return stick;
    return std::nullopt;
  };
  std::optional<VolumeFacts> facts;
  std::optional<VolumeFacts> none;
  {
    const Env::Use in(played);
    facts = Volumes::facts("/media/ann/Stick/Footage");
    none = Volumes::facts("/elsewhere");
  }
  EXPECT_EQ(facts, stick);
  EXPECT_FALSE(none);
  // The played provider would answer nothing for "/", so a result proves that the replacement
  // ended with its block.
  EXPECT_TRUE(Volumes::facts("/"));
}

}  // namespace
}  // namespace vantrel
