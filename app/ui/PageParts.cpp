/*
 * Gathers the steps by which a page clears and refills its layouts, as free functions without
 * shared state. emptyOut() takes the old parts away, and the builders make new ones: some add them
 * to the layout they are given, others return them for the caller to place.
 */
#include "app/ui/PageParts.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/Palette.h"
#include "app/ui/ProgressLine.h"

namespace vantrel::pageParts {

void emptyOut(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop and the widget keeps its parent until then, so it is
      // hidden at once to keep it from showing beside its replacement.
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      emptyOut(inner);
    }
    // This frees a nested layout itself, emptied just above, but not a widget: a widget's item
    // does not own it.
    delete item;
  }
}

void fadeOut(QWidget* widget) {
  auto* faded = new QGraphicsOpacityEffect(widget);
  faded->setOpacity(0.45);
  // The widget owns its effect and holds one at a time, so an earlier effect is deleted here.
  widget->setGraphicsEffect(faded);
}

QVBoxLayout* stack() {
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

QVBoxLayout* stackIn(QWidget* on) {
  auto* layout = stack();
  // `on` must have no layout yet, since QWidget does not replace an existing one.
  on->setLayout(layout);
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

FamilyButton* footButton(QBoxLayout* line, const QString& text, FamilyButton::Kind kind, const QString& name,
                         std::function<void()> action) {
  auto* made = new FamilyButton(text, kind);
  made->setObjectName(name);
  // The button is also the connection's context, so the action goes away with it.
  QObject::connect(made, &QAbstractButton::clicked, made, [action = std::move(action)] {
    if (action) action();
  });
  line->addWidget(made);
  return made;
}

Progress addProgress(QBoxLayout* line, double fraction, const QString& text, const QString& name) {
  auto* words = new QVBoxLayout;
  words->setSpacing(8);
  // The layout's widget owns both parts; the returned pointers are good until emptyOut() clears
  // `line` and the event loop deletes them.
  const Progress made{
      .line = new ProgressLine(fraction),
      .words = oneLine(text, Qt::ElideMiddle, monoFont(11.5), Palette::muted, QStringLiteral("progressText"))};
  made.line->setObjectName(name);
  words->addWidget(made.line);
  words->addWidget(made.words);
  line->addLayout(words, 1);
  return made;
}

}  // namespace vantrel::pageParts
