#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/check/History.h"
#include "core/platform/Dates.h"

// The History page's words and its one piece of state, without widgets: the page shows
// the stored checks of one folder, newest first. Pure functions of their arguments (and
// of the default locale and the local time zone); any thread.
namespace vantrel::historyPage {

using Checks = std::vector<History::Check>;

// "Not checked yet.", "Checked once.", or what went missing since the check before the
// newest one (grouped count), as days words or "the last check" for the same day.
QString headline(const Checks& past, Date now);
// The line under the headline: how to see the changes when any check has some.
QString detail(const Checks& past, const std::string& name);
// The change text of `check` among `past` (plain counts).
QString changeText(const History::Check& check, const Checks& past);
// Something went missing or came off the list at that check: its row opens.
bool hasChanges(const History::Check& check);
// The check whose files are listed after a click on the row of `at`: a click on the open
// row closes it, any other click opens that row alone.
std::optional<Date> clicked(std::optional<Date> open, Date at);
// The check's date in the default locale: abbreviated date and short time.
QString when(Date at);

}  // namespace vantrel::historyPage
