/*
 * Runs an external checker on a PDF and collects its verdict. The child's two output streams share
 * one pipe, which the parent drains to the end before it waits, so a long report cannot block the
 * child on a full pipe.
 */
#include "tests/support/Qpdf.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/TempDir.h"

extern char** environ;

namespace vantrel::testing {

QpdfCheck qpdfCheck(const Bytes& pdf) {
  TempDir dir;
  const std::string path = dir.write("check.pdf", pdf);
  int pipe_[2];
  if (pipe(pipe_) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_[0]);
  std::string program = "qpdf", check = "--check";
  char* argv[] = {program.data(), check.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "qpdf", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's own write end must be closed first, or the read loop would never see the end of
  // the output.
  close(pipe_[1]);
  QpdfCheck result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
    result.output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_[0]);
  if (spawned != 0) throw std::runtime_error("cannot start qpdf");
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace vantrel::testing
