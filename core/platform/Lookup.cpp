#include "core/platform/Lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/SystemCalls.h"
#include "core/platform/Text.h"

namespace vantrel::Lookup {
namespace {

bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// Calls `attempt` with each form until it succeeds or fails for a reason other than a
// missing item. Returns the spelling that worked.
template <typename Attempt>
std::optional<std::string> tryForms(const std::string& path, Attempt attempt) {
  if (attempt(path)) return path;
  const int first = errno;
  if (!missing(first) || text::isAscii(path)) {
    errno = first;
    return std::nullopt;
  }
  std::string composed = text::nfc(path);
  if (composed != path && attempt(composed)) return composed;
  std::string decomposed = text::nfd(path);
  if (decomposed != path && decomposed != composed && attempt(decomposed)) return decomposed;
  errno = first;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> spelling(const std::string& path, Follow follow, struct stat* status) {
  struct stat ignored {};
  struct stat& out = status != nullptr ? *status : ignored;
  return tryForms(path, [&](const std::string& form) {
    return (follow == Follow::links ? SystemCalls::stat(form.c_str(), &out) : SystemCalls::lstat(form.c_str(), &out)) ==
           0;
  });
}

bool stat(const std::string& path, struct stat& out) {
  return tryForms(path, [&](const std::string& form) { return SystemCalls::stat(form.c_str(), &out) == 0; })
      .has_value();
}

bool lstat(const std::string& path, struct stat& out) {
  return tryForms(path, [&](const std::string& form) { return SystemCalls::lstat(form.c_str(), &out) == 0; })
      .has_value();
}

bool exists(const std::string& path) {
  struct stat ignored {};
  return stat(path, ignored);
}

int open(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  tryForms(path, [&](const std::string& form) {
    do {
      fd = SystemCalls::open(form.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd >= 0;
  });
  return fd;
}

std::optional<std::vector<std::string>> entries(const std::string& folder) {
  const auto spelled = spelling(folder);
  DIR* dir = spelled ? opendir(spelled->c_str()) : nullptr;
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace vantrel::Lookup
