#include "app/shell/PanelWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/state/ProblemReport.h"
#include "app/ui/PanelView.h"
#include "app/ui/ProblemView.h"

namespace vantrel {

PanelWindow::PanelWindow(Checker& checker, Kind kind, QWidget* parent)
    // Not kept on top: the report window opened from it must be able to come in front.
    : QWidget(parent, kind == Kind::popup ? Qt::Tool | Qt::FramelessWindowHint : Qt::WindowFlags(Qt::Window)),
      checker_(checker),
      kind_(kind) {
  setObjectName("panelWindow");
  setWindowTitle("Vantrel");
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new PanelView(&checker_, this);
  layout->addWidget(view_);
  connect(&checker_, &Checker::reportingChanged, this, &PanelWindow::showProblemForm);
  showProblemForm(checker_.reporting());
}

void PanelWindow::showProblemForm(bool reporting) {
  // A fresh form at each opening, so that it starts from an empty note.
  delete problem_;
  problem_ = nullptr;
  if (reporting) {
    problem_ = new ProblemView(checker_, ProblemView::reportSender(checker_),
                               DiagnosticFacts::thisMachine(ProblemReport::info(ProblemReport::kVersion).value_or("?")),
                               this);
    layout()->addWidget(problem_);
  }
  view_->setVisible(!reporting);
  if (isVisible()) fit();
}

std::optional<std::string> PanelWindow::droppedPath(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile().toStdString();
  }
  return std::nullopt;
}

void PanelWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (droppedPath(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void PanelWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (droppedPath(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void PanelWindow::dropEvent(QDropEvent* event) {
  const auto path = droppedPath(event->mimeData());
  if (!path) {
    event->ignore();
    return;
  }
  checker_.setReporting(false);
  checker_.check(*path);
  event->acceptProposedAction();
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
  if (kind_ == Kind::popup && event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (kind_ == Kind::window && event->isAccepted()) emit closed();
}

bool PanelWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The layout only ever grows a window to fit; a shorter state (the end of a check, fewer
  // recent folders) shrinks it back to what it shows.
  if (event->type() == QEvent::LayoutRequest && isVisible()) fit();
  return handled;
}

void PanelWindow::fit() {
  const QSize wanted = problem_ != nullptr ? problem_->sizeHint() : view_->fittingSize();
  if (wanted == size()) return;
  resize(wanted);
  if (kind_ == Kind::popup) place(anchor_);
}

void PanelWindow::present(const QRect& anchor) {
  anchor_ = anchor;
  if (!isVisible()) {
    resize(problem_ != nullptr ? problem_->sizeHint() : view_->fittingSize());
    if (kind_ == Kind::popup) place(anchor);
    show();
  }
  raise();
  activateWindow();
}

void PanelWindow::place(const QRect& anchor) {
  // Under the icon when the tray says where it is, else in the top right corner of the
  // screen, where trays usually are.
  QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size = this->size();
  QPoint at = anchor.isValid() ? QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 4)
                               : QPoint(area.right() - size.width() - 8, area.top() + 8);
  if (at.y() + size.height() > area.bottom()) at.setY(anchor.top() - size.height() - 4);
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  move(at);
}

}  // namespace vantrel
