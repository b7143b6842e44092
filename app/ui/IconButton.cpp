/*
 * Paints its symbol itself, without a frame or background, so the drop to 0.6 opacity while
 * pressed is the one sign of a click.
 */
#include "app/ui/IconButton.h"

#include <QPainter>

#include "app/ui/Palette.h"

namespace vantrel {

IconButton::IconButton(Symbol symbol, const QString& help, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
  setToolTip(help);
  setAccessibleName(help);
  setFixedSize(22, 22);
  setCursor(Qt::PointingHandCursor);
  setProperty("symbol", symbolName(symbol));
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isDown()) painter.setOpacity(0.6);
  drawSymbol(painter, symbol_, QRectF(rect()), 11, Weight::medium, Palette::faint);
}

}  // namespace vantrel
