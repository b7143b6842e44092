#include "app/shell/AppDelegate.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <utility>

#include "app/shell/Tack.h"
#include "app/ui/PanelView.h"
#include "core/platform/Dates.h"

namespace vantrel {

AppDelegate::AppDelegate(Checker& checker, Mode mode, Tray tray, QObject* parent)
    : QObject(parent), checker_(checker), mode_(mode), tray_(tray) {}

AppDelegate::~AppDelegate() {
  checker_.progress = [](std::optional<double>) {};
  checker_.openReport = [](const SharedReport&) {};
}

void AppDelegate::launched() {
  if (hasLaunched()) return;
  if (mode_ == Mode::normal) {
    Tack::shared().safeToRelaunch = [self = QPointer<AppDelegate>(this)] { return !self || !self->checker_.busy(); };
    Tack::shared().start();
  }

  const bool tray = tray_ == Tray::whenAvailable && QSystemTrayIcon::isSystemTrayAvailable();
  if (tray) {
    icon_ = std::make_unique<StatusIcon>();
    connect(icon_.get(), &StatusIcon::clicked, this, &AppDelegate::toggle);
    connect(icon_.get(), &StatusIcon::quitAsked, this, &AppDelegate::quitAsked);
  }
  panel_ = std::make_unique<PanelWindow>(checker_, tray ? PanelWindow::Kind::popup : PanelWindow::Kind::window);
  // Without a tray the panel window is all there is of the application.
  connect(panel_.get(), &PanelWindow::closed, this, &AppDelegate::quitAsked);
  connect(panel_->view(), &PanelView::quitAsked, this, &AppDelegate::quitAsked);

  checker_.progress = [self = QPointer<AppDelegate>(this)](std::optional<double> fraction) {
    if (self) self->drawProgress(fraction);
  };
  checker_.openReport = [self = QPointer<AppDelegate>(this)](const SharedReport& report) {
    if (self) self->openReport(report);
  };

  const QStringList early = std::exchange(early_, {});
  connect(&tick_, &QTimer::timeout, this, [this] { checker_.folders().tick(now()); });
  tick_.start(kTickEvery);
  QTimer::singleShot(kShowDelay, this, [this, early] {
    showPanel();
    // Only the first: one check runs at a time.
    if (!early.isEmpty()) checker_.check(early.front().toStdString());
  });
}

void AppDelegate::open(const QStringList& paths) {
  if (!hasLaunched()) {
    early_.append(paths);
    return;
  }
  // A later launch without folders still brings the panel up.
  showPanel();
  if (!paths.isEmpty()) checker_.check(paths.front().toStdString());
}

void AppDelegate::showPanel() {
  if (!panel_) return;
  panel_->present(icon_ ? icon_->geometry() : QRect());
}

void AppDelegate::toggle() {
  if (!panel_) return;
  if (panel_->isVisible())
    panel_->hide();
  else
    showPanel();
}

void AppDelegate::openReport(const SharedReport& report) {
  if (!checker_.shown() || checker_.shown()->root != report->root) checker_.setPage(Page::links);
  checker_.setShown(report);
  // The panel of a tray stays out of the way; a panel window stays where it is.
  if (panel_ && panel_->kind() == PanelWindow::Kind::popup) panel_->hide();
  if (!window_) window_ = std::make_unique<ReportWindow>(checker_);
  window_->present();
}

Qt::DropAction AppDelegate::draggingEntered(const DraggingInfo& drag) {
  if (!panel_) return Qt::IgnoreAction;
  // Through the panel's own handling of drags, as a drag from the file manager arrives.
  QDragEnterEvent event(panel_->rect().center(), drag.draggingSourceOperationMask(), &drag.draggingPasteboard(),
                        Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel_.get(), &event);
  return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

bool AppDelegate::performDragOperation(const DraggingInfo& drag) {
  if (!panel_ || !PanelWindow::droppedPath(&drag.draggingPasteboard())) return false;
  showPanel();
  // Qt hands a drop only to the widget that took the drag's arrival, and forgets it after
  // the drop: every drop comes in over the panel first.
  if (draggingEntered(drag) == Qt::IgnoreAction) return false;
  QDropEvent event(QPointF(panel_->rect().center()), drag.draggingSourceOperationMask(), &drag.draggingPasteboard(),
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel_.get(), &event);
  return event.isAccepted();
}

void AppDelegate::drawProgress(std::optional<double> fraction) {
  if (icon_) icon_->draw(fraction);
}

}  // namespace vantrel
