#include <gtest/gtest.h>
#include <unistd.h>

#include "core/files/CanonicalPath.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

TEST(ScanReal, CanonicalForms) {
  testing::TempDir dir;
  dir.write("Jobs/Ad/cut.aep", "A");
  dir.write("Cafe\xCC\x81/a.mov", "A");  // NFD on disk
  ASSERT_EQ(::symlink((dir / "Jobs").c_str(), (dir / "Link").c_str()), 0);
  ASSERT_EQ(::symlink("Jobs/Ad", (dir / "Relative").c_str()), 0);

  struct Case {
    std::string path;
    std::string real;
  };
  const Case cases[] = {
      // Through a symbolic link to a folder, absolute or relative.
      {dir / "Link/Ad/cut.aep", dir / "Jobs/Ad/cut.aep"},
      {dir / "Relative/cut.aep", dir / "Jobs/Ad/cut.aep"},
      {dir / "Link/Ad", dir / "Jobs/Ad"},
      // "." and ".." and doubled slashes go.
      {dir / "Jobs/./Ad/../Ad//cut.aep", dir / "Jobs/Ad/cut.aep"},
      // A missing tail of two components stays as written below the canonical folder.
      {dir / "Link/Ad/New/cut 2.aep", dir / "Jobs/Ad/New/cut 2.aep"},
      {dir / "Link/Ad/New/Deeper/", dir / "Jobs/Ad/New/Deeper"},
      // The disk's own spelling of a name asked in the other normal form.
      {dir / "Caf\xC3\xA9/a.mov", dir / "Cafe\xCC\x81/a.mov"},
      // A missing top-level item, and the root.
      {"/nothing", "/nothing"},
      {"/nothing/below", "/nothing/below"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalPath(c.path), c.real) << c.path;
}

TEST(ScanReal, TwoPathsToOneFileAgree) {
  testing::TempDir dir;
  dir.write("a/b/c.psd", "C");
  ASSERT_EQ(::symlink((dir / "a/b").c_str(), (dir / "shortcut").c_str()), 0);
  EXPECT_EQ(canonicalPath(dir / "shortcut/c.psd"), canonicalPath(dir / "a/../a/b/c.psd"));
}

}  // namespace
}  // namespace vantrel
