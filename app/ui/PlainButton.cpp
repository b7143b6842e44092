/*
 * Draws an optional rounded fill and leaves the rest to the widgets in the button's layout, which
 * also gives it its size. The checked state changes through setSelected(), not through clicks.
 */
#include "app/ui/PlainButton.h"

#include <QLayout>
#include <QPainter>

namespace vantrel {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void PlainButton::setSelected(bool selected) { setChecked(selected); }

void PlainButton::setFill(const QColor& fill, double radius) {
  fill_ = fill;
  radius_ = radius;
  update();
}

// Without a layout both hints are 0 by 0.
QSize PlainButton::sizeHint() const { return layout() != nullptr ? layout()->sizeHint() : QSize(0, 0); }

QSize PlainButton::minimumSizeHint() const { return layout() != nullptr ? layout()->minimumSize() : QSize(0, 0); }

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fades the fill only; child widgets paint themselves.
  if (isDown()) painter.setOpacity(0.8);
  if (fill_.alpha() == 0) return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill_);
  painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace vantrel
