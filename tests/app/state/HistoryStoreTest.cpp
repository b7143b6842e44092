/*
 * Records checks of folders in a history file inside a temporary data folder and reads them back.
 * Each recording compares the report's missing files with those of the folder's previous check and
 * stores what is new and what is gone. The later tests damage the file, lock it or use paths that
 * are not UTF-8, to show that one bad entry or an unreadable file does not cost other folders
 * their history.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/state/HistoryStore.h"
#include "core/check/Result.h"
#include "tests/support/Child.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::TempDir;

// Each missing path becomes a missing link of one project. The check time is set by hand so that
// the order and the stored times can be predicted.
Report reportOf(const std::string& root, Date checked, std::vector<std::string> missing = {}) {
  Scan::Result result{.root = root};
  result.projects = {root + "/Edit.prproj"};
  for (const auto& path : missing) {
    result.links.push_back(
        Scan::Found{.project = root + "/Edit.prproj", .link = testing::media(path), .standing = Standing::missing});
  }
  Report report(result);
  report.checked = checked;
  return report;
}

TEST(HistoryStoreTest, EachCheckOfAFolderIsAddedNewestFirst) {
  TempDir data;
  EXPECT_TRUE(pastChecks("/Jobs/Spring", data.path()).empty());
  recordHistory(reportOf("/Jobs/Spring", 100.25, {"/Footage/a.mov", "/Footage/b.mov"}), data.path());
  recordHistory(reportOf("/Jobs/Autumn", 150.5), data.path());
  recordHistory(reportOf("/Jobs/Spring", 200.75, {"/Footage/b.mov", "/Footage/c.mov"}), data.path());

  // The first check misses a and b, the second b and c. So c is new, a is gone, and b appears in
  // neither list but still counts towards the 2 missing. The check of Autumn in between must not
  // affect the comparison.
  const auto spring = pastChecks("/Jobs/Spring", data.path());
  ASSERT_EQ(spring.size(), 2u);
  EXPECT_EQ(spring[0].at, 200.75);
  EXPECT_EQ(spring[0].missing, 2);
  EXPECT_EQ(spring[0].new_, std::vector<std::string>{"/Footage/c.mov"});
  EXPECT_EQ(spring[0].gone, std::vector<std::string>{"/Footage/a.mov"});
  EXPECT_EQ(spring[1].at, 100.25);
  ASSERT_EQ(pastChecks("/Jobs/Autumn", data.path()).size(), 1u);
  EXPECT_TRUE(pastChecks("/Jobs/Winter", data.path()).empty());
}

TEST(HistoryStoreTest, TheSixtyFirstCheckDropsTheOldest) {
  TempDir data;
  // Times 1 to 61 are recorded and 60 are kept, so the list runs from 61 at the front to 2 at the
  // back.
  for (int n = 1; n <= 61; ++n) recordHistory(reportOf("/Jobs/Spring", n), data.path());
  const auto checks = pastChecks("/Jobs/Spring", data.path());
  ASSERT_EQ(checks.size(), 60u);
  EXPECT_EQ(checks.front().at, 61);
  EXPECT_EQ(checks.back().at, 2);
}

TEST(HistoryStoreTest, ACorruptFileReadsEmptyAndTheNextCheckStartsItAfresh) {
  TempDir data;
  recordHistory(reportOf("/Jobs/Autumn", 1), data.path());
  // JSON cut off in the middle. Reading it yields no checks, and the next recording sets it aside
  // under a new name before writing a fresh file.
  data.write("history.json", "{\"/Jobs/Autumn\": {\"checks\": [");
  EXPECT_TRUE(pastChecks("/Jobs/Autumn", data.path()).empty());
  recordHistory(reportOf("/Jobs/Spring", 2), data.path());
  EXPECT_EQ(pastChecks("/Jobs/Spring", data.path()).size(), 1u);
  EXPECT_TRUE(pastChecks("/Jobs/Autumn", data.path()).empty());
  // The file that did not decode is kept beside the new one, for every other folder's sake.
  std::vector<std::string> aside;
  for (const auto& name : testing::namesIn(data.path())) {
    if (name.starts_with("history.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readText(data / aside[0]), "{\"/Jobs/Autumn\": {\"checks\": [");
}

TEST(HistoryStoreTest, FoldersThatAreNotUtf8KeepTheirHistory) {
  TempDir data;
  // The byte E9 alone is not valid UTF-8, while EF BF BD is the encoding of the replacement
  // character. If bad bytes were replaced on storing, both folders would share one entry; kept
  // apart, they have three checks and one.
  const std::string latin = "/Jobs/Caf\xE9";
  recordHistory(reportOf(latin, 1), data.path());
  recordHistory(reportOf(latin, 2, {latin + "/a\xFF.mov"}), data.path());
  recordHistory(reportOf("/Jobs/Caf\xEF\xBF\xBD", 3), data.path());  // what a bad byte used to become
  recordHistory(reportOf(latin, 4), data.path());
  const auto checks = pastChecks(latin, data.path());
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[1].new_, std::vector<std::string>{latin + "/a\xFF.mov"});
  // The path with the bad byte must also match itself after being stored, or the last check would
  // not report it as gone.
  EXPECT_EQ(checks[0].gone, std::vector<std::string>{latin + "/a\xFF.mov"});
  EXPECT_EQ(pastChecks("/Jobs/Caf\xEF\xBF\xBD", data.path()).size(), 1u);
}

TEST(HistoryStoreTest, AFolderWhoseEntryDoesNotDecodeCostsOnlyItself) {
  TempDir data;
  // Autumn has a number where a list belongs, while Winter is well formed. Writing Spring's check
  // rewrites the file, and Winter's entry has to survive that.
  data.write("history.json", R"({"/Jobs/Autumn": {"checks": 3}, )"
                             R"("/Jobs/Winter": {"checks": [], "missing": {}}})");
  recordHistory(reportOf("/Jobs/Spring", 2), data.path());
  EXPECT_EQ(pastChecks("/Jobs/Spring", data.path()).size(), 1u);
  const std::string text = testing::readText(data / "history.json");
  EXPECT_NE(text.find("/Jobs/Winter"), std::string::npos);
}

TEST(HistoryStoreTest, AFileThatIsThereButCannotBeReadIsLeftAlone) {
  testing::FolderBuilder data;
  const std::string store = data.file("Vantrel/history.json", R"({"/Jobs/Autumn":{"checks":[],"missing":{}}})");
  data.openToAll();
  // Mode 0600 keeps other users from reading the file, while 0777 on the folder lets them replace
  // it by a rename. A store that took "unreadable" for "empty" would therefore overwrite the
  // history.
  data.mode("Vantrel", 0777).mode("Vantrel/history.json", 0600);
  // As another user, the file cannot be read, but the folder would let it be replaced.
  EXPECT_EQ(testing::runAsNobody([&] {
              recordHistory(reportOf("/Jobs/Spring", 2), data / "Vantrel");
              return pastChecks("/Jobs/Spring", data / "Vantrel").empty() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(testing::readText(store), R"({"/Jobs/Autumn":{"checks":[],"missing":{}}})");
}

}  // namespace
}  // namespace vantrel
