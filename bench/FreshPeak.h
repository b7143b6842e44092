#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vantrel::bench {

// The process's peak resident memory, in KiB. Not getrusage: its peak outlives exec, so a
// child would start from the size of the large parent it was forked from.
inline long maxResidentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// Runs this program afresh as `program --peak how path` and reads the first number it
// prints: the KiB one run of `how` adds to a fresh process's peak. -1 when it fails.
inline long peakKiBInFreshProcess(const char* program, const char* how, const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl("/proc/self/exe", program, "--peak", how, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char text[64] = {};
  const ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long kib = -1;
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text, "%ld", &kib) != 1) {
    return -1;
  }
  return kib;
}

}  // namespace vantrel::bench
