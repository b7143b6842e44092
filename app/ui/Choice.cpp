/*
 * Builds a small label over a row of buttons and paints the rounded outline around that row. Each
 * segment's look is fixed from its selected flag during construction, and a click only runs the
 * segment's action, so another selection shows once the page builds a new Choice.
 */
#include "app/ui/Choice.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/Look.h"
#include "app/ui/OneLine.h"
#include "app/ui/Palette.h"
#include "app/ui/PlainButton.h"

namespace vantrel {

Choice::Choice(const QString& label, std::vector<Segment> all, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("choice"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(8);
  outer->addWidget(fixedLabel(label, monoFont(11.5), Palette::muted, QStringLiteral("choiceLabel")), 0, Qt::AlignLeft);

  frame_ = new QWidget;
  frame_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* segments = new QHBoxLayout(frame_);
  segments->setContentsMargins(2, 2, 2, 2);
  segments->setSpacing(2);
  for (auto& segment : all) {
    auto* button = new PlainButton;
    button->setObjectName(QStringLiteral("segment"));
    button->setSelected(segment.selected);
    button->setFill(segment.selected ? Palette::edge : QColor(Qt::transparent), 2);
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(10, 0, 10, 0);
    auto* title = oneLine(segment.title, Qt::ElideMiddle, systemFont(12.5),
                          segment.selected ? Palette::text : Palette::text2, QStringLiteral("segmentTitle"));
    inside->addWidget(title);
    button->setFixedHeight(24);
    // The 20 are the two side margins of 10. A title hint of 100 gives a button of 120; a hint of
    // 300 is capped at 180, which leaves the title 160 and elides its middle.
    button->setFixedWidth(std::min(kWidest, title->sizeHint().width() + 20));
    // The action moves into the connection because the segments end with the constructor.
    connect(button, &QAbstractButton::clicked, this, [action = std::move(segment.action)] {
      if (action) action();
    });
    segments->addWidget(button);
  }
  outer->addWidget(frame_, 0, Qt::AlignLeft);
}

void Choice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Palette::edge, 1.0));
  painter.setBrush(Qt::NoBrush);
  // The half pixel inset puts the 1 px pen on pixel centres, so the line stays sharp and inside
  // the frame.
  painter.drawRoundedRect(QRectF(frame_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

}  // namespace vantrel
