#include <gtest/gtest.h>

#include "core/platform/Drives.h"

namespace vantrel {
namespace {

TEST(Drives, SplitsAtTheDriveRoot) {
  // "root" is an account on every machine; "Stick" and "Cards" are not.
  const std::vector<Mount> mounts = {
      {.point = "/"},
      {.point = "/media/ann/Media"},
      {.point = "/media/Cards"},
      {.point = "/media/root"},
  };
  struct Case {
    const char* path;
    bool drive;
    const char* root;
    const char* name;
    const char* rest;
  };
  const Case cases[] = {
      {"/Volumes/Media/Footage/a.mov", true, "/Volumes/Media", "Media", "/Footage/a.mov"},
      {"/Volumes/Media", true, "/Volumes/Media", "Media", ""},
      {"/Volumes/Media/", true, "/Volumes/Media", "Media", ""},
      {"/Volumes//Media//a.mov", true, "/Volumes/Media", "Media", "/a.mov"},
      {"/Volumes", false, "", "", ""},
      {"/run/media/ann/Media/a.mov", true, "/run/media/ann/Media", "Media", "/a.mov"},
      {"/run/media/ann", false, "", "", ""},
      {"/mnt/Backup/a.mov", true, "/mnt/Backup", "Backup", "/a.mov"},
      {"/mnt", false, "", "", ""},
      // /media/<user>/<name> when that is mounted, whoever the user is.
      {"/media/ann/Media/a.mov", true, "/media/ann/Media", "Media", "/a.mov"},
      // /media/<name> when that is mounted.
      {"/media/Cards/DCIM/a.jpg", true, "/media/Cards", "Cards", "/DCIM/a.jpg"},
      // A mounted /media/<account> is a drive even though it is named like a user.
      {"/media/root/x/a.mov", true, "/media/root", "root", "/x/a.mov"},
      // Neither mounted: an account name means the user form ...
      {"/media/nobody/Media/a.mov", true, "/media/nobody/Media", "Media", "/a.mov"},
      {"/media/nobody", false, "", "", ""},
      // ... anything else the single form.
      {"/media/Stick/Footage/a.mov", true, "/media/Stick", "Stick", "/Footage/a.mov"},
      {"/media/Stick", true, "/media/Stick", "Stick", ""},
      {"/media", false, "", "", ""},
      {"/Users/ann/a.mov", false, "", "", ""},
      {"Volumes/Media/a.mov", false, "", "", ""},
      {R"(C:\Media\a.mov)", false, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto split = Drives::split(c.path, mounts);
    ASSERT_EQ(split.has_value(), c.drive) << c.path;
    if (!split) continue;
    EXPECT_EQ(split->root, c.root) << c.path;
    EXPECT_EQ(split->name, c.name) << c.path;
    EXPECT_EQ(split->rest, c.rest) << c.path;
  }
}

TEST(Drives, UsesThisMachinesMountTable) {
  Mounts::setTable(std::vector<Mount>{{.point = "/media/nobody"}});
  EXPECT_EQ(Drives::split("/media/nobody/Media/a.mov")->root, "/media/nobody");
  Mounts::setTable(std::nullopt);
}

}  // namespace
}  // namespace vantrel
