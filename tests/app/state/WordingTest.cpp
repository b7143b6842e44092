/*
 * Checks the wording functions by feeding them reports built in memory and comparing the whole
 * text that comes back. The helpers turn short lists of standings and counts into a Report, so a
 * table row shows just the facts that decide its sentence. The headline, the second line and the
 * list of unread things are separate functions over the same Report, and each has its own table.
 * The day counts are checked apart from reports, with dates made from local wall-clock times, and
 * they need a time zone that has daylight saving time.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "app/state/Wording.h"
#include "core/check/Result.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using Standing = Report::Standing;

// One place of a test report in short form. `copies` says for how many of the `files` a file with
// the same name was found, so it stays at or below `files` in the tables. `service` marks a cloud
// drive, which changes how a drive that is off is counted.
struct Files {
  Standing standing;
  std::int64_t files;
  std::int64_t copies = 0;
  bool service = false;
};

// `unread` decides whether the aside counts as something the check could not read. With false it
// neither weakens the headline nor appears among the unread lines, as the "Online-only files"
// cases show.
Report::Aside aside(std::string name, std::int64_t count, bool unread = true) {
  return Report::Aside{.name = std::move(name), .why = "", .count = count, .unread = unread};
}

// A report of the folder "Spring" with one place per entry of `files`.
Report reportWith(std::int64_t projects, const std::vector<Files>& files, std::vector<Report::Aside> asides = {},
                  bool inboundChecked = true) {
  std::vector<Report::Place> places;
  for (const auto& entry : files) {
    // The number of places so far makes the path unique: the first entry becomes "/Place 0", the
    // second "/Place 1". Two entries with the same standing therefore stay two places.
    const std::string path = "/Place " + std::to_string(places.size());
    Report::Place place(entry.standing, path, path, {}, entry.files, entry.copies, "");
    place.service = entry.service;
    places.push_back(place);
  }
  return Report("Spring", "Jobs", projects, std::move(places), std::move(asides), inboundChecked);
}

// The report of "Spring" with `count` projects in other folders linking a file of it.
Report usedBy(int count) {
  // Three files inside and the inbound check done, so neither the headline's problems nor the
  // "can't say yet" sentence can hide the sentence about other projects.
  Report report = reportWith(1, {{Standing::inside, 3}});
  report.root = "/Jobs/Spring";
  Others::Known known{.folders = {"/Other"}, .links = {}};
  for (int n = 0; n < count; ++n) {
    // Each link comes from a project of its own but points at the same file. The expected number
    // is thus a number of projects: usedBy(2) must say "2 projects" although just one file, a.mov,
    // is used.
    known.links.push_back(Scan::Found{.project = "/Other/Edit " + std::to_string(n) + ".prproj",
                                      .link = testing::media("/Jobs/Spring/a.mov"),
                                      .standing = Standing::elsewhere,
                                      .actual = "/Jobs/Spring/a.mov"});
  }
  // The links from other folders travel in the scan result and not in the places, so the report
  // needs a scan attached. Its root is the same "/Jobs/Spring" that the linked file lies under.
  report.scan = std::make_shared<const Scan::Result>(Scan::Result{.root = report.root, .others = known});
  return report;
}

TEST(WordingTest, EveryStandingHasItsTitleAdviceAndOpenState) {
  struct Case {
    Standing standing;
    const char* title;
    const char* advice;
    bool opens;
  } cases[] = {
      {Standing::missing, "Missing", "Not at the place the project looks", true},
      {Standing::synced, "Need a relink", "The file is here, under another address. Relink points the project at it",
       true},
      {Standing::possible, "Possible matches",
       "Same folders and name, but it could be someone else's file. Check it first", true},
      {Standing::oneMac, "Linked to one person's Mac", "Other Macs can't open them", true},
      {Standing::thisMac, "Only on this Mac", "They open here, and nowhere else. Collect puts copies with the project",
       true},
      {Standing::driveOff, "Not reachable from this Mac", "Connect the drive, then check again", true},
      {Standing::locked, "You can't open these", "Ask for access, then check again", true},
      {Standing::elsewhere, "In other folders", "Works until that folder moves", false},
      {Standing::fixed, "Lost if this folder moves",
       "They're in this folder, but the projects only know their full address. Collect makes copies that can move",
       false},
      {Standing::inside, "Inside this folder", "Move with the folder", false},
  };
  // A standing added to Report without a row here stops the test at this line, before the loop
  // could pass while leaving it unchecked.
  ASSERT_EQ(std::size(cases), Report::allStandings.size());
  for (const auto& [standing, title, advice, opens] : cases) {
    EXPECT_EQ(standingTitle(standing), title);
    EXPECT_EQ(standingAdvice(standing), advice);
    EXPECT_EQ(standingOpens(standing), opens) << title;
  }
}

// The rows pin an order of precedence: missing, one person's Mac, relink, possible, this Mac,
// drive off, locked, then unread asides, and last the "all found" line. Where two standings
// compete, the count is that of the winner alone: 3 files on one Mac and 2 missing give "2 linked
// files missing." When nothing is wrong the places are added up, so 1200 + 30 + 4 gives "1,234".
// Without projects the linked files are ignored, and an unread aside decides between "could be
// read" and "No projects here."
TEST(WordingTest, TheHeadlineTakesTheFirstRowThatHolds) {
  struct Case {
    Report report;
    const char* line;
  } cases[] = {
      {reportWith(0, {{Standing::missing, 5}}, {aside("Projects that wouldn't open", 2)}), "No project could be read."},
      {reportWith(0, {{Standing::missing, 5}}, {aside("Online-only files", 2, false)}), "No projects here."},
      {reportWith(2, {{Standing::missing, 1500}}), "1,500 linked files missing."},
      {reportWith(2, {{Standing::missing, 1}}), "1 linked file missing."},
      {reportWith(2, {{Standing::oneMac, 1}}), "1 file links to one person's Mac."},
      {reportWith(2, {{Standing::oneMac, 3}}), "3 files link to one person's Mac."},
      {reportWith(2, {{Standing::oneMac, 3}, {Standing::missing, 2}}), "2 linked files missing."},
      {reportWith(2, {{Standing::synced, 2}, {Standing::oneMac, 1}}), "1 file links to one person's Mac."},
      {reportWith(2, {{Standing::possible, 1}, {Standing::synced, 2}}), "2 linked files to relink."},
      {reportWith(2, {{Standing::possible, 1}, {Standing::thisMac, 4}}), "1 linked file to confirm."},
      {reportWith(2, {{Standing::thisMac, 2}, {Standing::driveOff, 4}}), "2 linked files only on this Mac."},
      {reportWith(2, {{Standing::driveOff, 1}, {Standing::locked, 4}}), "1 linked file this Mac can't reach."},
      {reportWith(2, {{Standing::locked, 2}}, {aside("Cinema 4D files", 1)}), "2 linked files couldn't be checked."},
      {reportWith(2, {}, {aside("Cinema 4D files", 1)}), "0 linked files found. Some of this folder wasn't read."},
      {reportWith(2, {{Standing::inside, 1}}, {aside("Cinema 4D files", 1)}),
       "1 linked file found. Some of this folder wasn't read."},
      {reportWith(2, {}, {aside("Online-only files", 1, false)}), "No linked files."},
      {reportWith(2, {{Standing::inside, 12}}), "All 12 linked files found."},
      {reportWith(2, {{Standing::inside, 1}}), "All 1 linked file found."},
      {reportWith(2, {{Standing::inside, 1200}, {Standing::elsewhere, 30}, {Standing::fixed, 4}}),
       "All 1,234 linked files found."},
  };
  for (const auto& [report, line] : cases) EXPECT_EQ(summaryLine(report), line);
}

// Copies are added up over the lost places and compared with the lost files: 2 of 2 gives the
// plain sentence, 1 of 2 gives "for 1 of 2". A place with a drive that is off is lost just when it
// is a cloud drive, so missing 1, one Mac 1 and a cloud drive 1 make 3 of 3, while 3 files on an
// ordinary drive leave 1 of 1. The relink sentence follows only if the headline spoke of something
// else. Numbers here have no thousands separator, unlike in the headline.
TEST(WordingTest, TheSecondLineSaysWhereCopiesAreWhatElseToRelinkAndWhoUsesTheFolder) {
  struct Case {
    const char* what;
    Report report;
    std::optional<QString> line;
  } cases[] = {
      {"relink after missing", reportWith(2, {{Standing::missing, 1}, {Standing::synced, 2}}), "2 more to relink."},
      {"every lost file has a copy", reportWith(2, {{Standing::missing, 2, 2}, {Standing::synced, 1}}),
       "Files with the same names are in Spring. 1 more to relink."},
      {"some lost files have a copy", reportWith(2, {{Standing::missing, 2, 1}, {Standing::synced, 1}}),
       "Same-named files for 1 of 2 are in Spring. 1 more to relink."},
      {"the one lost file has a copy", reportWith(2, {{Standing::missing, 1, 1}}),
       "A file with the same name is in Spring."},
      {"oneMac and cloud drives count as lost",
       reportWith(2, {{Standing::missing, 1, 1}, {Standing::oneMac, 1, 1}, {Standing::driveOff, 1, 1, true}}),
       "Files with the same names are in Spring."},
      {"a drive that is off is not lost", reportWith(2, {{Standing::missing, 1, 1}, {Standing::driveOff, 3}}),
       "A file with the same name is in Spring."},
      {"counts are plain", reportWith(2, {{Standing::missing, 1500, 1499}, {Standing::synced, 2500}}),
       "Same-named files for 1499 of 1500 are in Spring. 2500 more to relink."},
      {"relinking alone is the headline's", reportWith(2, {{Standing::synced, 2}}), std::nullopt},
      {"links from other folders unknown", reportWith(2, {{Standing::inside, 12}}, {}, false),
       "Can't say yet if Spring is safe to move: links from other folders aren't checked."},
      {"nothing applies", reportWith(2, {{Standing::inside, 12}}), std::nullopt},
      {"one user", usedBy(1), "1 project in other folders uses files here. Check a move tells what would break."},
      {"two users", usedBy(2), "2 projects in other folders use files here. Check a move tells what would break."},
  };
  for (const auto& [what, report, line] : cases) EXPECT_EQ(detailLine(report), line) << what;
}

// The links from other folders come last, and only if they weren't checked. An aside's name loses
// its capital behind the number, except where it starts with the proper name Cinema 4D. In the
// last row three asides give two lines, because the one with `unread` false is skipped and the
// others keep their order.
TEST(WordingTest, WhatWasNotReadIsListedInTheAsidesOrderThenTheOtherFolders) {
  struct Case {
    Report report;
    QStringList lines;
  } cases[] = {
      {reportWith(1, {}, {}, false), {"links from other folders"}},
      {reportWith(1, {}, {}, true), {}},
      {reportWith(1, {}, {aside("Cinema 4D files", 2)}, false), {"2 Cinema 4D files", "links from other folders"}},
      {reportWith(1, {}, {aside("Projects that wouldn't open", 1)}), {"1 project that wouldn't open"}},
      {reportWith(1, {}, {aside("Online-only projects", 2)}), {"2 online-only projects"}},
      {reportWith(1, {}, {aside("Folders that couldn't be opened", 1)}), {"1 folder that couldn't be opened"}},
      {reportWith(1, {}, {aside("Cinema 4D projects in folders", 1)}), {"1 Cinema 4D project in folder"}},
      {reportWith(1, {}, {aside("Projects that wouldn't open", 1500)}), {"1500 projects that wouldn't open"}},
      {reportWith(1, {},
                  {aside("Projects that wouldn't open", 3), aside("Online-only files", 4, false),
                   aside("Online-only projects", 1)}),
       {"3 projects that wouldn't open", "1 online-only project"}},
  };
  for (const auto& [report, lines] : cases) EXPECT_EQ(notCheckedLines(report), lines);
}

// Builds a moment from what a wall clock in the local zone shows. Milliseconds survive as a
// fraction of a second, which the case at 23:59:59.999 needs.
Date localDate(int year, int month, int day, int hour, int minute, int second = 0, int milli = 0) {
  const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, milli), Qt::LocalTime);
  return dateFromUnix(static_cast<double>(local.toMSecsSinceEpoch()) / 1000.0);
}

// The answer is the difference between two local dates, not elapsed time divided by 24 hours. From
// 23:55 to 00:05 is ten minutes and still "yesterday", while 47 hours from 00:30 to 23:30 the next
// day are also just "yesterday". A date after `now` counts as today and gives no negative number.
TEST(WordingTest, DaysAgoCountsCalendarDaysOfTheLocalTimeZone) {
  // The test's zone has daylight saving time: 10 March 2024 has 23 hours, 3 November 25.
  ASSERT_EQ(localDate(2024, 11, 3, 23, 50) - localDate(2024, 11, 3, 0, 10), 24 * 3600 + 40 * 60);
  // Together with the check above this proves the zone before the table runs. In a zone without
  // the change both spans would be 23 hours 40 minutes, and the cases around the clock changes
  // would test nothing special.
  ASSERT_EQ(localDate(2024, 3, 10, 23, 50) - localDate(2024, 3, 10, 0, 10), 22 * 3600 + 40 * 60);
  // The autumn row spans 26 real hours, from 23:30 on the 2nd to 00:30 on the 4th, and crosses two
  // midnights, hence "2 days ago". The row just before midnight lies 24 hours and a millisecond
  // back and crosses two as well.
  struct Case {
    const char* what;
    Date date;
    Date now;
    const char* words;
  } cases[] = {
      {"earlier today", localDate(2024, 5, 10, 8, 0), localDate(2024, 5, 10, 20, 0), "today"},
      {"later than now", localDate(2024, 5, 11, 10, 0), localDate(2024, 5, 10, 20, 0), "today"},
      {"across midnight", localDate(2024, 5, 9, 23, 55), localDate(2024, 5, 10, 0, 5), "yesterday"},
      {"the last moment of a day", localDate(2024, 5, 8, 23, 59, 59, 999), localDate(2024, 5, 10, 0, 0), "2 days ago"},
      {"47 hours, two days", localDate(2024, 5, 8, 0, 30), localDate(2024, 5, 9, 23, 30), "yesterday"},
      {"a 25-hour day", localDate(2024, 11, 3, 0, 10), localDate(2024, 11, 3, 23, 50), "today"},
      {"across the autumn change", localDate(2024, 11, 2, 23, 30), localDate(2024, 11, 4, 0, 30), "2 days ago"},
      {"across the spring change", localDate(2024, 3, 9, 23, 30), localDate(2024, 3, 10, 3, 30), "yesterday"},
      {"46 hours over the spring change", localDate(2024, 3, 9, 0, 30), localDate(2024, 3, 10, 23, 30), "yesterday"},
      {"a leap year", localDate(2023, 5, 10, 12, 0), localDate(2024, 5, 10, 12, 0), "366 days ago"},
      {"counts are plain", localDate(2021, 1, 1, 12, 0), localDate(2024, 5, 19, 12, 0), "1234 days ago"},
  };
  for (const auto& [what, date, now, words] : cases) EXPECT_EQ(daysAgo(date, now), words) << what;
}

TEST(WordingTest, DaysAgoWithoutAClockCountsFromNow) {
  EXPECT_EQ(daysAgo(now()), "today");
  // addDays moves the calendar date and keeps the time of day, so the date is three local days
  // back even if a clock change lies between. Subtracting 72 hours could land on another date.
  const QDateTime before = QDateTime::currentDateTime().addDays(-3);
  EXPECT_EQ(daysAgo(dateFromUnix(static_cast<double>(before.toMSecsSinceEpoch()) / 1000.0)), "3 days ago");
}

}  // namespace
}  // namespace vantrel
