#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/state/Export.h"
#include "app/state/RecentStore.h"
#include "app/state/Wording.h"
#include "core/platform/Dates.h"
#include "core/platform/Json.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::TempDir;

const std::string kData = std::string(VANTREL_TESTS_DIR) + "/app/state/data/export/";

// 2025-03-08 04:30:09 UTC: 11:30 PM on March 7 in New York, where the tests run.
const Date kLateEvening = dateFromUnix(1741408209.0);

Report fixture(const std::string& name) {
  Report report(Scan::Result::fromJson(json::parse(testing::readText(kData + name))));
  report.checked = kLateEvening;
  return report;
}

// Three projects of "Spring/Summer & Co": one missing file used by all three, paths that
// a spreadsheet would read as formulas, quotes, ampersands and angle brackets, an
// unread project.
Report spring() {
  Report report = fixture("spring-scan.json");
  report.name = "Spring/Summer & Co";
  return report;
}

std::string text(const QByteArray& bytes) { return bytes.toStdString(); }

// The stored file; with VANTREL_WRITE_GOLDEN set, writes `actual` there first.
std::string golden(const std::string& name, const std::string& actual) {
  if (std::getenv("VANTREL_WRITE_GOLDEN") != nullptr) std::ofstream(kData + name, std::ios::binary) << actual;
  return testing::readText(kData + name);
}

TEST(Export, FilesMatchTheirGoldenCopies) {
  const Report report = spring();
  for (const auto format : exports::all) {
    const std::string name = "spring." + exports::extension(format).toStdString();
    SCOPED_TRACE(name);
    const std::string actual = text(exports::data(format, report));
    EXPECT_EQ(actual, golden(name, actual));
  }
}

TEST(Export, SpreadsheetCellsAreGuardedAndQuoted) {
  const std::string csv = text(exports::data(Export::csv, spring()));
  ASSERT_GE(csv.size(), 3u);
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  const std::string header = "\"Standing\",\"File\",\"Used by\"\r\n";
  EXPECT_EQ(csv.substr(3, header.size()), header);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  // Every line ends in CR LF: no bare line feed.
  for (std::size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1)) {
    EXPECT_EQ(csv[at - 1], '\r');
  }
  EXPECT_NE(csv.find("\"Missing\",\"'-take \"\"2\"\".wav\",\"/Users/ann/Spring/Edit.prproj\"\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\"'=SUM(A1).mov\""), std::string::npos);
  EXPECT_NE(csv.find(",\"/Volumes/Media/Stock/@sky.mov\","), std::string::npos) << "only a first character is guarded";
  // A file used by three projects gives three rows.
  std::size_t rows = 0;
  for (std::size_t at = csv.find("Tom & Jerry"); at != std::string::npos; at = csv.find("Tom & Jerry", at + 1)) ++rows;
  EXPECT_EQ(rows, 3u);
  EXPECT_NE(csv.find("\"/Users/ann/Spring/Promo \"\"Cut\"\".prproj\""), std::string::npos);
}

TEST(Export, PageEscapesOnceAndKeepsApostrophes) {
  const std::string page = text(exports::data(Export::html, spring()));
  EXPECT_NE(page.find("<title>Vantrel \xC2\xB7 Spring/Summer &amp; Co</title>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"top\">Spring/Summer &amp; Co \xC2\xB7 checked March 7, 2025 at 11:30"),
            std::string::npos);
  EXPECT_NE(page.find("<b>Tom &amp; Jerry &lt;b&gt;.mov</b>"), std::string::npos);
  EXPECT_EQ(page.find("&amp;amp;"), std::string::npos);
  EXPECT_NE(page.find("Used by Main.aep, Edit.prproj, Promo &quot;Cut&quot;.prproj"), std::string::npos);
  EXPECT_NE(page.find("<details open><summary>Missing<i>3</i>"), std::string::npos);
  EXPECT_NE(page.find("<details><summary>In other folders<i>1</i>"), std::string::npos);
  EXPECT_NE(
      page.find(
          "<p class=\"not\">Not checked: 1 project that wouldn't open, links from other folders.</p></main></html>"),
      std::string::npos)
      << page.substr(page.size() - 200);
}

TEST(Export, DataForOtherToolsHasSortedKeysAndAnInternetDate) {
  const std::string data = text(exports::data(Export::json, spring()));
  EXPECT_NE(data.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(data.find("\\/"), std::string::npos);
  const auto parsed = json::parse(data);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"checked", "files", "folder", "notChecked", "projects", "summary"}));
  EXPECT_LT(data.find("\"checked\""), data.find("\"files\""));
  EXPECT_LT(data.find("\"path\""), data.find("\"standing\""));
  EXPECT_EQ(parsed["checked"], "2025-03-08T04:30:09Z");
  EXPECT_EQ(parsed["folder"], "/Users/ann/Spring");
  EXPECT_EQ(parsed["projects"], 3);
  EXPECT_EQ(parsed["files"][0]["standing"], "Missing");
}

