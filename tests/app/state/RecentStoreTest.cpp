/*
 * Checks that a list of reports written to a JSON file reads back exactly, and that a file that
 * can't be used is not lost. read() gives nothing for a missing or broken file, while load() also
 * says what it found; write() takes that finding and acts on it, so a caller loads first and
 * passes the result on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/state/RecentStore.h"
#include "core/check/Result.h"
#include "core/files/ReadError.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::TempDir;

// The root is part of each path, so results for different roots don't compare equal and a mix-up
// between reports shows.
Scan::Result resultOf(const std::string& root) {
  Scan::Result result{.root = root};
  result.projects = {root + "/Edit.prproj"};
  result.links = {Scan::Found{.project = root + "/Edit.prproj",
                              .link = testing::media(root + "/Footage/a.mov"),
                              .standing = Standing::missing}};
  result.unread = {{root + "/Old.aep", "This project is damaged."}};
  return result;
}

TEST(RecentStoreTest, ReportsReadBackInOrderWithTheirDatesExactly) {
  TempDir disk;
  const std::string file = disk / "recent.json";
  // Values that a shortened decimal form would change: long fractions, the next double after
  // 7.3e8, a negative date and a very small one.
  const Date dates[] = {0.1 + 0.2 + 756'000'000.0, std::nextafter(7.3e8, 8e8), -1.5e9 + 1.0 / 3.0, 1e-300};
  std::vector<Report> reports;
  for (int n = 0; n < 4; ++n) {
    Report report(resultOf("/Jobs/Folder " + std::to_string(n)));
    report.checked = dates[n];
    reports.push_back(report);
  }
  // A report without a scan (the screenshots' canned one) is not kept.
  reports.insert(reports.begin() + 1, Report("Canned", "", 0, {}, {}, false));
  RecentStore::write(file, reports, stores::Found::nothing);

  const auto read = RecentStore::read(file);
  ASSERT_TRUE(read);
  // Five reports were passed in; the canned one without a scan is gone.
  ASSERT_EQ(read->size(), 4u);
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ((*read)[n].root, "/Jobs/Folder " + std::to_string(n));
    EXPECT_EQ((*read)[n].checked, dates[n]) << n;  // exactly, not nearly
    EXPECT_EQ(*(*read)[n].scan, resultOf((*read)[n].root));
    EXPECT_EQ((*read)[n].files(Report::Standing::missing), 1);
  }
}

TEST(RecentStoreTest, AFileThatIsMissingOrDoesNotDecodeReadsAsNothing) {
  TempDir disk;
  EXPECT_FALSE(RecentStore::read(disk / "recent.json"));

  const std::string good = R"({"checked":1.5,"scan":{"root":"/a","projects":[],"autoSaves":0,"nested":0,)"
                           R"("outputs":0,"links":[],"unread":{},"onlineOnly":[]}})";
  // The offsets fit the good record: its date starts at 11, right after the key and colon, and the
  // links part is 11 characters long. Where a sound record stands beside a broken one, the whole
  // list still reads as nothing.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "recent"},
      {"an object", "{}"},
      {"an element that is no object", "[" + good + ",1]"},
      {"no date", R"([{"scan":{}}])"},
      {"a date as text", "[" + std::string(good).replace(11, 3, "\"1.5\"") + "]"},
      {"a scan without its links",
       "[" + good + "," + std::string(good).replace(good.find(R"("links":[],)"), 11, "") + "]"},
  };
  // The unspoiled record must read, or the failures below would prove nothing.
  ASSERT_TRUE(RecentStore::read(disk.write("good.json", "[" + good + "]")));
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(RecentStore::read(disk.write("recent.json", text))) << what;
  }
}

TEST(RecentStoreTest, AListCutShortReadsAsUndecodable) {
  TempDir disk;
  const std::string file = disk / "recent.json";
  RecentStore::write(file, {Report(resultOf("/Jobs/A")), Report(resultOf("/Jobs/B"))}, stores::Found::nothing);
  const std::string whole = testing::readText(file);
  ASSERT_EQ(RecentStore::load(file).reports.size(), 2u);
  // From one character left to one character lost.
  for (const std::size_t cut : {std::size_t{1}, whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
    disk.write("recent.json", whole.substr(0, cut));
    const auto stored = RecentStore::load(file);
    EXPECT_EQ(stored.found, stores::Found::undecodable) << cut;
    EXPECT_TRUE(stored.reports.empty()) << cut;
  }
}

TEST(RecentStoreTest, PathsThatAreNotUtf8ComeBackByteForByte) {
  TempDir disk;
  const std::string file = disk / "recent.json";
  std::vector<Report> reports;
  // The first three hold bytes that aren't UTF-8: E9 without its continuation, FF, and a lone 80.
  // The last is valid, U+EF80 from the private use area, and must come back as itself and not as
  // an escaped byte.
  for (const char* root : {"/Jobs/Caf\xE9", "/Jobs/\xFF", "/Jobs/a\x80-b", "/Jobs/\xEE\xBE\x80"}) {
    reports.emplace_back(resultOf(root));
  }
  RecentStore::write(file, reports, stores::Found::nothing);
  const std::string text = testing::readText(file);
  EXPECT_TRUE(text::isValidUtf8(text));
  EXPECT_NO_THROW(json::parse(text));  // as a reader without the escapes sees it
  const auto read = RecentStore::read(file);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), reports.size());
  for (std::size_t n = 0; n < reports.size(); ++n) EXPECT_EQ(*(*read)[n].scan, *reports[n].scan) << n;
}

TEST(RecentStoreTest, AListThatCannotBeUsedIsNeverWrittenOver) {
  TempDir disk;
  const std::string file = disk / "recent.json";
  const std::vector<Report> reports{Report(resultOf("/Jobs/Spring"))};
  disk.write("recent.json", "[{\"checked\":1,\"scan\":{\"root\":\"/Jobs/\xE9");
  const auto damaged = RecentStore::load(file);
  EXPECT_EQ(damaged.found, stores::Found::undecodable);
  // Passing on the undecodable finding makes write() move the old file aside under a new name
  // before the list takes its place.
  RecentStore::write(file, reports, damaged.found);
  std::vector<std::string> aside;
  for (const auto& name : testing::namesIn(disk.path())) {
    if (name.starts_with("recent.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readText(disk / aside[0]), "[{\"checked\":1,\"scan\":{\"root\":\"/Jobs/\xE9");
  EXPECT_EQ(RecentStore::load(file).found, stores::Found::read);

  std::filesystem::remove(file);
  // A folder under the file's name can't be read as a file, which gives unreadable; for that
  // finding write() throws and leaves what is there.
  disk.folder("recent.json/kept");
  const auto unreadable = RecentStore::load(file);
  EXPECT_EQ(unreadable.found, stores::Found::unreadable);
  EXPECT_THROW(RecentStore::write(file, reports, unreadable.found), ReadError);
  EXPECT_TRUE(std::filesystem::is_directory(disk / "recent.json/kept"));
}

}  // namespace
}  // namespace vantrel
