/*
 * Frames the report view in a top-level window with its own background colour and no margins. The
 * constructor sets everything but the position, which present() works out on its first call.
 */
#include "app/shell/ReportWindow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ui/Palette.h"
#include "app/ui/ReportView.h"

namespace vantrel {

ReportWindow::ReportWindow(Checker& checker, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(new ReportView(checker)) {
  setObjectName("reportWindow");
  setWindowTitle("Vantrel");
  setMinimumSize(kSmallest);
  resize(kFirst);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Palette::ground);
  setPalette(dark);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The view was created without a parent; adding it to the layout makes this window its owner.
  layout->addWidget(view_);
}

void ReportWindow::present() {
  if (!placed_) {
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // A 1120 by 700 window on a free area of 1920 by 1080 at the origin lands at (400, 190).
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
