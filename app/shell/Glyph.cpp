#include "app/shell/Glyph.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui/Look.h"

namespace vantrel {
namespace {

constexpr double kUnits = 18.0;
constexpr double kLineLength = 11.0;

double clamped(double progress) { return std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0); }

}  // namespace

int glyphBar(std::optional<double> progress, int pixels) {
  if (!progress) return -1;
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

}  // namespace vantrel
