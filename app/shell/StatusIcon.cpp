#include "app/shell/StatusIcon.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>

#include "app/shell/Glyph.h"

namespace vantrel {
namespace {

// Tray hosts ask for 16 to 24 pixels, or twice that on dense screens.
constexpr int kSizes[] = {18, 36};

}  // namespace

StatusIcon::StatusIcon(QObject* parent) : QObject(parent) {
  tray_.setToolTip("Vantrel");
  menu_.addAction("Quit Vantrel", this, &StatusIcon::quitAsked);
  tray_.setContextMenu(&menu_);
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit clicked();
  });
  // The desktop switching between light and dark changes the application's palette.
  QCoreApplication::instance()->installEventFilter(this);
  draw(std::nullopt);
  tray_.show();
}

bool StatusIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
    bar_ = -2;
    draw(progress_);
  }
  return QObject::eventFilter(watched, event);
}

void StatusIcon::draw(std::optional<double> progress) {
  progress_ = progress;
  const int bar = glyphBar(progress, kSizes[1]);
  if (bar == bar_) return;
  bar_ = bar;
  // There is no portable way to ask a tray for its colour: the icon follows the desktop's
  // palette and carries a halo for a bar of the other kind.
  const GlyphInk ink = glyphInk(QApplication::palette());
  QIcon icon;
  for (const int pixels : kSizes) icon.addPixmap(QPixmap::fromImage(drawGlyph(progress, pixels, ink.ink, ink.halo)));
  tray_.setIcon(icon);
  emit drawn(bar);
}

}  // namespace vantrel
