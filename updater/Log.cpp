/*
 * Gives the helper's log lines their shape, through a message pattern that holds for the whole
 * process.
 */
#include "updater/Log.h"

#include <QString>

namespace vantrel::updater {

Q_LOGGING_CATEGORY(updaterLog, "updater")

void setUpLog(const std::string& ownID) {
  qSetMessagePattern(QString::fromStdString(ownID) +
                     QStringLiteral("[%{pid}] %{category}: %{if-critical}error: %{endif}%{message}"));
}

}  // namespace vantrel::updater