TEST(Export, EmptyReport) {
  const Report report = fixture("empty-scan.json");
  ASSERT_TRUE(notCheckedLines(report).isEmpty());
  EXPECT_EQ(text(exports::data(Export::csv, report)), "\xEF\xBB\xBF\"Standing\",\"File\",\"Used by\"\r\n");
  const auto data = json::parse(text(exports::data(Export::json, report)));
  EXPECT_EQ(data["files"], json::Json::array());
  EXPECT_EQ(data["notChecked"], json::Json::array());
  const std::string page = text(exports::data(Export::html, report));
  EXPECT_EQ(page.find("<details"), std::string::npos);
  const std::string end = "<h1>No projects here.</h1><p>0 linked files in 0 projects.</p>\n\n</main></html>";
  ASSERT_GE(page.size(), end.size());
  EXPECT_EQ(page.substr(page.size() - end.size()), end);
  // A canned report has no scan at all: the same empty lists.
  const Report canned("Canned", "", 0, {}, {}, true);
  EXPECT_EQ(json::parse(text(exports::data(Export::json, canned)))["files"], json::Json::array());
}

TEST(Export, ProposedNameUsesTheDateInUtc) {
  struct Case {
    const char* name;
    double unix;
    Export format;
    const char* expected;
  };
  const Case cases[] = {
      {"Spring Spot", 1741356309.0, Export::csv, "Vantrel, Spring Spot, 2025-03-07.csv"},
      // 11:30 PM in New York is already the next day in UTC.
      {"A/B", 1741408209.0, Export::html, "Vantrel, A-B, 2025-03-08.html"},
      {"x", 1741391999.9, Export::json, "Vantrel, x, 2025-03-07.json"},
      {"x", 1741392000.0, Export::json, "Vantrel, x, 2025-03-08.json"},
  };
  for (const auto& c : cases) {
    Report report(c.name, "", 0, {}, {}, true);
    report.checked = dateFromUnix(c.unix);
    EXPECT_EQ(exports::proposedName(c.format, report).toStdString(), c.expected) << c.name;
  }
  // The page itself keeps the name as it is.
  Report slashed("A/B", "", 0, {}, {}, true);
  EXPECT_NE(exports::html(slashed).indexOf(QStringLiteral("<title>Vantrel · A/B</title>")), -1);
}

// Every form of the report and its proposed name, to compare two reports' exports.
std::vector<std::string> everyExport(const Report& report) {
  std::vector<std::string> out;
  for (const auto format : exports::all) {
    out.push_back(text(exports::data(format, report)));
    out.push_back(exports::proposedName(format, report).toStdString());
  }
  return out;
}

TEST(Export, StoredDatesOutOfRangeAreHeldAtTheFarthestDate) {
  // recent.json keeps any number as a date; one beyond ±300,000 years is held there.
  struct Case {
    const char* stored;
    double held;  // seconds since 1970
  };
  const Case cases[] = {
      {"1e300", 1e13},  {"-1e300", -1e13},  {"1.7976931348623157e308", 1e13},
      {"9.3e18", 1e13}, {"-9.3e18", -1e13}, {"-1e17", -1e13},
  };
  TempDir disk;
  const std::string scan = testing::readText(kData + "empty-scan.json");
  for (const auto& c : cases) {
    const auto read = RecentStore::read(
        disk.write("recent.json", "[{\"checked\":" + std::string(c.stored) + ",\"scan\":" + scan + "}]"));
    ASSERT_TRUE(read) << c.stored;
    ASSERT_EQ(read->size(), 1u);
    Report held = read->front();
    held.checked = dateFromUnix(c.held);
    const auto exported = everyExport(read->front());
    EXPECT_EQ(exported, everyExport(held)) << c.stored;
    EXPECT_NE(json::parse(exported[4])["checked"], "") << c.stored;
  }
  // A date that is no number at all counts as the epoch.
  Report report = fixture("empty-scan.json");
  Report epoch = report;
  report.checked = std::nan("");
  epoch.checked = dateFromUnix(0);
  EXPECT_EQ(everyExport(report), everyExport(epoch));
  EXPECT_EQ(json::parse(everyExport(report)[4])["checked"], "1970-01-01T00:00:00Z");
}

TEST(Export, SaveWritesRevealsAndReportsFailures) {
  const TempDir disk;
  const Report report = spring();
  FakeDialogs dialogs;

  // Cancelled: nothing written, nothing shown.
  exports::save(Export::csv, report, dialogs);
  ASSERT_EQ(dialogs.saveAsked.size(), 1u);
  EXPECT_EQ(dialogs.saveAsked[0],
            std::make_pair(std::string("Vantrel, Spring-Summer & Co, 2025-03-08.csv"), std::string("csv")));
  EXPECT_TRUE(dialogs.revealed.empty());
  EXPECT_TRUE(dialogs.alerts.empty());

  // Saved over an earlier file, then revealed.
  const std::string target = disk.write("out.csv", "earlier");
  dialogs.saveAnswer = target;
  exports::save(Export::csv, report, dialogs);
  EXPECT_EQ(testing::readText(target), text(exports::data(Export::csv, report)));
  EXPECT_EQ(dialogs.revealed, std::vector<std::string>{target});

  // A folder that does not exist: an alert, no file, nothing revealed.
  dialogs.saveAnswer = disk / "gone/out.json";
  exports::save(Export::json, report, dialogs);
  EXPECT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.revealed.size(), 1u);

  // Text that is not UTF-8 stops the JSON encoder: an alert, and the earlier file stays.
  Report broken = report;
  broken.root = "/Users/ann/\xFF";
  const std::string json = disk.write("out.json", "earlier");
  dialogs.saveAnswer = json;
  exports::save(Export::json, broken, dialogs);
  EXPECT_EQ(dialogs.alerts.size(), 2u);
  EXPECT_EQ(testing::readText(json), "earlier");
  EXPECT_EQ(dialogs.revealed.size(), 1u);
}

}  // namespace
}  // namespace vantrel
