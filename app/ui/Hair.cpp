/*
 * Fills its whole area with one colour and fixes its height at one point, so a layout can stretch
 * it sideways only.
 */
#include "app/ui/Hair.h"

#include <QPainter>

namespace vantrel {

Hair::Hair(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setObjectName(QStringLiteral("hair"));
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hair::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
}

}  // namespace vantrel
