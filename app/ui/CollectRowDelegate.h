#pragma once

#include <QAbstractItemDelegate>

#include "app/ui/PageList.h"

namespace vantrel {

// Draws the lines of CollectRows as the page's group heads and lines look: a head with its
// count; a project with its tick, name over place, its number of files and its size in
// their columns; a file to download with "Show in Folder" at its end; the lines that only
// tell something. Each closed by its rule, the page's margins drawn inside each line, the
// list's bottom margin under the last. The line the keyboard is on is shown while the
// list has the keyboard. Heights depend only on a line's kind. GUI thread only.
class CollectRowDelegate : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  // The columns of a project's files and size, which the column heads over the list share.
  static constexpr int kFiles = 80;
  static constexpr int kSize = 110;

  explicit CollectRowDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  pageList::Fonts fonts_;
  QFont end_;
};

}  // namespace vantrel
