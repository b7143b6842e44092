#pragma once

#include <QMimeData>
#include <QRect>
#include <QWidget>
#include <optional>
#include <string>

#include "app/state/Checker.h"

namespace vantrel {

class PanelView;
class ProblemView;

// The window around the panel. Beside a tray icon it is a frameless tool window that the
// icon toggles and Escape closes; losing the focus leaves it open, since users drag
// folders into it from the file manager. Without a tray it is a small ordinary window.
// Either way it is where folders are dropped: file URLs only, the first one is checked.
// It takes the height of what the panel shows, shrinking as well as growing.
class PanelWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { popup, window };

  PanelWindow(Checker& checker, Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  PanelView* view() const { return view_; }
  ProblemView* problemView() const { return problem_; }
  // Shows the panel (near `anchor`, the tray icon's place, when the tray tells one) and
  // gives it the keyboard.
  void present(const QRect& anchor);
  // The first local file of a drop, or nothing when there is none.
  static std::optional<std::string> droppedPath(const QMimeData* data);

 signals:
  // The user closed the panel window (only a panel without a tray can be closed).
  void closed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void place(const QRect& anchor);
  // The problem form in place of the panel while the Checker is reporting.
  void showProblemForm(bool reporting);
  // Takes the size the panel asks for, staying by the icon.
  void fit();

  Checker& checker_;
  const Kind kind_;
  PanelView* view_ = nullptr;
  ProblemView* problem_ = nullptr;
  QRect anchor_;
};

}  // namespace vantrel
