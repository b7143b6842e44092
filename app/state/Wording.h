#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/check/Report.h"
#include "core/platform/Dates.h"

namespace vantrel {

// The words every page uses for a report, so that the panel, the report window, the
// export and the history show the same text letter for letter. Pure functions of their
// arguments (and of the default locale and the local time zone); any thread.
//
// Counts are written either grouped (the default locale's integer form, 1,234 in English)
// or as plain digits; each function says which.

QString standingTitle(Report::Standing standing);
// Without a full stop: callers show it as it is.
QString standingAdvice(Report::Standing standing);
// Whether a standing's list starts open: the seven that need the user's attention.
bool standingOpens(Report::Standing standing);

// The headline of a report (grouped counts); never empty.
QString summaryLine(const Report& report);
// The line under the headline (plain counts, grouped users), when something applies.
std::optional<QString> detailLine(const Report& report);
// What the check did not read (plain counts), in the order of the report's asides, then
// the links from other folders when they were not checked.
QStringList notCheckedLines(const Report& report);

// A count without grouping ("1200"), where a sentence or a column wants the bare number.
QString plainCount(std::int64_t count);

// "1 project", "1,200 files", "2 copies": the count with the default locale's grouping,
// then the word when the count is exactly 1, else the plural (the word and "s" unless given).
QString countPhrase(std::int64_t count, const QString& word, const std::optional<QString>& plural = std::nullopt);

// "today", "yesterday" or "<n> days ago" (plain): calendar days in the local time zone
// from `date` to `now`; a date after now reads "today".
QString daysAgo(Date date, Date now);
QString daysAgo(Date date);  // until now

}  // namespace vantrel
