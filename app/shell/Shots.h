#pragma once

#include <QStringList>

namespace vantrel {

// The screenshot mode: "--shots" at `at` in `arguments`. Returns the exit status.
int shots(const QStringList& arguments, qsizetype at);

}  // namespace vantrel
