#pragma once

#include <QWidget>

namespace vantrel {

// The report window's frame: made once, hidden when closed and shown again on the next
// report, centred on the screen only the first time.
class ReportWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kFirst{1120, 700};
  static constexpr QSize kSmallest{900, 520};

  explicit ReportWindow(QWidget* parent = nullptr);

  // Shows the window in front and gives it the keyboard.
  void present();

 private:
  bool placed_ = false;
};

}  // namespace vantrel
