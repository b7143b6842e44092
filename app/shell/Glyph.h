#pragma once

#include <optional>

#include <QColor>
#include <QImage>

namespace vantrel {

// The tray icon: two chain links over a line that fills with the progress of a check.
// Drawn on an 18-unit square at `pixels` pixels; no progress draws the idle icon.
QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour);

// The length of the drawn progress line in whole pixels at `pixels`, or -1 for the idle
// icon: two progresses with the same length give the same picture.
int glyphBar(std::optional<double> progress, int pixels);

}  // namespace vantrel
