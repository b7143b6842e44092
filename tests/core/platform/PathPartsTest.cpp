/*
 * Checks how a path splits into folder and name, and how joinPath puts the two together again
 * without doubling the root's slash.
 */
#include <gtest/gtest.h>

#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

TEST(PathParts, FolderAndName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // A trailing slash is dropped before splitting, so "/Jobs/Ad/" gives "Ad" in "/Jobs". A path
  // without a slash has an empty folder, not ".".
  const Case cases[] = {
      {"/Jobs/Ad/cut.aep", "/Jobs/Ad", "cut.aep"},
      {"/Jobs/Ad/", "/Jobs", "Ad"},
      {"/cut.aep", "/", "cut.aep"},
      {"/", "/", ""},
      {"cut.aep", "", "cut.aep"},
      {"a/b", "a", "b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const auto parts = PathParts::of(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
  EXPECT_EQ(joinPath("/Jobs", "a"), "/Jobs/a");
  EXPECT_EQ(joinPath("/", "a"), "/a");
  EXPECT_EQ(joinPath("", "a"), "a");
}

}  // namespace
}  // namespace vantrel
