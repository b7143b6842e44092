#pragma once

#include <QWidget>

namespace vantrel {

class Checker;
class ReportView;

// The report window's frame: made once, hidden when closed and shown again on the next
// report, centred on the screen only the first time. It holds the ReportView that follows
// the Checker's shown report and page.
class ReportWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kFirst{1120, 700};
  static constexpr QSize kSmallest{900, 520};

  explicit ReportWindow(Checker& checker, QWidget* parent = nullptr);

  // Shows the window in front and gives it the keyboard.
  void present();
  ReportView* view() const { return view_; }

 private:
  bool placed_ = false;
  ReportView* view_;
};

}  // namespace vantrel
