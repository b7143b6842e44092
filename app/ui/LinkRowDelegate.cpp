/*
 * Turns each line of the list model into pixels, reading everything through the model's roles and
 * keeping no state but the fonts. sizeHint gives the height of a line and paint fills it, so the
 * two have to agree on every kind: a gap or rule added in one needs its room in the other.
 */
#include "app/ui/LinkRowDelegate.h"

#include <QPainter>

#include "app/ui/LinkRows.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/Symbol.h"

namespace vantrel {
namespace {

using Kind = LinkRows::Kind;

using pageList::drawRule;
using pageList::drawWords;
using pageList::kHead;
using pageList::kRow;

// The gap between names and the margin under them.
constexpr int kNameGap = 4;
constexpr int kListEnd = 12;

}  // namespace

LinkRowDelegate::LinkRowDelegate(QObject* parent)
    : QAbstractItemDelegate(parent) {}

QSize LinkRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto kind = static_cast<Kind>(index.data(LinkRows::kindRole).toInt());
  const bool ruled = index.data(LinkRows::ruledRole).toBool();
  switch (kind) {
    case Kind::head:
      return {0, kHead + 1};
    case Kind::row:
      return {0, kRow + (ruled ? 1 : 0)};
    case Kind::name:
      return {0, fonts_.smallHeight + (ruled ? kListEnd + 1 : kNameGap)};
    case Kind::more:
      return {0, 2 + fonts_.smallHeight + kListEnd + 1};
  }
  return {0, kRow};
}

void LinkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect line = option.rect.adjusted(kSide, 0, -kSide, 0);
  const auto kind = static_cast<Kind>(index.data(LinkRows::kindRole).toInt());
  const bool ruled = index.data(LinkRows::ruledRole).toBool();
  const QString title = index.data(Qt::DisplayRole).toString();
  // The painter is shared by all lines, so changes such as antialiasing must not reach the next
  // one.
  painter->save();
  switch (kind) {
    case Kind::head: {
      const bool highlighted = index.data(LinkRows::highlightedRole).toBool();
      pageList::drawHead(*painter, line, fonts_, title, index.data(LinkRows::countRole).toString(),
                         highlighted ? Palette::brown : Palette::text2, highlighted ? Palette::brown : Palette::text,
                         pageList::Stack::fonts);
      break;
    }
    case Kind::row: {
      // Leaves out the rule's extra point, so text sits at the same height in rows with and
      // without a rule.
      const QRect band(line.left(), line.top(), line.width(), kRow);
      if (index.data(LinkRows::laptopRole).toBool()) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        drawSymbol(*painter, Symbol::laptopcomputer, QRectF(band.left(), band.center().y() - 7.5, 16, 16), 11,
                   Weight::regular, Palette::text2);
      }
      // Columns are placed from the right. QRect::right() is the last point inside, hence the + 1:
      // in a band from 0 to 799 the count starts at 740, the users at 490, and names end 16 points
      // before that.
      const QRect count(band.right() - kCount + 1, band.top(), kCount, kRow);
      const QRect users(count.left() - kUsedBy, band.top(), kUsedBy, kRow);
      const int left = band.left() + kLead;
      const int width = users.left() - 16 - left;
      pageList::drawNameAndDetail(*painter, QRect(left, band.top(), width, kRow), fonts_, title,
                                  index.data(LinkRows::detailRole).toString(), Palette::text, Qt::ElideRight,
                                  pageList::Stack::fonts);
      drawWords(*painter, users, fonts_.small, Palette::muted, index.data(LinkRows::usedByRole).toString(),
                Qt::AlignLeft, Qt::ElideRight);
      drawWords(*painter, count, fonts_.count, index.data(LinkRows::colorRole).value<QColor>(),
                index.data(LinkRows::countRole).toString(), Qt::AlignRight);
      if (ruled) drawRule(*painter, line, Palette::line);
      break;
    }
    case Kind::name: {
      const QRect box(line.left() + kLead, line.top(), line.width() - kLead - kUsedBy - kCount, fonts_.smallHeight);
      drawWords(*painter, box, fonts_.small, Palette::text2, title, Qt::AlignLeft, Qt::ElideMiddle);
      if (ruled) drawRule(*painter, line, Palette::line);
      break;
    }
    case Kind::more: {
      // The 2 points above the text are the ones sizeHint adds for this kind.
      const QRect box(line.left() + kLead, line.top() + 2, line.width() - kLead, fonts_.smallHeight);
      drawWords(*painter, box, fonts_.small, Palette::muted, title, Qt::AlignLeft);
      drawRule(*painter, line, Palette::line);
      break;
    }
  }
  painter->restore();
}

}  // namespace vantrel
