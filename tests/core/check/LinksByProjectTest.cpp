#include <gtest/gtest.h>

#include "core/check/LinksByProject.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using testing::found;

std::vector<std::string> groupPaths(const LinksByProject& groups, const std::string& key) {
  std::vector<std::string> out;
  for (const Scan::Found* link : groups.at(key)) out.push_back(link->link.path);
  return out;
}

// A project's links mostly follow each other, but a project met again later joins its
// first group, in the check's order; every group points into the check's own links.
TEST(LinksByProject, GroupsInTheChecksOrderAndPointsIntoIt) {
  const std::vector<Scan::Found> links = {
      found("/Shoot/A.aep", "/m/1.mov", Standing::inside, "/m/1.mov"),
      found("/Shoot/A.aep", "/m/2.mov", Standing::inside, "/m/2.mov"),
      found("/Shoot/B.prproj", "/m/3.mov", Standing::missing),
      found("/Shoot/A.aep", "/m/4.mov", Standing::inside, "/m/4.mov"),
  };
  const LinksByProject groups = linksByProject(links);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groupPaths(groups, "/Shoot/A.aep"), (std::vector<std::string>{"/m/1.mov", "/m/2.mov", "/m/4.mov"}));
  EXPECT_EQ(groupPaths(groups, "/Shoot/B.prproj"), std::vector<std::string>{"/m/3.mov"});
  EXPECT_EQ(groups.at("/Shoot/B.prproj").front(), &links[2]);
  EXPECT_TRUE(linksByProject({}).empty());
}

// Keyed by another text of the project (its real path), two spellings of one project
// share a group, and the key is asked once per run of links.
TEST(LinksByProject, GroupsByTheKeyGiven) {
  const std::vector<Scan::Found> links = {
      found("/Shoot/A.aep", "/m/1.mov", Standing::inside, "/m/1.mov"),
      found("/Shoot/A.aep", "/m/2.mov", Standing::inside, "/m/2.mov"),
      found("/shoot/a.aep", "/m/3.mov", Standing::inside, "/m/3.mov"),
      found("/Shoot/B.aep", "/m/4.mov", Standing::inside, "/m/4.mov"),
  };
  int asked = 0;
  const LinksByProject groups = linksByProject(links, [&asked](const std::string& project) {
    ++asked;
    std::string key = project;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
  });
  EXPECT_EQ(asked, 3);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groupPaths(groups, "/shoot/a.aep"), (std::vector<std::string>{"/m/1.mov", "/m/2.mov", "/m/3.mov"}));
  EXPECT_EQ(groupPaths(groups, "/shoot/b.aep"), std::vector<std::string>{"/m/4.mov"});
}

}  // namespace
}  // namespace vantrel
