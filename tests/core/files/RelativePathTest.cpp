/*
 * Checks how relativePath describes a file as seen from a project: the steps up from the project's
 * folder to the nearest shared one, then the parts from there down to the file. A table covers
 * ordinary paths, and a second test does the same under mounted Linux drives. Paths on different
 * drives have no relative location.
 */
#include <gtest/gtest.h>

#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "tests/support/Environment.h"

namespace vantrel {
namespace {

TEST(RelativePath, Examples) {
  struct Case {
    const char* project;
    const char* file;
    bool found;
    int up;
    std::vector<std::string> parts;
  };
  // In the first row both folders share /Users/me/Ad, so it is one step up from Edit and then
  // Footage/a.mov. Dot parts are resolved before comparing, and me and Me are different folders.
  // Sharing /Volumes is not enough, because A and B are separate drives.
  const Case cases[] = {
      {"/Users/me/Ad/Edit/cut.prproj", "/Users/me/Ad/Footage/a.mov", true, 1, {"Footage", "a.mov"}},
      {"/Users/me/Ad/cut.prproj", "/Users/me/Ad/a.mov", true, 0, {"a.mov"}},
      {"/Users/me/Ad/Edit/cut.prproj", "/Users/me/Ad/a.mov", true, 1, {"a.mov"}},
      {"/Users/me/cut.prproj", "/Users/you/a.mov", true, 1, {"you", "a.mov"}},
      {"/Volumes/A/cut.prproj", "/Volumes/B/a.mov", false, 0, {}},
      {"/Volumes/A/x/cut.prproj", "/Volumes/A/y/a.mov", true, 1, {"y", "a.mov"}},
      {"/Users/me/cut.prproj", "/Volumes/A/a.mov", false, 0, {}},
      {"/Users/me/Ad/./Edit/../cut.prproj", "/Users/me/Ad/x/../a.mov", true, 0, {"a.mov"}},
      // The file's own name never counts as shared.
      {"/a/b/cut.prproj", "/a/b", true, 1, {"b"}},
      {"/Users/me/cut.prproj", "/Users/Me/a.mov", true, 1, {"Me", "a.mov"}},
  };
  for (const auto& c : cases) {
    const auto location = relativePath(c.project, c.file);
    // A fatal check, since the fields below can't be read without a location.
    ASSERT_EQ(location.has_value(), c.found) << c.project << " → " << c.file;
    if (!location) continue;
    EXPECT_EQ(location->up, c.up) << c.project << " → " << c.file;
    EXPECT_EQ(location->parts, c.parts) << c.project << " → " << c.file;
    EXPECT_EQ(location->tail, static_cast<int>(c.parts.size()));
  }
}

// Under every Linux drive root, with the drives A and B mounted there, a relative
// location stays on its drive.
TEST(RelativePath, NeverFromOneLinuxDriveToAnother) {
  // The named object keeps the mounts in place until the test ends.
  const testing::ScopedMounts drives(testing::drivesAAndB());
  for (const auto& root : testing::linuxDriveRoots()) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(relativePath(root + "A/cut.aep", root + "B/x.mov"));
    EXPECT_FALSE(relativePath(root + "A/Job/cut.aep", root + "B/Job/x.mov"));
    EXPECT_FALSE(relativePath("/home/ann/cut.aep", root + "B/x.mov"));
    EXPECT_FALSE(relativePath(root + "A/cut.aep", "/home/ann/x.mov"));
    // A project above the drives, in their mount root, is on none of them.
    EXPECT_FALSE(relativePath(root + "cut.aep", root + "B/x.mov"));

    const auto same = relativePath(root + "A/Job/Edit/cut.aep", root + "A/Job/Footage/x.mov");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->up, 1);
    EXPECT_EQ(same->parts, (std::vector<std::string>{"Footage", "x.mov"}));
    // Sharing only the drive's top folder is enough.
    const auto top = relativePath(root + "A/cut.aep", root + "A/x.mov");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->up, 0);
    EXPECT_EQ(top->tail, 1);
  }
}

}  // namespace
}  // namespace vantrel
