#pragma once

#include <QAbstractItemDelegate>

#include "app/ui/PageList.h"

namespace vantrel {

// Draws the lines of LinkRows as the linked-files page lays them out: heads with their
// count, rows with the laptop symbol, name and detail, who uses the files and how many,
// the file names under a place and the button under them, each closed by its rule. The
// page's margins are drawn inside each line. Heights depend only on a line's kind and
// rule, so laying out a long list asks nothing of the fonts per line. GUI thread only.
class LinkRowDelegate : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  // The page's measures, which the column heads over the list share: the side margin, the
  // lead before names (the symbol's column), the "Used by" and count columns.
  static constexpr int kSide = pageList::kSide;
  static constexpr int kLead = pageList::kLead;
  static constexpr int kUsedBy = 250;
  static constexpr int kCount = 60;

  explicit LinkRowDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  pageList::Fonts fonts_;
};

}  // namespace vantrel
