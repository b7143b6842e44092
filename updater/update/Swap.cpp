/*
 * Puts a new version in place of the installed one, launches it, and tells whether a program still
 * runs. The install job in Updater.cpp polls programRuns until it is false, then calls
 * exchangeFolders and startDetached; when the start throws, it calls exchangeFolders again with
 * the same arguments to swap back. Failures of the swap and the start leave as
 * Refused(swapFailed), while programRuns answers false when it cannot look.
 */
#include "updater/update/Swap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"
#include "updater/update/Refused.h"

extern char** environ;

namespace vantrel::update {

namespace {

[[noreturn]] void swapFailed(const std::string& reason) {
  throw Refused(Refusal::swapFailed,
                "The update could not replace the installed version (" + reason + "); the installed version was kept.");
}

std::string errnoText(int code) { return std::generic_category().message(code); }

void writeErrno(int fd, int code) {
  // Async-signal-safe: this runs between fork and exec.
  const ssize_t ignored = ::write(fd, &code, sizeof code);
  (void)ignored;
}

}  // namespace

void exchangeFolders(const std::filesystem::path& staged, const std::filesystem::path& installed) {
  try {
    if (SafeFiles::exchange(staged.string(), installed.string()) == SafeFiles::Exchange::done) return;
  } catch (const FileError& error) {
    swapFailed(error.what());
  }
  // Beside the staged folder, so that the old version lies in the staging folder and is removed
  // with it even if the last rename fails.
  const std::filesystem::path aside = staged.string() + ".old";
  if (::rename(installed.c_str(), aside.c_str()) != 0) swapFailed(errnoText(errno));
  if (::rename(staged.c_str(), installed.c_str()) != 0) {
    // Saved first, since the rename that puts the old version back may overwrite errno.
    const int code = errno;
    ::rename(aside.c_str(), installed.c_str());
    swapFailed(errnoText(code));
  }
  // The old version under the staged name: the staging folder goes with it.
  ::rename(aside.c_str(), staged.c_str());
  try {
    SafeFiles::syncFolder(installed.parent_path().string());
  } catch (const FileError&) {
    // The moves are done; a folder that will not sync does not undo them.
  }
}

void startDetached(const std::filesystem::path& program) {
  std::string path = program.string();
  // Built before the fork: in a process with several threads, the child may not allocate memory
  // until it executes.
  char* arguments[] = {path.data(), nullptr};
  int report[2];
  // Close-on-exec makes the pipe the start signal: a successful execve closes the write end and
  // the parent reads end of file, a failed one sends its errno.
  if (::pipe2(report, O_CLOEXEC) != 0) swapFailed("the new version could not be started: " + errnoText(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    swapFailed("the new version could not be started: " + errnoText(code));
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    // The second fork orphans the program, so this process never has to reap it; the middle
    // process exits at once and is collected by waitpid below.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) writeErrno(report[1], errno);
      ::_exit(0);
    }
    // Blocked and ignored signals survive execve, so they are reset here.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input >= 0 && input != 0) {
      ::dup2(input, 0);
      ::close(input);
    }
    ::execve(path.c_str(), arguments, environ);
    writeErrno(report[1], errno);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t got = 0;
  // Blocks until the program is executed or fails. A missing file, for example, delivers ENOENT,
  // so got is sizeof code and the call throws; got is 0 after a good start.
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got > 0) swapFailed("the new version could not be started: " + errnoText(code));
}

bool programRuns(const std::filesystem::path& program) {
  std::error_code error;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
    std::error_code unreadable;
    // The link holds a resolved path, so `program` must be canonical to match. Processes whose
    // link cannot be read are passed over.
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (!unreadable && exe == program) return true;
  }
  return false;
}

}  // namespace vantrel::update
