/*
 * Checks by table which paths ProjectFile::isCollectedCopy counts as part of a collect of the
 * given root, which rests on a folder below the root that carries the root's own name.
 */
#include <gtest/gtest.h>

#include "core/formats/ProjectFile.h"

namespace vantrel {
namespace {

TEST(CopyNames, IsCollectedCopy) {
  struct Case {
    const char* path;
    const char* root;
    bool copy;
  };
  // Directly inside Shoot_collected, Edit.PRPROJ counts whatever its letter case, but notes.psd
  // does not; one folder further down, a.mov counts too. The collect folder may lie deeper than
  // the root's first level, as under A.
  const Case cases[] = {
      {"/Work/Shoot/Shoot_collected/Edit_collected.aep", "/Work/Shoot", true},
      {"/Work/Shoot/Shoot_collected 2/Sub/Edit_collected.prproj", "/Work/Shoot", true},
      {"/Work/Shoot/Shoot_collected/Edit.PRPROJ", "/Work/Shoot", true},
      {"/Work/Shoot/Shoot_collected/(Footage)/a.mov", "/Work/Shoot", true},
      {"/Work/Shoot/Shoot_collected/notes.psd", "/Work/Shoot", false},
      {"/Work/Shoot/Shoot_collected.aep", "/Work/Shoot", false},  // a file, not a folder
      {"/Work/Shoot/Edit.aep", "/Work/Shoot", false},
      {"/Work/Shoot/Other_collected/Sub/a.aep", "/Work/Shoot", false},  // another folder's collect
      {"/Work/Shoot/Shoot_collectedX/Sub/a.aep", "/Work/Shoot", false},
      {"/Work/Shoot/Shoot_relinked/Sub/a.aep", "/Work/Shoot", false},  // not a collect
      {"/Work/Shoot/Shoot/Sub/a.aep", "/Work/Shoot", false},
      {"/Work/ Shoot /Shoot_collected/Sub/a.mov", "/Work/ Shoot ", true},  // the name trimmed
      {"/Work/Shoot/A/Shoot_collected_relinked 3/B/a.mov", "/Work/Shoot", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectFile::isCollectedCopy(c.path, c.root), c.copy) << c.path;
}

}  // namespace
}  // namespace vantrel
