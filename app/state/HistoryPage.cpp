/*
 * Puts a folder's stored checks into words for the page. The functions rely on the checks being
 * ordered newest first: the front is the latest, the next one is what it is compared with, and the
 * back is the oldest. No state is kept here; the open row is passed in and handed back by
 * clicked().
 */
#include "app/state/HistoryPage.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "app/state/Wording.h"

namespace vantrel::historyPage {

QString headline(const Checks& past, Date now) {
  if (past.empty()) return QStringLiteral("Not checked yet.");
  // From here on past[1] exists; a single check has nothing to be compared with.
  if (past.size() == 1) return QStringLiteral("Checked once.");
  QString since = daysAgo(past[1].at, now);
  // Two checks on one day would otherwise read "since today".
  if (since == QStringLiteral("today")) since = QStringLiteral("the last check");
  const auto fresh = static_cast<std::int64_t>(past.front().new_.size());
  if (fresh == 0) return QStringLiteral("Nothing new missing since ") + since + QLatin1Char('.');
  return countPhrase(fresh, QStringLiteral("new missing file")) + QStringLiteral(" since ") + since + QLatin1Char('.');
}

QString detail(const Checks& past, const std::string& name) {
  if (std::any_of(past.begin(), past.end(), hasChanges)) return QStringLiteral("Open a check to see what changed.");
  return QStringLiteral("Each check of ") + QString::fromStdString(name) +
         QStringLiteral(" is listed here, with what changed since the one before.");
}

QString changeText(const History::Check& check, const Checks& past) {
  // The oldest check is recognised by its date and answered first, whatever its lists hold, since
  // no earlier check is there to compare with.
  if (!past.empty() && check.at == past.back().at) return QStringLiteral("First check kept");
  QStringList parts;
  if (!check.new_.empty()) {
    parts << plainCount(static_cast<std::int64_t>(check.new_.size())) + QStringLiteral(" newly missing");
  }
  if (!check.gone.empty()) {
    parts << plainCount(static_cast<std::int64_t>(check.gone.size())) +
                 QStringLiteral(" off the list: found, relinked or no longer used");
  }
  if (parts.isEmpty()) return QStringLiteral("Nothing changed");
  return parts.join(QStringLiteral(", "));
}

bool hasChanges(const History::Check& check) { return !check.new_.empty() || !check.gone.empty(); }

std::optional<Date> clicked(std::optional<Date> open, Date at) {
  // An empty open never equals a date, so the first click always opens a row.
  if (open == at) return std::nullopt;
  return at;
}

QString when(Date at) {
  // Stored dates may be anything: far ones are held to what a date can show.
  constexpr double kFar = 1e16;
  const double seconds = unixFromDate(at);
  // Held in range before the cast, as an out-of-range conversion is undefined; NaN becomes the
  // epoch. The floor keeps times before 1970 rounding down: -0.0005 seconds gives -1 millisecond.
  const double millis = std::isnan(seconds) ? 0.0 : std::clamp(std::floor(seconds * 1000.0), -kFar, kFar);
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::LocalTime);
  const QLocale locale;
  return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
         locale.toString(local.time(), QLocale::ShortFormat);
}

}  // namespace vantrel::historyPage
