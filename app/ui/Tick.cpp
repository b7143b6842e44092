#include "app/ui/Tick.h"

#include <QPainter>

#include "app/ui/Palette.h"
#include "app/ui/Symbol.h"

namespace vantrel {

Tick::Tick(bool on, QWidget* parent) : QWidget(parent), on_(on) {
  setObjectName(QStringLiteral("tick"));
  setFixedSize(14, 14);
}

void Tick::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Palette::faint, 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
  if (on_) drawSymbol(painter, Symbol::checkmark, QRectF(rect()), 8.5, Weight::bold, Palette::text);
}

}  // namespace vantrel
