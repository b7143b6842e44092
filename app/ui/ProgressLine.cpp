/*
 * Draws a rounded track and a fill over it; each fraction passes through clamped() before it is
 * stored or measured, so painting can rely on 0 to 1.
 */
#include "app/ui/ProgressLine.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui/Palette.h"

namespace vantrel {
namespace {

constexpr double kLineHeight = 3.0;
constexpr double kLeast = 2.0;

// NaN is caught first because std::clamp would hand it back unchanged.
double clamped(double fraction) { return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0); }

}  // namespace

ProgressLine::ProgressLine(double fraction, QWidget* parent) : QWidget(parent), fraction_(clamped(fraction)) {
  setObjectName(QStringLiteral("progress"));
  setFixedHeight(static_cast<int>(kLineHeight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::setFraction(double fraction) {
  fraction = clamped(fraction);
  // Compared after clamping: going from 1.2 to 1.5 repaints nothing.
  if (fraction == fraction_) return;
  fraction_ = fraction;
  update();
}

// At width 200 a fraction of 0.001 gives 0.2, raised to 2; a line only 1 wide keeps its fill at 1.
double ProgressLine::fillWidth(double width, double fraction) {
  return std::min(width, std::max(kLeast, width * clamped(fraction)));
}

void ProgressLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const double width = this->width();
  const double radius = kLineHeight / 2;
  painter.setBrush(Palette::edge);
  painter.drawRoundedRect(QRectF(0, 0, width, kLineHeight), radius, radius);
  painter.setBrush(Palette::text);
  painter.drawRoundedRect(QRectF(0, 0, fillWidth(width, fraction_), kLineHeight), radius, radius);
}

}  // namespace vantrel
