#include "app/ui/LinkRowDelegate.h"

#include <QFontMetrics>
#include <QPainter>

#include "app/ui/LinkRows.h"
#include "app/ui/Look.h"
#include "app/ui/Palette.h"
#include "app/ui/Symbol.h"

namespace vantrel {
namespace {

using Kind = LinkRows::Kind;

// A row's and a head's height, the gap between names and the margin under them.
constexpr int kRow = 46;
constexpr int kHead = 40;
constexpr int kNameGap = 4;
constexpr int kListEnd = 12;

void rule(QPainter& painter, const QRect& line, const QColor& color) {
  painter.fillRect(QRect(line.left(), line.bottom(), line.width(), 1), color);
}

void drawWords(QPainter& painter, const QRect& box, const QFont& font, const QColor& color, const QString& words,
          Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideNone) {
  painter.setFont(font);
  painter.setPen(color);
  const QString shown = elide == Qt::ElideNone ? words : QFontMetrics(font).elidedText(words, elide, box.width());
  painter.drawText(box, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

}  // namespace

LinkRowDelegate::LinkRowDelegate(QObject* parent)
    : QAbstractItemDelegate(parent),
      head_(systemFont(12.5)),
      name_(systemFont(13.5)),
      detail_(systemFont(12)),
      small_(monoFont(11.5)),
      count_(monoFont(13)),
      smallHeight_(QFontMetrics(small_).height()) {}

QSize LinkRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto kind = static_cast<Kind>(index.data(LinkRows::kindRole).toInt());
  const bool ruled = index.data(LinkRows::ruledRole).toBool();
  switch (kind) {
    case Kind::head:
      return {0, kHead + 1};
    case Kind::row:
      return {0, kRow + (ruled ? 1 : 0)};
    case Kind::name:
      return {0, smallHeight_ + (ruled ? kListEnd + 1 : kNameGap)};
    case Kind::more:
      return {0, 2 + smallHeight_ + kListEnd + 1};
  }
  return {0, kRow};
}

void LinkRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect line = option.rect.adjusted(kSide, 0, -kSide, 0);
  const auto kind = static_cast<Kind>(index.data(LinkRows::kindRole).toInt());
  const bool ruled = index.data(LinkRows::ruledRole).toBool();
  const QString title = index.data(Qt::DisplayRole).toString();
  painter->save();
  switch (kind) {
    case Kind::head: {
      const QRect band(line.left(), line.top(), line.width(), kHead);
      const bool highlighted = index.data(LinkRows::highlightedRole).toBool();
      drawWords(*painter, band.adjusted(kLead, 0, 0, 0), head_, highlighted ? Palette::brown : Palette::text2, title,
           Qt::AlignLeft);
      drawWords(*painter, band, count_, highlighted ? Palette::brown : Palette::text,
           index.data(LinkRows::countRole).toString(), Qt::AlignRight);
      rule(*painter, line, Palette::edge);
      break;
    }
    case Kind::row: {
      const QRect band(line.left(), line.top(), line.width(), kRow);
      if (index.data(LinkRows::laptopRole).toBool()) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        drawSymbol(*painter, Symbol::laptopcomputer, QRectF(band.left(), band.center().y() - 7.5, 16, 16), 11,
                   Weight::regular, Palette::text2);
      }
      const QRect count(band.right() - kCount + 1, band.top(), kCount, kRow);
      const QRect users(count.left() - kUsedBy, band.top(), kUsedBy, kRow);
      const int left = band.left() + kLead;
      const int width = users.left() - 16 - left;
      const int nameHeight = QFontMetrics(name_).height();
      const int detailHeight = QFontMetrics(detail_).height();
      const int top = band.top() + (kRow - nameHeight - 2 - detailHeight) / 2;
      drawWords(*painter, QRect(left, top, width, nameHeight), name_, Palette::text, title, Qt::AlignLeft,
                Qt::ElideRight);
      drawWords(*painter, QRect(left, top + nameHeight + 2, width, detailHeight), detail_, Palette::muted,
           index.data(LinkRows::detailRole).toString(), Qt::AlignLeft, Qt::ElideMiddle);
      drawWords(*painter, users, small_, Palette::muted, index.data(LinkRows::usedByRole).toString(), Qt::AlignLeft,
           Qt::ElideRight);
      drawWords(*painter, count, count_, index.data(LinkRows::colorRole).value<QColor>(),
           index.data(LinkRows::countRole).toString(), Qt::AlignRight);
      if (ruled) rule(*painter, line, Palette::line);
      break;
    }
    case Kind::name: {
      const QRect box(line.left() + kLead, line.top(), line.width() - kLead - kUsedBy - kCount, smallHeight_);
      drawWords(*painter, box, small_, Palette::text2, title, Qt::AlignLeft, Qt::ElideMiddle);
      if (ruled) rule(*painter, line, Palette::line);
      break;
    }
    case Kind::more: {
      const QRect box(line.left() + kLead, line.top() + 2, line.width() - kLead, smallHeight_);
      drawWords(*painter, box, small_, Palette::muted, title, Qt::AlignLeft);
      rule(*painter, line, Palette::line);
      break;
    }
  }
  painter->restore();
}

}  // namespace vantrel
