#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string_view>

namespace vantrel {

// The calls that look at or open a file, as the core makes them where their number
// matters (a check makes them by the thousand): each is the system call of the same
// name, and a test can count them. Thread-safe.
namespace SystemCalls {

enum class Call { stat, lstat, fstat, fstatat, access, open, openat };

int stat(const char* path, struct stat* out);
int lstat(const char* path, struct stat* out);
int fstat(int fd, struct stat* out);
int fstatat(int folder, const char* name, struct stat* out, int flags);
int access(const char* path, int mode);
int open(const char* path, int flags, mode_t mode = 0);
int openat(int folder, const char* name, int flags, mode_t mode = 0);

// Test-only: `watch` hears of each call once it is made, on the calling thread, with the
// path (or the name inside `fd`'s folder for the "at" calls; empty for fstat) and the
// descriptor (fstat's, the one an open gave, or -1). An empty watch stops watching.
// Change it only while no other thread makes these calls.
using Watch = std::function<void(Call call, std::string_view path, int fd)>;
void watchForTesting(Watch watch);

}  // namespace SystemCalls
}  // namespace vantrel
