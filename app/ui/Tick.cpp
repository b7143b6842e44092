/*
 * Paints a 14 × 14 outlined square, with a bold check mark centred in it when the value is on.
 */
#include "app/ui/Tick.h"

#include <QPainter>

#include "app/ui/Palette.h"
#include "app/ui/Symbol.h"

namespace vantrel {

Tick::Tick(bool on, QWidget* parent) : QWidget(parent), on_(on) {
  setObjectName(QStringLiteral("tick"));
  setFixedSize(14, 14);
}

void drawTick(QPainter& painter, const QRectF& box, bool on) {
  const QRectF square(box.topLeft(), QSizeF(14, 14));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Palette::faint, 1.0));
  painter.setBrush(Qt::NoBrush);
  // Half of the 1.0 pen falls outside the path, so the inset of 0.5 keeps the outline within the
  // square.
  painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
  if (on) drawSymbol(painter, Symbol::checkmark, square, 8.5, Weight::bold, Palette::text);
  painter.restore();
}

void Tick::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawTick(painter, QRectF(rect()), on_);
}

}  // namespace vantrel
