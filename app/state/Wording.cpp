/*
 * Turns a report's numbers into the English sentences shown for it. The headline and the detail
 * line each try their cases in a fixed order and return at the first that applies, so the order of
 * the tests decides what the user reads. Headline counts are grouped by the locale, while the
 * counts from plainCount() are bare digits. Nothing is stored; the results depend on the
 * arguments, the locale and, for days, the local time zone and clock.
 */
#include "app/state/Wording.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vantrel {
namespace {

using Standing = Report::Standing;

struct Words {
  std::string_view title;
  std::string_view advice;
};

// In raw-value order.
constexpr std::array<Words, 10> kWords = {{
    {"Missing", "Not at the place the project looks"},
    {"Need a relink", "The file is here, under another address. Relink points the project at it"},
    {"Possible matches", "Same folders and name, but it could be someone else's file. Check it first"},
    {"Linked to one person's Mac", "Other Macs can't open them"},
    {"Only on this Mac", "They open here, and nowhere else. Collect puts copies with the project"},
    {"Not reachable from this Mac", "Connect the drive, then check again"},
    {"You can't open these", "Ask for access, then check again"},
    {"In other folders", "Works until that folder moves"},
    {"Lost if this folder moves",
     "They're in this folder, but the projects only know their full address. Collect makes copies that can move"},
    {"Inside this folder", "Move with the folder"},
}};

// Indexes by raw value, so a new standing needs its row at the matching position; a raw value past
// the table makes at() throw.
const Words& wordsOf(Standing standing) { return kWords.at(static_cast<std::size_t>(Report::raw(standing))); }

QString toQ(std::string_view words) { return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())); }
QString toQ(const std::string& words) { return QString::fromStdString(words); }

// Uses the default locale's separators: 1234 becomes "1,234" in US English.
QString grouped(std::int64_t count) { return QLocale().toString(static_cast<qlonglong>(count)); }

QString linkedFilesWords(std::int64_t count) { return count == 1 ? " linked file" : " linked files"; }

bool anyUnread(const Report& report) {
  for (const auto& aside : report.asides) {
    if (aside.unread) return true;
  }
  return false;
}

// The headline rows of the standings after missing and oneMac, in the order they are
// tried (not raw-value order).
struct Row {
  Standing standing;
  const char* tail;
};
// The first row with at least one file wins: with 2 synced and 5 possible files the headline is "2
// linked files to relink." and the 5 go unmentioned.
constexpr std::array<Row, 5> kRows = {{
    {Standing::synced, " to relink."},
    {Standing::possible, " to confirm."},
    {Standing::thisMac, " only on this Mac."},
    {Standing::driveOff, " this Mac can't reach."},
    {Standing::locked, " couldn't be checked."},
}};

}  // namespace

QString standingTitle(Standing standing) { return toQ(wordsOf(standing).title); }

QString standingAdvice(Standing standing) { return toQ(wordsOf(standing).advice); }

// True for raw values 0 to 6, the first seven rows of the table, so it depends on the order of the
// standings.
bool standingOpens(Standing standing) { return Report::raw(standing) < 7; }

QString summaryLine(const Report& report) {
  const bool unread = anyUnread(report);
  if (report.projects == 0) return unread ? "No project could be read." : "No projects here.";
  if (const auto n = report.files(Standing::missing); n >= 1) return grouped(n) + linkedFilesWords(n) + " missing.";
  if (const auto n = report.files(Standing::oneMac); n >= 1) {
    return grouped(n) + (n == 1 ? " file links" : " files link") + " to one person's Mac.";
  }
  for (const auto& row : kRows) {
    if (const auto n = report.files(row.standing); n >= 1) return grouped(n) + linkedFilesWords(n) + row.tail;
  }
  const auto total = report.total();
  // Tested before the zero case, so a partly unread folder does not claim "No linked files." or
  // "All ... found."
  if (unread) return grouped(total) + linkedFilesWords(total) + " found. Some of this folder wasn't read.";
  if (total == 0) return "No linked files.";
  return "All " + grouped(total) + linkedFilesWords(total) + " found.";
}

