#include "app/ui/PageParts.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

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

}  // namespace vantrel::pageParts
