/*
 * Runs work on a thread of its own and watches there for processes to end. Both after and watch go
 * through run, which posts to an object living on that thread, so callbacks run there one at a
 * time and not on the caller's thread.
 */
#include "updater/ExitQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cmath>

#include "updater/Startup.h"

namespace vantrel::updater {
namespace {

int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Watches by looking: for kernels without pidfds.
void lookEvery2s(QObject* context, pid_t pid, std::function<void()> ended) {
  auto* timer = new QTimer(context);
  timer->setInterval(std::chrono::seconds(2));
  QObject::connect(timer, &QTimer::timeout, context, [timer, pid, ended] {
    if (processExists(pid)) return;
    timer->stop();
    timer->deleteLater();
    ended();
  });
  timer->start();
}

}  // namespace

ExitQueue::ExitQueue() : context_(new QObject) {
  thread_.setObjectName(QStringLiteral("host-exit"));
  context_->moveToThread(&thread_);
  // Deleted as the thread finishes, so the timers and notifiers it owns go on the thread they live
  // on.
  QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  thread_.start();
}

ExitQueue::~ExitQueue() {
  thread_.quit();
  thread_.wait();
}

void ExitQueue::run(std::function<void()> work) {
  QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void ExitQueue::after(double seconds, std::function<void()> work) {
  // A negative delay counts as 0; 0.25 seconds becomes 250 ms.
  const auto ms = static_cast<int>(std::lround(std::max(0.0, seconds) * 1000));
  // A timer starts on the thread that runs it.
  run([this, ms, work = std::move(work)] { QTimer::singleShot(ms, Qt::PreciseTimer, context_, work); });
}

void ExitQueue::watch(pid_t pid, std::function<void()> ended) {
  run([this, pid, ended = std::move(ended)] {
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) {
      lookEvery2s(context_, pid, ended);
      return;
    }
    // Readable once the process has ended; the descriptor stays open for the helper's life.
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, context_);
    QObject::connect(notifier, &QSocketNotifier::activated, context_, [notifier, ended] {
      // The pidfd stays readable after the process has ended, so without this ended would be
      // called over and over.
      notifier->setEnabled(false);
      ended();
    });
  });
}

}  // namespace vantrel::updater
