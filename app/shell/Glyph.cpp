#include "app/shell/Glyph.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

constexpr double kUnits = 18.0;
constexpr double kLineY = 18.0 - 2.5;  // the design counts from the bottom
constexpr double kLineFrom = 3.5;
constexpr double kLineLength = 11.0;

double clamped(double progress) { return std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0); }

}  // namespace

int glyphBar(std::optional<double> progress, int pixels) {
  if (!progress) return -1;
  return static_cast<int>(std::lround(kLineLength * clamped(*progress) * pixels / kUnits));
}

namespace {

void paint(QPainter& painter, std::optional<double> progress, int pixels, QColor colour) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels / kUnits, pixels / kUnits);

  QPen pen(colour, 1.6);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Two links overlapping by 1.6 units; their lower edges sit 7.2 above the bottom.
  for (const double left : {2.6, 8.2}) painter.drawRoundedRect(QRectF(left, 18.0 - 7.2 - 6.0, 7.2, 6.0), 3.0, 3.0);

  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  if (!progress) {
    painter.drawLine(QPointF(kLineFrom, kLineY), QPointF(kLineFrom + kLineLength, kLineY));
    return;
  }
  painter.setOpacity(0.35);
  painter.drawLine(QPointF(kLineFrom, kLineY), QPointF(kLineFrom + kLineLength, kLineY));
  painter.setOpacity(1.0);
  // A progress of 0 is a dot at the start.
  painter.drawLine(QPointF(kLineFrom, kLineY), QPointF(kLineFrom + kLineLength * clamped(*progress), kLineY));
}

}  // namespace

QImage drawGlyph(std::optional<double> progress, int pixels, QColor colour) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter, progress, pixels, colour);
  painter.end();
  return image;
}

}  // namespace vantrel
