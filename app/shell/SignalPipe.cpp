/*
 * Carries SIGTERM and SIGINT out of the signal handler through a socket pair whose reading end
 * wakes a notifier in the event loop. The descriptors and former handlers are file-wide because a
 * signal handler gets no object.
 */
#include "app/shell/SignalPipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vantrel {
namespace {

int ends[2] = {-1, -1};  // [0] written by the handler, [1] read on the main thread
struct sigaction previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

extern "C" void onSignal(int) {
  // write may change errno under the code that the signal interrupted.
  const int saved = errno;
  const char byte = 1;
  // Non-blocking: a full pipe already holds a wake-up, so a lost byte loses nothing.
  [[maybe_unused]] const auto written = ::write(ends[0], &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
    qWarning("Vantrel: no socket pair for termination signals");
    return;
  }
  notifier_ = new QSocketNotifier(ends[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::drain);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed last, once ends[0] is valid for the handler to write to.
  for (int n = 0; n < 2; ++n) sigaction(kSignals[n], &action, &previous[n]);
}

SignalPipe::~SignalPipe() {
  if (notifier_ == nullptr) return;
  // Handlers go back before the ends close, or a late signal would write to a closed descriptor.
  for (int n = 0; n < 2; ++n) sigaction(kSignals[n], &previous[n], nullptr);
  ::close(ends[0]);
  ::close(ends[1]);
  ends[0] = ends[1] = -1;
}

void SignalPipe::drain() {
  char bytes[64];
  // Reads until nothing is left, so three waiting bytes give one terminate().
  while (::read(ends[1], bytes, sizeof bytes) > 0) {
  }
  emit terminate();
}

}  // namespace vantrel
