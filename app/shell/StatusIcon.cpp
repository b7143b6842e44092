#include "app/shell/StatusIcon.h"

#include <QIcon>
#include <QPixmap>

#include "app/shell/Glyph.h"

namespace vantrel {
namespace {

// Tray hosts ask for 16 to 24 pixels, or twice that on dense screens.
constexpr int kSizes[] = {18, 36};
// Most trays sit on a dark bar; there is no portable way to ask for its colour.
const QColor kInk(0xf2, 0xf2, 0xf2);

}  // namespace

StatusIcon::StatusIcon(QObject* parent) : QObject(parent) {
  tray_.setToolTip("Vantrel");
  menu_.addAction("Quit Vantrel", this, &StatusIcon::quitAsked);
  tray_.setContextMenu(&menu_);
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit clicked();
  });
  draw(std::nullopt);
  tray_.show();
}

void StatusIcon::draw(std::optional<double> progress) {
  const int bar = glyphBar(progress, kSizes[1]);
  if (bar == bar_) return;
  bar_ = bar;
  QIcon icon;
  for (const int pixels : kSizes) icon.addPixmap(QPixmap::fromImage(drawGlyph(progress, pixels, kInk)));
  tray_.setIcon(icon);
  emit drawn(bar);
}

}  // namespace vantrel
