#pragma once

#include <QLoggingCategory>
#include <string>

namespace vantrel::updater {

// The helper's log: the category "updater", written to standard error, which the desktop
// session hands to the journal. Lines at the error level are the helper's errors; every
// other line is an info line.
Q_DECLARE_LOGGING_CATEGORY(updaterLog)

// Starts every line with the helper's identifier ("updater" when it has none) and its pid;
// before any line is written, on the main thread.
void setUpLog(const std::string& ownID);

}  // namespace vantrel::updater
