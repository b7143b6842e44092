/*
 * Checks the wording of the History page: the headline, the line below it, the text of each row
 * and which row is open. The functions tested take the stored checks newest first, along with the
 * current time or the folder's name where needed, and return text, so no window or stored file is
 * involved. Dates are seconds since 1970, built from New York wall-clock time where the calendar
 * day matters and given as small plain numbers where only the order does.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <string>
#include <vector>

#include "app/state/HistoryPage.h"
#include "core/platform/Dates.h"

// The History page's words over stored checks (the tests' time zone is New York).
namespace vantrel {
namespace {

using historyPage::Checks;

Date historyDate(int year, int month, int day, int hour, int minute = 0) {
  const QDateTime local(QDate(year, month, day), QTime(hour, minute), QTimeZone("America/New_York"));
  return dateFromUnix(static_cast<double>(local.toSecsSinceEpoch()));
}

std::vector<std::string> pathsOf(int count, const std::string& stem) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(stem + std::to_string(i) + ".mov");
  return paths;
}

// The missing count equals the number of newly missing paths, and the path lists are filled with
// numbered names: pageCheck(at, 1) has one new path, "/Volumes/A/new 0.mov".
History::Check pageCheck(Date at, int fresh = 0, int gone = 0) {
  return History::Check{
      .at = at, .files = 40, .missing = fresh, .new_ = pathsOf(fresh, "/Volumes/A/new "), .gone = pathsOf(gone, "/B/")};
}

TEST(HistoryPageTest, HeadlineFromTheStoredChecks) {
  const Date now = historyDate(2026, 3, 10, 15);
  // Days are counted by calendar date, not by 24-hour spans. Seen from March 10 at 3 PM, a check
  // at 11:59 PM on March 9 is "yesterday" after 15 hours, and one at 11 PM on March 8 is "2 days
  // ago" after only 40.
  const struct Case {
    const char* what;
    Checks past;
    const char* headline;
  } cases[] = {
      {"none", {}, "Not checked yet."},
      {"one", {pageCheck(historyDate(2026, 3, 1, 9), 4)}, "Checked once."},
      {"same day, nothing new",
       {pageCheck(historyDate(2026, 3, 10, 14)), pageCheck(historyDate(2026, 3, 10, 0, 5), 2)},
       "Nothing new missing since the last check."},
      {"same day, one new",
       {pageCheck(historyDate(2026, 3, 10, 14), 1), pageCheck(historyDate(2026, 3, 10, 9))},
       "1 new missing file since the last check."},
      {"yesterday, grouped count",
       {pageCheck(historyDate(2026, 3, 10, 14), 1200), pageCheck(historyDate(2026, 3, 9, 23, 59))},
       "1,200 new missing files since yesterday."},
      // Daylight saving time began on March 8: still calendar days.
      {"two calendar days back",
       {pageCheck(historyDate(2026, 3, 10, 1), 3), pageCheck(historyDate(2026, 3, 8, 23)),
        pageCheck(historyDate(2026, 1, 1, 9))},
       "3 new missing files since 2 days ago."},
      // Only the newest check's new files and the second newest's date count.
      {"older changes do not count",
       {pageCheck(historyDate(2026, 3, 10, 8), 0, 5), pageCheck(historyDate(2026, 3, 5, 8), 9)},
       "Nothing new missing since 5 days ago."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(historyPage::headline(c.past, now).toStdString(), c.headline);
  }
}

TEST(HistoryPageTest, DetailAndChangeTexts) {
  // The introductory sentence stays as long as no check holds a change, which includes an empty
  // list.
  const Checks unchanged = {pageCheck(3000), pageCheck(2000), pageCheck(1000)};
  EXPECT_EQ(historyPage::detail(unchanged, "Spring").toStdString(),
            "Each check of Spring is listed here, with what changed since the one before.");
  EXPECT_EQ(historyPage::detail({}, "Spring").toStdString(),
            "Each check of Spring is listed here, with what changed since the one before.");
  // Changes anywhere in the list, the oldest check's included.
  EXPECT_EQ(historyPage::detail({pageCheck(2000), pageCheck(1000, 0, 1)}, "Spring").toStdString(),
            "Open a check to see what changed.");

  // The row texts write 1200 without a separator, unlike the headline's 1,200. The last entry has
  // changes of its own, 7 and 3, but as the oldest it has no earlier check to be compared with, so
  // they are not described.
  const Checks past = {pageCheck(5000, 2, 1), pageCheck(4000, 1200), pageCheck(3000, 0, 1), pageCheck(2000),
                       pageCheck(1000, 7, 3)};
  const char* expected[] = {
      "2 newly missing, 1 off the list: found, relinked or no longer used",
      "1200 newly missing",
      "1 off the list: found, relinked or no longer used",
      "Nothing changed",
      "First check kept",  // the oldest kept check, whatever it changed
  };
  for (std::size_t i = 0; i < past.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(historyPage::changeText(past[i], past).toStdString(), expected[i]);
  }
  EXPECT_TRUE(historyPage::hasChanges(past[0]));
  EXPECT_TRUE(historyPage::hasChanges(past[2]));
  EXPECT_FALSE(historyPage::hasChanges(past[3]));
}

TEST(HistoryPageTest, AtMostOneCheckIsOpen) {
  // The function keeps no state: it gets the open row's date and the clicked one and returns which
  // is open next, so the result has to be stored back each time.
  std::optional<Date> open;
  open = historyPage::clicked(open, 200);
  EXPECT_EQ(open, 200);
  open = historyPage::clicked(open, 100);  // another row: the first closes
  EXPECT_EQ(open, 100);
  open = historyPage::clicked(open, 100);  // the open row: closed
  EXPECT_EQ(open, std::nullopt);
}

TEST(HistoryPageTest, RowDatesInTheLocale) {
  EXPECT_EQ(historyPage::when(historyDate(2026, 3, 9, 16, 5)).toStdString(), "Mar 9, 2026, 4:05 PM");
  // A stored date far off still gives words.
  EXPECT_FALSE(historyPage::when(1e300).isEmpty());
}

}  // namespace
}  // namespace vantrel
