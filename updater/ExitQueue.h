#pragma once

#include <sys/types.h>

#include <QObject>
#include <QThread>
#include <functional>

namespace vantrel::updater {

// The thread that waits for the application: it watches the application's process (a pidfd)
// and runs the waits that follow its end, one after another, whatever the main thread is
// doing. Made and destroyed on the main thread; `run` and `after` may be called from any
// thread, their functions run on this one.
class ExitQueue {
 public:
  ExitQueue();
  ~ExitQueue();
  ExitQueue(const ExitQueue&) = delete;
  ExitQueue& operator=(const ExitQueue&) = delete;

  void run(std::function<void()> work);
  void after(double seconds, std::function<void()> work);

  // Calls `ended` on this thread when process `pid` ends. A process that is already gone,
  // or one the kernel cannot watch, is looked at every 2 seconds instead; `ended` may come
  // more than once, so it must be idempotent.
  void watch(pid_t pid, std::function<void()> ended);

 private:
  QThread thread_;
  QObject* context_;  // lives on thread_, deleted when it finishes
};

}  // namespace vantrel::updater
