#pragma once

#include <QString>
#include <optional>

namespace vantrel::CopyTarget {

// Where the application's Copy buttons put text: the system clipboard, or, once
// holdInProcess() was called (the "--test" launch), a holder inside the process that the
// self-check reads. Main thread only.
void holdInProcess();
void put(const QString& text);
// What the holder has; none when the clipboard is used or nothing was copied.
std::optional<QString> held();

}  // namespace vantrel::CopyTarget
