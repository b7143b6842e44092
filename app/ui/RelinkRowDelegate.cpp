/*
 * Paints the list's lines and answers clicks and tool tips on them without a widget per line.
 * parts() works out where the pieces of a line lie, from its rectangle and content alone. paint()
 * draws into those rectangles and hit() tests points against them, so what is seen and what can be
 * clicked agree. editorEvent() turns a hit into the pressed signal, and helpEvent() picks the tip
 * for the piece under the pointer.
 */
#include "app/ui/RelinkRowDelegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/ui/FamilyButton.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/RelinkRows.h"
#include "app/ui/Symbol.h"
#include "app/ui/Tick.h"

namespace vantrel {
namespace {

using Line = relinkPage::Line;

constexpr int kIconButton = 22;
constexpr int kWordsGap = 16;  // the least room between a row's words and its trailing part

// A control without text is a square symbol button; one with text is measured as the small ghost
// button that paint() draws.
QSize controlSize(const Line::Control& control) {
  if (control.text.isEmpty()) return {kIconButton, kIconButton};
  return FamilyButton::sizeFor(control.text, FamilyButton::Kind::ghost, FamilyButton::Size::small);
}

// The height without the one-point rule below it, which sizeHint() adds: a row is 46 + 1 = 47
// high.
int bandHeight(Line::Kind kind) {
  switch (kind) {
    case Line::Kind::head:
      return RelinkRowDelegate::kHead;
    case Line::Kind::row:
      return RelinkRowDelegate::kRow;
    case Line::Kind::file:
      return RelinkRowDelegate::kFile;
  }
  return RelinkRowDelegate::kRow;
}

void paintWords(QPainter& painter, const QRect& box, const QFont& font, const QColor& color, const QString& words,
                Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideNone) {
  painter.setFont(font);
  painter.setPen(color);
  const QString shown = elide == Qt::ElideNone ? words : QFontMetrics(font).elidedText(words, elide, box.width());
  painter.drawText(box, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

// The cast is unchecked: the delegate must sit directly on a RelinkRows, with no proxy model
// between, and the index must be valid. The reference holds until the model's next show().
const Line& lineAt(const QModelIndex& index) {
  return static_cast<const RelinkRows*>(index.model())->line(index.row());
}

}  // namespace

// parts() is static and measures with its own systemFont(12) and monoFont(13). file_ and count_
// must stay equal to those, or the drawn words no longer fit their rectangles.
RelinkRowDelegate::RelinkRowDelegate(QObject* parent)
    : QAbstractItemDelegate(parent),
      head_(systemFont(12.5)),
      name_(systemFont(13.5)),
      detail_(systemFont(12)),
      file_(systemFont(12)),
      count_(monoFont(13)) {}

// Lays out from the right edge inwards. In a row 600 wide at 0, the band runs from 32 up to 568; a
// single symbol button takes x 546 to 568 at y 12, and without a count the main part gets the
// remaining 514.
RelinkRowDelegate::Parts RelinkRowDelegate::parts(const QRect& rect, const Line& line) {
  const QRect inner = rect.adjusted(kSide, 0, -kSide, 0);
  const QRect band(inner.left(), inner.top(), inner.width(), bandHeight(line.kind));
  Parts out;
  if (line.kind == Line::Kind::head) {
    // A head gives its whole band to the count, which is drawn right-aligned. Its main part stays
    // empty, so a click there hits nothing.
    out.count = band;
    return out;
  }
  // The trailing part from the right: the controls, then the padding and the count.
  int right = band.right() + 1;
  out.controls.resize(line.controls.size());
  // Runs from the last control to the first, as room is taken from the right, yet stores each at
  // its own index, which hit() later reports.
  for (std::size_t n = line.controls.size(); n-- > 0;) {
    const QSize size = controlSize(line.controls[n]);
    right -= size.width();
    out.controls[n] = QRect(right, band.top() + (band.height() - size.height()) / 2, size.width(), size.height());
  }
  if (!line.endText.isEmpty()) {
    const int width = QFontMetrics(systemFont(12)).horizontalAdvance(line.endText);
    right -= width;
    out.end = QRect(right, band.top(), width, band.height());
  }
  if (!line.count.isEmpty()) {
    // The padding lies to the right of the count, between it and the controls or the band's end.
    right -= line.countPad;
    const int width = QFontMetrics(monoFont(13)).horizontalAdvance(line.count);
    right -= width;
    out.count = QRect(right, band.top(), width, band.height());
  }
  if (line.kind == Line::Kind::row) out.main = QRect(band.left(), band.top(), right - band.left(), band.height());
  return out;
}

int RelinkRowDelegate::hit(const QRect& rect, const Line& line, const QPoint& point) {
  const Parts at = parts(rect, line);
  for (std::size_t n = 0; n < at.controls.size(); ++n) {
    if (at.controls[n].contains(point)) return static_cast<int>(n);
  }
  // A line without a tap action gives nothing here, though its controls still answer.
  if (line.tap != Line::Act::none && at.main.contains(point)) return kMain;
  return kNothing;
}

QSize RelinkRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Every line ends in its one-point rule.
  return {0, bandHeight(lineAt(index).kind) + 1};
}

void RelinkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Line& line = lineAt(index);
  const QRect inner = option.rect.adjusted(kSide, 0, -kSide, 0);
  const QRect band(inner.left(), inner.top(), inner.width(), bandHeight(line.kind));
  const bool enabled = option.state.testFlag(QStyle::State_Enabled);
  painter->save();
  // Disabled lines are drawn faded, as disabled controls are.
  if (!enabled) painter->setOpacity(0.45);
  const Parts at = parts(option.rect, line);
  switch (line.kind) {
    case Line::Kind::head:
      paintWords(*painter, band.adjusted(kLead, 0, 0, 0), head_, Palette::text2, line.name, Qt::AlignLeft);
      paintWords(*painter, band, count_, Palette::text, line.count, Qt::AlignRight);
      painter->fillRect(QRect(inner.left(), band.bottom() + 1, inner.width(), 1), Palette::edge);
      break;
    case Line::Kind::row: {
      const int middle = band.center().y();
      // Whether `on` holds a value decides between tick and symbol; the value itself decides how
      // the tick looks.
      if (line.on) {
        Tick::draw(*painter, QRectF(band.left(), middle - 7, 14, 14), *line.on);
      } else if (const auto symbol = symbolNamed(QString::fromStdString(line.icon))) {
        const double side = symbolSide(9);
        drawSymbol(*painter, *symbol, QRectF(band.left(), middle - side / 2, side, side), 9, Weight::semibold,
                   Palette::faint);
      }
      const int left = band.left() + kLead;
      // Main ends where the count or the controls begin. With that end at 546 and the words
      // starting at 60, 546 - 16 - 60 = 470 is left; a very narrow list gives 0, not a negative
      // width.
      const int width = std::max(0, at.main.right() + 1 - kWordsGap - left);
      const int nameHeight = QFontMetrics(name_).height();
      // Includes the 2-point gap above the detail. A name 16 high and a detail of 14 + 2 start at
      // (46 - 32) / 2 = 7, which centres the pair.
      const int detailHeight = line.detail.isEmpty() ? 0 : QFontMetrics(detail_).height() + 2;
      const int top = band.top() + (kRow - nameHeight - detailHeight) / 2;
      // Muted only for a tick that is off; a line without a tick has no value here and keeps the
      // full text colour.
      paintWords(*painter, QRect(left, top, width, nameHeight), name_,
                 line.on == false ? Palette::muted : Palette::text, line.name, Qt::AlignLeft, Qt::ElideMiddle);
      if (!line.detail.isEmpty()) {
        paintWords(*painter, QRect(left, top + nameHeight + 2, width, detailHeight - 2), detail_, Palette::muted,
                   line.detail, Qt::AlignLeft, Qt::ElideMiddle);
      }
      break;
    }
    case Line::Kind::file: {
      const int left = band.left() + kLead;
      // Each later case lies further left and replaces the one before, since the end text stands
      // to the left of the controls.
      int right = band.right() - kWordsGap;
      if (!at.controls.empty()) right = at.controls.front().left() - kWordsGap;
      if (!at.end.isNull()) right = at.end.left() - kWordsGap;
      paintWords(*painter, QRect(left, band.top(), std::max(0, right - left), band.height()), file_, Palette::text2,
                 line.name, Qt::AlignLeft, Qt::ElideMiddle);
      if (!at.end.isNull()) paintWords(*painter, at.end, file_, Palette::text2, line.endText, Qt::AlignLeft);
      break;
    }
  }
  // Heads have already drawn their count and their own rule above.
  if (line.kind != Line::Kind::head) {
    if (!line.count.isEmpty()) paintWords(*painter, at.count, count_, Palette::text2, line.count, Qt::AlignLeft);
    for (std::size_t n = 0; n < line.controls.size(); ++n) {
      const auto& control = line.controls[n];
      if (control.text.isEmpty()) {
        if (const auto symbol = symbolNamed(QString::fromStdString(control.symbol))) {
          drawSymbol(*painter, *symbol, QRectF(at.controls[n]), 11, Weight::medium, Palette::faint);
        }
      } else {
        FamilyButton::draw(*painter, QRectF(at.controls[n]), control.text, FamilyButton::Kind::ghost,
                           FamilyButton::Size::small, enabled);
      }
    }
    painter->fillRect(QRect(inner.left(), band.bottom() + 1, inner.width(), 1), Palette::line);
  }
  painter->restore();
}

bool RelinkRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Only a left release on an enabled line counts; false leaves the other events unhandled.
  if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) return false;
  if (!option.state.testFlag(QStyle::State_Enabled)) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const int control = hit(option.rect, lineAt(index), mouse->position().toPoint());
  if (control == kNothing) return false;
  emit pressed(index.row(), control);
  return true;
}

bool RelinkRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event == nullptr || view == nullptr || !index.isValid()) return false;
  const Line& line = lineAt(index);
  QString help = line.help;
  const int control = hit(option.rect, line, event->pos());
  // kMain and kNothing are negative, so they keep the line's own help; a control with help of its
  // own replaces it.
  if (control >= 0 && !line.controls[static_cast<std::size_t>(control)].help.isEmpty()) {
    help = line.controls[static_cast<std::size_t>(control)].help;
  }
  if (help.isEmpty()) {
    // Takes away the tip of a neighbouring piece, which would otherwise stay up.
    QToolTip::hideText();
    return false;
  }
  QToolTip::showText(event->globalPos(), help, view);
  return true;
}

}  // namespace vantrel
