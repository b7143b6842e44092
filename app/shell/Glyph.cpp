/*
 * Draws the tray picture by running the shared status drawing at any square size and then
 * recolouring it through its coverage. The halo overload calls the plain one twice, once for the
 * outline and once for the ink, while glyphBar reduces a progress to a whole-pixel length.
 */
#include "app/shell/Glyph.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui/Look.h"

namespace vantrel {
namespace {

constexpr double kUnits = 18.0;
constexpr double kLineLength = 11.0;

// NaN counts as 0: std::clamp would pass it through, and lround has no defined result for it.
double clamped(double progress) { return std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0); }

}  // namespace

int glyphBar(std::optional<double> progress, int pixels) {
  if (!progress) return -1;
  // Half done at 18 pixels gives 11 * 0.5 * 18 / 18 = 5.5, rounded to 6; a progress of 0 gives 0,
  // distinct from idle.
  return static_cast<int>(std::lround(kLineLength * clamped(*progress) * pixels / kUnits));
}

QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels / kUnits, pixels / kUnits);
  drawStatusIcon(painter, progress);
  // The drawing is black; the tray gets it in `colour`, keeping its coverage.
  painter.resetTransform();
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), colour);
  painter.end();
  return image;
}

QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour, QColor halo) {
  const QImage outline = drawGlyph(progress, pixels, halo);
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // One pixel at 18 pixels, two at 36: the drawing's strokes grow the same way.
  const int reach = std::max(1, pixels / 18);
  painter.setOpacity(0.9);
  // Shifted copies, 9 at reach 1 and 25 at reach 2, widen the shape; they go down before the ink
  // so that it stays on top.
  for (int dx = -reach; dx <= reach; ++dx) {
    for (int dy = -reach; dy <= reach; ++dy) painter.drawImage(dx, dy, outline);
  }
  painter.setOpacity(1.0);
  painter.drawImage(0, 0, drawGlyph(progress, pixels, colour));
  painter.end();
  return image;
}

GlyphInk glyphInk(const QPalette& palette) {
  return {palette.color(QPalette::WindowText), palette.color(QPalette::Window)};
}

}  // namespace vantrel
