#include "core/platform/WorkerPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vantrel::WorkerPriority {
namespace {

// getpriority's -1 is also a nice value: errno tells a failure apart.
int niceOfTask(id_t task) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, task);
  return errno == 0 ? nice : 0;
}

constexpr int kLowest = 19;

}  // namespace

int ofThisThread() { return niceOfTask(static_cast<id_t>(::gettid())); }

// The process's id names its first thread.
int ofProcess() { return niceOfTask(static_cast<id_t>(::getpid())); }

void lowerThisThread() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  const pid_t self = ::gettid();
  if (self == ::getpid()) return;
  const int wanted = std::min(kLowest, ofProcess() + kBelow);
  // Refused (not expected when lowering): the thread works at the priority it has.
  if (ofThisThread() < wanted) ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), wanted);
}

}  // namespace vantrel::WorkerPriority
