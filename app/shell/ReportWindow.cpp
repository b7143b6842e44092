#include "app/shell/ReportWindow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include "app/ui/Palette.h"

namespace vantrel {

ReportWindow::ReportWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("reportWindow");
  setWindowTitle("Vantrel");
  setMinimumSize(kSmallest);
  resize(kFirst);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Palette::ground);
  setPalette(dark);
  setAutoFillBackground(true);
}

void ReportWindow::present() {
  if (!placed_) {
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(), size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  show();
  raise();
  activateWindow();
}

}  // namespace vantrel
