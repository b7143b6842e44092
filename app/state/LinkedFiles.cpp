/*
 * Turns the counts, places and asides of a report into sentences, row counts and button texts for
 * a page. Nothing is kept between calls, so the functions can be called in any order and again
 * after every change. What varies outside the report, such as the current date or whether a place
 * is expanded, is held by the caller and passed in.
 */
#include "app/state/LinkedFiles.h"

#include <QLocale>

#include "app/state/Wording.h"

namespace vantrel::linkedFiles {
namespace {

using Standing = Report::Standing;

QString plainCount(std::int64_t count) { return QString::number(static_cast<qlonglong>(count)); }
QString linkedToQ(const std::string& text) { return QString::fromStdString(text); }

// A place lists every name up to this many, else the first kFew and a button.
constexpr std::size_t kAll = 6;
// One less than kAll, so a shortened list hides at least two names: 6 names all show without a
// button, while 7 show as 5 with "Show all 7".
constexpr std::size_t kFew = 5;

}  // namespace

QString secondLine(const Report& report) {
  if (auto line = detailLine(report)) return *line;
  return countPhrase(report.total(), QStringLiteral("linked file")) + QStringLiteral(" in ") +
         countPhrase(report.projects, QStringLiteral("project")) + QLatin1Char('.');
}

QString placeWords(const Report& report, Date now) {
  const QString home = linkedToQ(report.home());
  const QString days = daysAgo(report.checked, now);
  // This compares displayed text, so it must match the word daysAgo gives for the current day;
  // otherwise the checked part would show on that day too.
  if (days == QStringLiteral("today")) return home;
  return home + QStringLiteral(" · checked ") + days;
}

// The order of the tests matters. A drive that is off and not a service is asked for first, even
// when copies were found; for a service, copies elsewhere win over the advice to sync its folder.
QString placeDetail(const Report::Place& place) {
  if (place.standing == Standing::driveOff && !place.service) {
    return QStringLiteral("Connect ") + linkedToQ(place.drive) + QStringLiteral(", then check again");
  }
  if (place.copies != 0) {
    // With 5 files of which 3 have a copy there, the text reads "3 of 5 have a same-named file in"
    // and the folder.
    if (place.copiesThere == place.files) return QStringLiteral("Same-named files are in ") + linkedToQ(place.copiesIn);
    return plainCount(place.copiesThere) + QStringLiteral(" of ") + plainCount(place.files) +
           QStringLiteral(" have a same-named file in ") + linkedToQ(place.copiesIn);
  }
  if (place.standing == Standing::driveOff) {
    return QStringLiteral("Not in this Mac's ") + linkedToQ(place.drive) +
           QStringLiteral(". Sync that folder here, or ask its owner to share it");
  }
  return standingAdvice(place.standing);
}

QString asideCount(const Report::Aside& aside) {
  if (!aside.unit) return plainCount(aside.count);
  // Only a count of exactly 1 leaves the unit bare; 0 takes the "s" as well.
  return QLocale().toString(static_cast<qlonglong>(aside.count)) + QLatin1Char(' ') + linkedToQ(*aside.unit) +
         (aside.count == 1 ? QString() : QStringLiteral("s"));
}

bool asideOpensOnline(const Report::Aside& aside) {
  return aside.name == Report::online || aside.name == Report::onlineFiles;
}

Names names(const Report::Place& place, bool expanded) {
  if (!standingOpens(place.standing) || place.names.empty()) return {};
  const std::size_t count = place.names.size();
  Names out;
  out.shown = expanded || count <= kAll ? count : kFew;
  if (count > kAll)
    out.button = expanded ? QStringLiteral("Show fewer")
                          : QStringLiteral("Show all ") + plainCount(static_cast<std::int64_t>(count));
  return out;
}

// Relinking comes before looking: with 4 copies, 1 synced and 3 lost files the step is "Relink 5
// files", and the lost ones are named only once copies and synced are both 0. Collecting is
// offered only when nothing needs repair.
std::optional<NextStep> nextStep(const Report& report) {
  std::int64_t copies = 0;
  for (const auto& place : report.places) copies += place.copies;
  const std::int64_t synced = report.files(Standing::synced);
  const std::int64_t lost = report.files(Standing::missing) + report.files(Standing::oneMac);
  const std::int64_t need = lost + copies + synced;
  if (need == 0) {
    const std::int64_t here = report.files(Standing::thisMac);
    if (here >= 1)
      return NextStep{QStringLiteral("Collect ") + countPhrase(here, QStringLiteral("file")), Page::collect};
    return std::nullopt;
  }
  if (copies + synced >= 1) {
    return NextStep{QStringLiteral("Relink ") + countPhrase(copies + synced, QStringLiteral("file")), Page::relink};
  }
  return NextStep{QStringLiteral("Look for ") + countPhrase(lost, QStringLiteral("file")), Page::relink};
}

}  // namespace vantrel::linkedFiles