// Weighs the files that are lost against the same-named copies known for them. With 2 missing, 1
// on one Mac and 3 at an unreachable place that has a service, `lost` is 6: 4 copies give
// "Same-named files for 4 of 6 are in ...", 6 copies give "Files with the same names are in ...".
// None is returned only when no case applies and the links from other folders were checked.
std::optional<QString> detailLine(const Report& report) {
  std::int64_t lost = report.files(Standing::missing) + report.files(Standing::oneMac);
  std::int64_t copies = 0;
  for (const auto& place : report.places) {
    if (place.standing == Standing::driveOff && place.service) lost += place.files;
    copies += place.copies;
  }
  const std::int64_t relink = report.files(Standing::synced);
  // Starts with a space because it normally follows another sentence; standing alone below, it
  // loses that space through mid(1).
  const QString tail = lost >= 1 && relink >= 1 ? " " + plainCount(relink) + " more to relink." : QString();
  if (copies >= 1) {
    const QString lead =
        copies == lost ? QString(lost == 1 ? "A file with the same name is" : "Files with the same names are") + " in "
                       : "Same-named files for " + plainCount(copies) + " of " + plainCount(lost) + " are in ";
    return lead + toQ(report.name) + "." + tail;
  }
  if (!tail.isEmpty()) return tail.mid(1);
  if (const auto users = static_cast<std::int64_t>(report.users().size()); users > 0) {
    return grouped(users) + (users == 1 ? " project" : " projects") + " in other folders " +
           (users == 1 ? "uses" : "use") + " files here. Check a move tells what would break.";
  }
  if (report.inboundChecked) return std::nullopt;
  return "Can't say yet if " + toQ(report.name) + " is safe to move: links from other folders aren't checked.";
}

QStringList notCheckedLines(const Report& report) {
  QStringList lines;
  for (const auto& aside : report.asides) {
    if (!aside.unread) continue;
    QString name = toQ(aside.name);
    if (aside.count == 1) {
      // Without their first letter, "Projects" and "projects" (and "Folders") become
      // singular alike.
      name.replace("rojects", "roject");
      name.replace("olders", "older");
    }
    // Lower case because a count goes in front, as in "3 projects"; a name starting with "Cinema"
    // keeps its capital.
    if (!name.startsWith("Cinema") && !name.isEmpty()) name[0] = name[0].toLower();
    lines.append(plainCount(aside.count) + " " + name);
  }
  if (!report.inboundChecked) lines.append("links from other folders");
  return lines;
}

QString plainCount(std::int64_t count) { return QString::number(static_cast<qlonglong>(count)); }

// Without a plural given, an "s" is added; a count of 0 takes the plural as well.
QString countPhrase(std::int64_t count, const QString& word, const std::optional<QString>& plural) {
  if (count == 1) return grouped(count) + QLatin1Char(' ') + word;
  return grouped(count) + QLatin1Char(' ') + plural.value_or(word + QLatin1Char('s'));
}

QString daysAgo(Date date, Date now) {
  // Milliseconds rounded down, so that a moment just before midnight stays on its day.
  // Dates come from stored files: anything beyond ±300,000 years is held there.
  const auto local = [](Date moment) {
    // Clamping comes before the cast because converting a double outside the integer's range is
    // undefined; NaN would pass through the clamp, so it is replaced by 0, the start of 1970.
    constexpr double kFar = 1e16;
    const double seconds = unixFromDate(moment);
    const double millis = std::isnan(seconds) ? 0.0 : std::clamp(std::floor(seconds * 1000.0), -kFar, kFar);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::LocalTime).date();
  };
  // Counts calendar days in local time, not spans of 24 hours: 23:50 seen at 00:10 is "yesterday"
  // after twenty minutes. A date in the future gives a negative number and reads "today".
  const qint64 days = local(date).daysTo(local(now));
  if (days < 1) return "today";
  if (days == 1) return "yesterday";
  return plainCount(days) + " days ago";
}

QString daysAgo(Date date) { return daysAgo(date, vantrel::now()); }

}  // namespace vantrel
