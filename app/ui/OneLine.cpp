/*
 * Makes the one-line labels of the pages. A OneLine shortens its text to its present width as it
 * paints, so a resize needs no bookkeeping, and the functions below build labels with font and
 * colour already set.
 */
#include "app/ui/OneLine.h"

#include <QPainter>

namespace vantrel {

OneLine::OneLine(const QString& text, Qt::TextElideMode mode, QWidget* parent) : QLabel(text, parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString OneLine::shown() const { return fontMetrics().elidedText(text(), mode_, contentsRect().width()); }

// Zero width lets a layout squeeze the label below its text, which is when shown() shortens it.
QSize OneLine::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void OneLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WindowText is the role that setTextColor() changes.
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown());
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette colors = widget->palette();
  // ButtonText goes along with WindowText so that buttons take the colour too.
  colors.setColor(QPalette::WindowText, color);
  colors.setColor(QPalette::ButtonText, color);
  widget->setPalette(colors);
}

OneLine* oneLine(const QString& text, Qt::TextElideMode mode, const QFont& font, const QColor& color,
                 const QString& name, QWidget* parent) {
  auto* made = new OneLine(text, mode, parent);
  made->setObjectName(name);
  made->setFont(font);
  setTextColor(made, color);
  return made;
}

QLabel* fixedLabel(const QString& text, const QFont& font, const QColor& color, const QString& name, QWidget* parent) {
  auto* made = new QLabel(text, parent);
  made->setTextFormat(Qt::PlainText);
  made->setObjectName(name);
  made->setFont(font);
  made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setTextColor(made, color);
  return made;
}

}  // namespace vantrel
