#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>

namespace vantrel::selfcheck {

// The rules of the self-check's frame as plain functions, so that tests reach them
// without ending the process.

// The point of a click x from the right edge and y from the top (-y from the bottom) of a
// widget of that size, in its own coordinates.
QPoint clickPoint(QSize size, double x, double y);
// The run's last line: "<n> FAILED", "ALL PASS", or "PASS, 1 SKIPPED" when Clear was skipped.
QString lastLine(int failures, bool cleared);
// 1 when anything failed, else 0.
int exitStatus(int failures);
// The run changes the folder it checks for good, so it takes only a folder that carries one
// of its control files (".vantrel-scratch", ".vantrel-relink", ".vantrel-online"): the
// sentence that refuses any other folder, or none.
std::optional<QString> refusalOf(const QString& folder);

}  // namespace vantrel::selfcheck
