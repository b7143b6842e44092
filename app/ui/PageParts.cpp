#include "app/ui/PageParts.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/Palette.h"

namespace vantrel::pageParts {

void emptyOut(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      emptyOut(inner);
    }
    delete item;
  }
}

void fadeOut(QWidget* widget) {
  auto* faded = new QGraphicsOpacityEffect(widget);
  faded->setOpacity(0.45);
  widget->setGraphicsEffect(faded);
}

QVBoxLayout* stackIn(QWidget* on) {
  auto* layout = new QVBoxLayout(on);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

void lookLikeAPage(QWidget* page) {
  QPalette colors = page->palette();
  colors.setColor(QPalette::Window, Palette::ground);
  page->setPalette(colors);
  page->setAutoFillBackground(true);
  page->setFont(systemFont(13.5));
  setTextColor(page, Palette::text);
}

QLabel* endText(const QString& text, int width, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setFixedWidth(width);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

}  // namespace vantrel::pageParts
