#pragma once

#include <QAbstractItemDelegate>
#include <QFont>
#include <QRect>
#include <vector>

#include "app/state/RelinkPage.h"

namespace vantrel {

// Draws the lines of RelinkRows as the page lines of the Relink page: section heads with
// their count; rows with a tick or symbol, name and detail, a count and small buttons;
// file lines under an open row. The page's side margins are drawn inside each line. A
// click is told through `pressed` with the control it hit. Heights depend only on a
// line's kind. GUI thread only.
class RelinkRowDelegate : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kSide = 32;
  static constexpr int kLead = 28;
  static constexpr int kRow = 46;
  static constexpr int kHead = 40;
  static constexpr int kFile = 34;

  // Where a line's parts lie within its rectangle in the list.
  struct Parts {
    QRect main;                   // what a tap acts on; empty for heads and file lines
    std::vector<QRect> controls;  // one per control of the line, left to right
    QRect count;
    QRect end;  // a file line's trailing text
  };
  static Parts parts(const QRect& rect, const relinkPage::Line& line);
  // The main part (-1) or a control (its index) under `point`; nothing (-2) elsewhere.
  static constexpr int kMain = -1;
  static constexpr int kNothing = -2;
  static int hit(const QRect& rect, const relinkPage::Line& line, const QPoint& point);

  explicit RelinkRowDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 signals:
  // A click released on a line's main part (control kMain) or on one of its controls.
  void pressed(int row, int control);

 private:
  QFont head_;
  QFont name_;
  QFont detail_;
  QFont file_;
  QFont count_;
};

}  // namespace vantrel
