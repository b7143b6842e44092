/*
 * Sets up a scrolling list view whose lines can act as buttons, and holds the painting helpers for
 * delegates that draw such lines. Pointer and keyboard ask the same takesClicks_ predicate, and an
 * accepted key ends in the clicked signal, so one handler serves both. The helpers keep no state:
 * the caller passes in a measured Fonts, drawHead() and drawNameAndDetail() work out the boxes,
 * and drawWords() paints into them.
 */
#include "app/ui/PageList.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "app/ui/Look.h"
#include "app/ui/Palette.h"

namespace vantrel {

PageList::PageList(TakesClicks takesClicks, QWidget* parent) : QListView(parent), takesClicks_(std::move(takesClicks)) {
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The scroll bar counts pixels in this mode, so the single step of 20 below means 20 pixels and
  // not 20 lines.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(20);
  // A bar that is always there keeps the viewport's width the same when lines come or go, so words
  // are not shortened anew.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view emits entered() and viewportEntered() without a pressed button only when mouse
  // tracking is on; the cursor changes below depend on both.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  // A thin bar in the page's colours rather than the platform's light one.
  verticalScrollBar()->setStyleSheet(pageList::scrollBarStyle());
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
    if (takesClicks_ && takesClicks_(index))
      viewport()->setCursor(Qt::PointingHandCursor);
    else
      viewport()->unsetCursor();
  });
  // Moving from a line to the empty space below the last one emits this signal and not entered(),
  // so without it the pointing hand would stay.
  connect(this, &QAbstractItemView::viewportEntered, this, [this] { viewport()->unsetCursor(); });
}

QString pageList::scrollBarStyle() {
  // The arrow buttons get no height and the areas beside the handle no fill, which leaves just the
  // handle in sight: 10px of bar less a 2px margin on each side makes it 6px wide.
  return QStringLiteral(
      "QScrollBar:vertical{background:transparent;width:10px;margin:0}"
      "QScrollBar::handle:vertical{background:#3f3b35;border-radius:4px;min-height:24px;margin:2px}"
      "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
      "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}");
}

void PageList::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Select ||
                     event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the number pad carries KeypadModifier, so that one is masked out; with Shift, Ctrl or
  // another modifier the key goes on to QListView, as it does on a disabled line or with an empty
  // predicate.
  if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
       current.isValid() && current.flags().testFlag(Qt::ItemIsEnabled) &&
      takesClicks_ && takesClicks_(current)) {
    emit clicked(current);
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

namespace pageList {

// Members are initialised in the order of their declaration, so the fonts must stay declared
// before the heights measured from them. The label heights round up: a height of 15.2 gives 16.
Fonts::Fonts()
    : head(systemFont(12.5)),
      name(systemFont(13.5)),
      detail(systemFont(12)),
      small(monoFont(11.5)),
      count(monoFont(13)),
      nameHeight(QFontMetrics(name).height()),
      detailHeight(QFontMetrics(detail).height()),
      smallHeight(QFontMetrics(small).height()),
      nameLabel(static_cast<int>(std::ceil(QFontMetricsF(name).height()))),
      detailLabel(static_cast<int>(std::ceil(QFontMetricsF(detail).height()))),
      headLabel(static_cast<int>(std::ceil(QFontMetricsF(head).height()))),
      countLabel(static_cast<int>(std::ceil(QFontMetricsF(count).height()))) {}

void drawWords(QPainter& painter, const QRect& box, const QFont& font, const QColor& color, const QString& words,
               Qt::Alignment alignment, Qt::TextElideMode elide) {
  painter.setFont(font);
  painter.setPen(color);
  const QString shown = elide == Qt::ElideNone ? words : QFontMetrics(font).elidedText(words, elide, box.width());
  painter.drawText(box, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

int labelWidth(const QFont& font, const QString& words) {
  return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, words).width();
}

void drawRule(QPainter& painter, const QRect& line, const QColor& color) {
  // QRect::bottom() is top + height - 1, so the rule fills the last row inside `line`: with top 0
  // and height 41 it lies at 40, just under a head's 40 points.
  painter.fillRect(QRect(line.left(), line.bottom(), line.width(), 1), color);
}

void drawHead(QPainter& painter, const QRect& line, const Fonts& fonts, const QString& title, const QString& count,
              const QColor& titleColor, const QColor& countColor, Stack stack) {
  const QRect band(line.left(), line.top(), line.width(), kHead);
  // A label is centred in the band at its own height.
  const auto centred = [&band, stack](int height) {
    // A label 15 high starts (40 - 15) / 2 = 12 below the band's top; with Stack::fonts the whole
    // band is used and drawWords() does the centring.
    return stack == Stack::labels ? QRect(band.left(), band.top() + (kHead - height) / 2, band.width(), height) : band;
  };
  drawWords(painter, centred(fonts.headLabel).adjusted(kLead, 0, 0, 0), fonts.head, titleColor, title, Qt::AlignLeft,
            Qt::ElideRight);
  if (stack == Stack::fonts) {
    drawWords(painter, band, fonts.count, countColor, count, Qt::AlignRight);
  } else {
    // A label at its own width at the right end, its words from its left edge.
    const int width = labelWidth(fonts.count, count);
    // Only the left edge moves: in a band 600 wide, a count 20 wide starts at 580 and keeps the
    // right edge.
    drawWords(painter, centred(fonts.countLabel).adjusted(band.width() - width, 0, 0, 0), fonts.count, countColor,
              count, Qt::AlignLeft);
  }
  drawRule(painter, line, Palette::edge);
}

void drawNameAndDetail(QPainter& painter, const QRect& box, const Fonts& fonts, const QString& name,
                       const QString& detail, const QColor& nameColor, Qt::TextElideMode nameElide, Stack stack) {
  const bool labels = stack == Stack::labels;
  const int nameHeight = labels ? fonts.nameLabel : fonts.nameHeight;
  const int detailHeight = labels ? fonts.detailLabel : fonts.detailHeight;
  // The 2 is the spacing PageLine puts between name and detail; change both together or drawn rows
  // and widget rows drift apart.
  const int words = detail.isEmpty() ? nameHeight : nameHeight + 2 + detailHeight;
  // A layout gives the odd point of the room left over to the space above.
  const int top = box.top() + (labels ? kRow - words + 1 : kRow - words) / 2;
  drawWords(painter, QRect(box.left(), top, box.width(), nameHeight), fonts.name, nameColor, name, Qt::AlignLeft,
            nameElide);
  if (detail.isEmpty()) return;
  drawWords(painter, QRect(box.left(), top + nameHeight + 2, box.width(), detailHeight), fonts.detail, Palette::muted,
            detail, Qt::AlignLeft, Qt::ElideMiddle);
}

}  // namespace pageList
}  // namespace vantrel
