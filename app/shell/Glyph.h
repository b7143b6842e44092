#pragma once

#include <QColor>
#include <QImage>
#include <optional>

namespace vantrel {

// The tray icon: the look's menu-bar drawing (two chain links over a line that fills with
// the progress of a check) at `pixels` pixels square, in `colour`; no progress draws the
// idle icon.
QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour);

// The length of the drawn progress line in whole pixels at `pixels`, or -1 for the idle
// icon: two progresses with the same length give the same picture.
int glyphBar(std::optional<double> progress, int pixels);

}  // namespace vantrel
