/*
 * Paints one line of CollectRows from its roles and tells the list how high that line is.
 * sizeHint() and paint() both derive the height from the kind, plus one pixel for the rule, and
 * have to agree or lines would overlap or leave gaps. paint() works from the right edge inwards:
 * the columns or the end words first, then the name and detail in the width that is left.
 */
#include "app/ui/CollectRowDelegate.h"

#include <QPainter>

#include "app/ui/CollectRows.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/Tick.h"

namespace vantrel {

CollectRowDelegate::CollectRowDelegate(QObject* parent) : QAbstractItemDelegate(parent), end_(systemFont(12)) {}

QSize CollectRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // The list's margin under its last line.
  constexpr int kListEnd = 12;
  const auto kind = static_cast<CollectRows::Kind>(index.data(CollectRows::kindRole).toInt());
  const bool head = kind == CollectRows::Kind::head;
  const int height = (head ? pageList::kHead : pageList::kRow) + 1;
  return {0, index.data(CollectRows::lastRole).toBool() ? height + kListEnd : height};
}

void CollectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  using Kind = CollectRows::Kind;
  const auto kind = static_cast<Kind>(index.data(CollectRows::kindRole).toInt());
  QRect line = option.rect.adjusted(pageList::kSide, 0, -pageList::kSide, 0);
  // The rectangle of the last line includes the list's bottom margin. The height is set from the
  // kind again so that the rule closes the line itself and not the margin.
  line.setHeight((kind == Kind::head ? pageList::kHead : pageList::kRow) + 1);
  const QString title = index.data(Qt::DisplayRole).toString();
  painter->save();
  if (kind == Kind::head) {
    pageList::drawHead(*painter, line, fonts_, title, index.data(CollectRows::countRole).toString(), Palette::text2,
                       Palette::text, pageList::Stack::labels);
    painter->restore();
    return;
  }
  if (option.state.testFlag(QStyle::State_HasFocus)) {
    // Where the keyboard is: Space ticks this line.
    painter->fillRect(line.adjusted(-8, 0, 8, -1), Palette::panel2);
  }
  const QRect band(line.left(), line.top(), line.width(), pageList::kRow);
  // QRect::right() is the last pixel inside, so one more gives the edge. With an edge at 632 the
  // size column starts at 522, the files column at 442, and the name ends at 426, 16 before it.
  int right = band.right() + 1;
  QColor nameColor = Palette::text;
  if (kind == Kind::project) {
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    Tick::draw(*painter, QRectF(band.left(), band.top() + (pageList::kRow - 14) / 2, 14, 14), on);
    if (!on) nameColor = Palette::muted;
    const QRect size(right - kSize, band.top(), kSize, pageList::kRow);
    const QRect files(size.left() - kFiles, band.top(), kFiles, pageList::kRow);
    pageList::drawWords(*painter, size, fonts_.count, Palette::text2, index.data(CollectRows::sizeRole).toString(),
                        Qt::AlignRight);
    pageList::drawWords(*painter, files, fonts_.count, Palette::text2, index.data(CollectRows::filesRole).toString(),
                        Qt::AlignRight);
    right = files.left();
  } else if (kind == Kind::download) {
    const QString end = index.data(CollectRows::endRole).toString();
    // The end words take their measured width, so a longer text narrows the name instead of
    // running into it.
    const int width = pageList::labelWidth(end_, end);
    pageList::drawWords(*painter, QRect(right - width, band.top(), width, pageList::kRow), end_, Palette::text2, end,
                        Qt::AlignLeft);
    right -= width;
  }
  // The lead is kept on every line below a head, so names align whether or not a tick stands
  // before them. Lines that only tell something have no column and use the full width.
  const int left = band.left() + pageList::kLead;
  pageList::drawNameAndDetail(*painter, QRect(left, band.top(), right - 16 - left, pageList::kRow), fonts_, title,
                              index.data(CollectRows::detailRole).toString(), nameColor, Qt::ElideMiddle,
                              pageList::Stack::labels);
  pageList::drawRule(*painter, line, Palette::line);
  painter->restore();
}

}  // namespace vantrel
