// vantrel_selfcheck_dropbox <copy> <program> [arguments...]
//
// Plays Dropbox on 127.0.0.1 for one self-check run: it signs in the run's pretend client
// (any refresh token gets an access token, the account is "selfcheck@example.com"), sizes
// every file it is asked about as large as <copy>, and hands out <copy>'s bytes, with
// their content hash, for every download. <copy> is the Dropbox copy of the fixture's
// online-only project (the fixture generator writes it). The program runs as a child with
// VANTREL_DROPBOX naming the server; this one ends with the child's exit status, after
// passing on a SIGINT or SIGTERM it receives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/selfcheck/dropbox/DropboxCopy.h"
#include "tests/support/FakeDropbox.h"

namespace {

using vantrel::testing::FakeDropbox;

volatile sig_atomic_t child = 0;

void passOn(int signal) {
  if (child > 0) ::kill(child, signal);
}

// The child's exit status, as a shell gives it (128 + the signal that ended it).
int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: vantrel_selfcheck_dropbox <copy> <program> [arguments...]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vantrel_selfcheck_dropbox: can't read %s\n", argv[1]);
    return 2;
  }
  auto copy = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

  try {
    FakeDropbox server;
    vantrel::fixture::serveCopy(server, copy);

    if (::setenv("VANTREL_DROPBOX", server.base().c_str(), 1) != 0) return 2;
    struct sigaction action {};
    action.sa_handler = passOn;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::execvp(argv[2], argv + 2);
      static constexpr char kFailed[] = "vantrel_selfcheck_dropbox: can't run the program\n";
      [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
      ::_exit(127);
    }
    child = pid;
    return waitFor(pid);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vantrel_selfcheck_dropbox: %s\n", error.what());
    return 2;
  }
}
