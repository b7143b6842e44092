#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <optional>

namespace vantrel {

// The tray icon: the look's menu-bar drawing (two chain links over a line that fills with
// the progress of a check) at `pixels` pixels square, in `colour`; no progress draws the
// idle icon.
QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour);

// The same with a halo of `halo` around the drawing, so that it reads on a bar of either
// kind: a tray that is dark under a light desktop (or light under a dark one) still shows
// the outline.
QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour, QColor halo);

// The colours of the tray icon under a desktop palette: the palette's text colour, which
// trays draw their own labels in, haloed in its window colour.
struct GlyphInk {
  QColor ink;
  QColor halo;
};
GlyphInk glyphInk(const QPalette& palette);

// The length of the drawn progress line in whole pixels at `pixels`, or -1 for the idle
// icon: two progresses with the same length give the same picture.
int glyphBar(std::optional<double> progress, int pixels);

}  // namespace vantrel
