#pragma once

#include <QMenu>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>
#include <optional>

namespace vantrel {

// The tray icon. Made only where a tray exists. Main thread only.
class StatusIcon : public QObject {
  Q_OBJECT

 public:
  explicit StatusIcon(QObject* parent = nullptr);

  // Shows the progress of a check (none: the idle icon). The icon is drawn again only
  // when the drawn line changes length, since every new icon travels to the tray host,
  // and when the desktop's palette changes.
  void draw(std::optional<double> progress);
  // Where the tray shows the icon; empty when the tray host does not tell.
  QRect geometry() const { return tray_.geometry(); }
  QSystemTrayIcon& tray() { return tray_; }

 signals:
  // The icon was clicked (or activated from the keyboard).
  void clicked();
  void quitAsked();
  // A new picture went to the tray, its line `bar` pixels long at 36 pixels (-1: idle).
  void drawn(int bar);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu menu_;  // outlives the icon that shows it
  QSystemTrayIcon tray_;
  int bar_ = -2;  // the line of the picture shown; -2 before the first
  std::optional<double> progress_;
};

}  // namespace vantrel
