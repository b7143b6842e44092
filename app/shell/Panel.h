#pragma once

#include <QWidget>

#include "app/state/Checker.h"

namespace vantrel {

// The panel's content over the Checker: the drop target's words while nothing is checked,
// the progress of a check, the last check's result.
QWidget* makePanel(Checker& checker, QWidget* parent);

}  // namespace vantrel
