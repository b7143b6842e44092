#include "app/shell/SelfCheckRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointingDevice>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/shell/SelfCheckEnd.h"
#include "app/state/Support.h"

namespace vantrel::selfcheck {
namespace {

constexpr double kPoll = 0.05;        // seconds between two evaluations of a wait
constexpr double kClickGap = 0.08;    // seconds after each half of a click
constexpr double kRaisePause = 1.0;   // seconds for a hidden window to come forward
constexpr qreal kPictureScale = 2.0;  // pictures are drawn at twice the window's size

void printLine(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void checkStep(const QString& text, bool ok, int& failures) {
  printLine(QStringLiteral("%1 %2").arg(ok ? QStringLiteral("pass") : QStringLiteral("FAIL"), text));
  if (!ok) ++failures;
}

void infoLine(const QString& text) { printLine(text); }

void pauseStep(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(std::llround(seconds * 1000.0)), &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitUntil(double timeout, const std::function<bool()>& condition) {
  const auto tries = static_cast<long long>(timeout / kPoll + 1e-9);
  for (long long n = 0; n < tries; ++n) {
    if (condition()) return true;
    pauseStep(kPoll);
  }
  return false;
}

void snapWindow(QWidget* view, const QString& name, int& failures, const QString& shots) {
  if (view == nullptr) {
    checkStep(QStringLiteral("picture ") + name, false, failures);
    return;
  }
  // The whole window around the view, its frame included where Qt draws one.
  QWidget* drawn = view->window();
  QPixmap picture(drawn->size() * kPictureScale);
  if (picture.isNull()) {
    checkStep(QStringLiteral("picture ") + name, false, failures);
    return;
  }
  picture.setDevicePixelRatio(kPictureScale);
  picture.fill(Qt::transparent);
  drawn->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  // A missing shots folder or a failed write is no failure of the application.
  picture.save(QDir(shots).filePath(name + QStringLiteral(".png")), "PNG");
}

QPoint clickPoint(QSize size, double x, double y) {
  const double across = size.width() - x;
  const double down = y >= 0 ? y : size.height() + y;
  return {static_cast<int>(std::floor(across)), static_cast<int>(std::floor(down))};
}

void clickSpot(QWidget* view, int& failures, Spot spot) {
  const double x = spot.fromLeft ? (view != nullptr ? view->width() : 0) - spot.x : spot.x;
  clickView(view, failures, x, spot.y);
}

void clickView(QWidget* view, int& failures, double x, double y) {
  if (view == nullptr) {
    checkStep(QStringLiteral("a window to click"), false, failures);
    return;
  }
  QWidget* top = view->window();
  if (!top->isVisible()) {
    top->show();
    top->raise();
    top->activateWindow();
    pauseStep(kRaisePause);
  }
  QWindow* handle = top->windowHandle();
  if (handle == nullptr) {
    checkStep(QStringLiteral("a window to click"), false, failures);
    return;
  }
  const QPointF inWindow = view->mapTo(top, clickPoint(view->size(), x, y));
  const QPointF global = top->mapToGlobal(inWindow);
  // Through the window, as the platform hands a real click over: Qt finds the widget under
  // the point, grabs the mouse for the release and lets the event climb to the parents.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, inWindow, inWindow, global, Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &event);
    pauseStep(kClickGap);
  }
}

QString lastLine(int failures, bool cleared) {
  if (failures > 0) return QStringLiteral("%1 FAILED").arg(failures);
  return cleared ? QStringLiteral("ALL PASS") : QStringLiteral("PASS, 1 SKIPPED");
}

int exitStatus(int failures) { return failures > 0 ? 1 : 0; }

std::optional<QString> refusalOf(const QString& folder) {
  const QDir dir(folder);
  for (const char* name : {".vantrel-scratch", ".vantrel-relink", ".vantrel-online"}) {
    if (QFileInfo::exists(dir.filePath(QString::fromLatin1(name)))) return std::nullopt;
  }
  return QStringLiteral(
             "The self-check changes the folder it checks for good, so it runs only on a fixture folder that "
             "carries \".vantrel-scratch\", \".vantrel-relink\" or \".vantrel-online\"; %1 carries none of them.")
      .arg(folder);
}

void finish(Run& run) {
  printLine(lastLine(run.failures, run.cleared));
  finishQuietly(run);
}

void finishQuietly(Run& run) {
  QDir(QString::fromStdString(support().data)).removeRecursively();
  std::fflush(nullptr);
  // At once: the application's own quitting (bookkeeping, waiting for jobs) is not part of a run.
  std::_Exit(exitStatus(run.failures));
}

}  // namespace vantrel::selfcheck
