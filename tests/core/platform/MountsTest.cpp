/*
 * Checks how the kernel's mount table is turned into mounts with readable names, and how the mount
 * holding a path is chosen. Most tests feed fixed text and a hand-made DiskNames to Mounts::parse,
 * so they don't depend on the machine's disks. One builds by-label and by-uuid folders of symlinks
 * to get the DiskNames, and one reads the real table, replaces it and puts it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/platform/Mounts.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

// Lines as the kernel writes them: spaces in mount points as \040, optional fields
// before the "-", a bind mount of the root, and one line cut short.
constexpr std::string_view kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 8:17 / /media/ann/My\\040Media rw,nosuid shared:50 master:2 - exfat /dev/sdb1 rw\n"
    "31 22 8:33 / /mnt/Back\\134up rw - vfat /dev/sdc1 rw\n"
    "32 22 0:50 / /mnt/server rw - nfs4 nas:/export rw,vers=4.2\n"
    "33 22 0:51 / /home/ann/remote rw - fuse.sshfs ann@host:/ rw\n"
    "34 22 0:52 / /mnt/share rw - cifs //nas/share rw\n"
    "35 22 8:1 /srv /srv/bound rw - ext4 /dev/sda1 rw\n"
    "36 22 0:53 / /broken rw\n"
    "\n";

// Keys are either a device number such as "8:17" or a source such as "/dev/sdc1". The table mixes
// both, so parsing has to try each of them.
DiskNames names() {
  DiskNames out;
  out.labels["8:17"] = "My Media";
  out.labels["/dev/sdc1"] = "BACKUP";
  out.uuids["8:1"] = "0b6c7c4e-8e4d-4a6a-9c8e-123456789abc";
  out.uuids["8:17"] = "1A2B-3C4D";
  return out;
}

TEST(Mounts, ParsesMountinfo) {
  const auto mounts = Mounts::parse(kMountinfo, names());
  struct Case {
    std::string point, type, source, name, uuid;
    bool local;
  };
  // Nine lines give seven mounts: the one without a "-" and the empty one are dropped. Without a
  // label the name is the last part of the mount point, and "/" for the root; without a known uuid
  // the mount point stands in for it. \134 is octal for 92, a backslash. /srv/bound shares device
  // 8:1 with the root and so has the same uuid.
  const Case cases[] = {
      {"/", "ext4", "/dev/sda1", "/", "0b6c7c4e-8e4d-4a6a-9c8e-123456789abc", true},
      {"/media/ann/My Media", "exfat", "/dev/sdb1", "My Media", "1A2B-3C4D", true},
      {"/mnt/Back\\up", "vfat", "/dev/sdc1", "BACKUP", "/mnt/Back\\up", true},
      {"/mnt/server", "nfs4", "nas:/export", "server", "/mnt/server", false},
      {"/home/ann/remote", "fuse.sshfs", "ann@host:/", "remote", "/home/ann/remote", false},
      {"/mnt/share", "cifs", "//nas/share", "share", "/mnt/share", false},
      {"/srv/bound", "ext4", "/dev/sda1", "bound", "0b6c7c4e-8e4d-4a6a-9c8e-123456789abc", true},
  };
  // Has to stop the test on a mismatch, since the loop indexes both lists with the same number.
  ASSERT_EQ(mounts.size(), std::size(cases));
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const auto& m = mounts[i];
    const auto& c = cases[i];
    EXPECT_EQ(m.point, c.point);
    EXPECT_EQ(m.type, c.type) << c.point;
    EXPECT_EQ(m.source, c.source) << c.point;
    EXPECT_EQ(m.name, c.name) << c.point;
    EXPECT_EQ(m.uuid, c.uuid) << c.point;
    EXPECT_EQ(m.isLocal, c.local) << c.point;
  }
  EXPECT_EQ(mounts[1].device, "8:17");
}

TEST(Mounts, HoldingPicksTheDeepestMountAtAComponentBoundary) {
  auto mounts = Mounts::parse(kMountinfo, names());
  struct Case {
    const char* path;
    const char* point;
  };
  // "/media/ann/My Media2/a.mov" starts with the text of the mount point "/media/ann/My Media",
  // but the next character is "2" and not a slash, so only the root holds it.
  const Case cases[] = {
      {"/media/ann/My Media/a.mov", "/media/ann/My Media"},
      {"/media/ann/My Media", "/media/ann/My Media"},
      {"/media/ann/My Media2/a.mov", "/"},
      {"/mnt/server/x", "/mnt/server"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    const auto found = Mounts::holding(c.path, mounts);
    ASSERT_TRUE(found) << c.path;
    EXPECT_EQ(found->point, c.point) << c.path;
  }
  // Of two mounts over one point, the later one is seen.
  mounts.push_back(mounts[3]);
  // The copy of /mnt/server differs from the original in its type alone, which shows which of the
  // two was picked.
  mounts.back().type = "ext4";
  EXPECT_EQ(Mounts::holding("/mnt/server/x", mounts)->type, "ext4");
  // A relative path lies under no mount point, not even "/".
  EXPECT_FALSE(Mounts::holding("relative", mounts));
}

TEST(Mounts, DiskNamesComeFromUdevLinks) {
  testing::TempDir dir;
  dir.folder("by-label");
  dir.folder("by-uuid");
  // The link's target becomes the key and its name the value, with \x20 turned back into a space.
  ASSERT_EQ(::symlink("/dev/vantrel-test-sdb1", (dir / "by-label/My\\x20Media").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/vantrel-test-sdb1", (dir / "by-uuid/1A2B-3C4D").c_str()), 0);
  const auto found = Mounts::diskNames(dir.path());
  EXPECT_EQ(found.labels.at("/dev/vantrel-test-sdb1"), "My Media");
  EXPECT_EQ(found.uuids.at("/dev/vantrel-test-sdb1"), "1A2B-3C4D");

  // Device 8:99 belongs to no entry made here, so the names are matched by the source path.
  const auto mounts = Mounts::parse("40 22 8:99 / /media/x rw - exfat /dev/vantrel-test-sdb1 rw\n", found);
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].name, "My Media");
  EXPECT_EQ(mounts[0].uuid, "1A2B-3C4D");
}

TEST(Mounts, TheTableCanBeSetForTests) {
  const auto real = Mounts::table();
  ASSERT_TRUE(Mounts::holding("/", real));  // this machine has a root
  // The table is kept between calls: `holding` without a second argument looks in it until nullopt
  // brings the machine's own table back.
  Mounts::setTable(std::vector<Mount>{Mount{.point = "/media/ann/Media", .name = "Media"}});
  EXPECT_EQ(Mounts::table().size(), 1u);
  EXPECT_EQ(Mounts::holding("/media/ann/Media/a")->name, "Media");
  Mounts::setTable(std::nullopt);
  EXPECT_EQ(Mounts::table().size(), real.size());
}

TEST(Mounts, NetworkTypes) {
  // The word "fuse" doesn't decide: fuse.sshfs is a network type, while fuseblk below is not.
  for (const auto type :
       {"nfs", "nfs4", "cifs", "smb3", "9p", "ceph", "glusterfs", "fuse.sshfs", "fuse.rclone", "davfs"}) {
    EXPECT_TRUE(Mounts::isNetworkType(type)) << type;
  }
  for (const auto type : {"ext4", "btrfs", "xfs", "vfat", "exfat", "ntfs3", "fuseblk", "tmpfs", "overlay"}) {
    EXPECT_FALSE(Mounts::isNetworkType(type)) << type;
  }
}

}  // namespace
}  // namespace vantrel
