/*
 * Makes each system call and passes its result through told, which hands it back unchanged after
 * reporting to a watch, if one is set. The call runs first, as an argument of told, so failed
 * calls are reported too.
 */
#include "core/platform/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace vantrel::SystemCalls {
namespace {

Watch watching;
// Spares the calls a look at the watch while no test watches.
std::atomic<bool> anyWatch{false};

int told(Call call, std::string_view path, int fd, int result) {
  if (anyWatch.load(std::memory_order_acquire)) {
    // The watch may change errno, which must still tell the caller why the system call failed.
    const int error = errno;
    // An openat in folder 5 that returns 7 reports 7, not 5.
    watching(call, path, call == Call::open || call == Call::openat ? result : fd);
    errno = error;
  }
  return result;
}

}  // namespace

int stat(const char* path, struct stat* out) { return told(Call::stat, path, -1, ::stat(path, out)); }

int lstat(const char* path, struct stat* out) { return told(Call::lstat, path, -1, ::lstat(path, out)); }

int fstat(int fd, struct stat* out) { return told(Call::fstat, {}, fd, ::fstat(fd, out)); }

int fstatat(int folder, const char* name, struct stat* out, int flags) {
  return told(Call::fstatat, name, folder, ::fstatat(folder, name, out, flags));
}

int access(const char* path, int mode) { return told(Call::access, path, -1, ::access(path, mode)); }

int open(const char* path, int flags, mode_t mode) { return told(Call::open, path, -1, ::open(path, flags, mode)); }

int openat(int folder, const char* name, int flags, mode_t mode) {
  return told(Call::openat, name, folder, ::openat(folder, name, flags, mode));
}

void watchForTesting(Watch watch) {
  // Off before the watch is replaced, on after: a thread that loads true also sees the new watch.
  anyWatch.store(false, std::memory_order_release);
  watching = std::move(watch);
  if (watching) anyWatch.store(true, std::memory_order_release);
}

}  // namespace vantrel::SystemCalls
