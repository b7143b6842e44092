#include "core/files/OnlineCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/files/Digest.h"
#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/Folders.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Xattr.h"

namespace vantrel {
namespace Online {
namespace {

constexpr std::size_t kPlaceholderCap = 512;

std::string configuredRoot() {
  const char* value = std::getenv("VANTREL_ONLINE");
  if (value == nullptr || value[0] == '\0') return Folders::cacheFolder() + "/Online";
  std::string root(value);
  if (!root.starts_with('/')) {
    if (char* here = ::getcwd(nullptr, 0)) {
      root = std::string(here) + "/" + root;
      std::free(here);
    }
  }
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  return root;
}

bool trusted(const struct stat& root) {
  if (!S_ISDIR(root.st_mode)) return false;
  if (root.st_uid != ::geteuid() && root.st_uid != 0) return false;
  if ((root.st_mode & S_IWOTH) != 0) return false;
  return (root.st_mode & S_IWGRP) == 0 || root.st_gid == ::getegid();
}

std::mutex rootLock;
std::optional<std::string> rootRead;  // read on first use

}  // namespace

std::string cacheRoot() {
  if (const auto& root = Env::current().cacheRoot) return *root;
  std::lock_guard lock(rootLock);
  if (!rootRead) rootRead = configuredRoot();
  return *rootRead;
}

void forgetCacheRootForTesting() {
  std::lock_guard lock(rootLock);
  rootRead.reset();
}

bool cacheRootTrusted() {
  struct stat root {};
  if (::stat(cacheRoot().c_str(), &root) != 0) return errno == ENOENT;
  return trusted(root);
}

std::optional<std::string> cacheLocation(const std::string& path) {
  const std::string real = canonicalPath(path);
  struct stat file {};
  if (::stat(real.c_str(), &file) != 0) return std::nullopt;
  if (!cacheRootTrusted()) return std::nullopt;

  std::string key = real + " " + std::to_string(file.st_size) + " " + std::to_string(file.st_mtim.tv_sec) + " " +
                    std::to_string(file.st_mtim.tv_nsec) + " ";
  if (const auto mark = Xattr::read(real, Xattr::kPlaceholder, kPlaceholderCap)) {
    for (std::size_t i = 0; i < mark->size(); ++i) {
      if (i > 0) key += '.';
      key += std::to_string((*mark)[i]);
    }
  }
  const Digest digest = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  const std::string folder = sha256Hex(digest).substr(0, 32);
  return joinPath(joinPath(cacheRoot(), folder), PathParts::of(real).name);
}

}  // namespace Online

std::string readablePath(const std::string& path) {
  if (!Cloud::isOnlineOnly(path)) return path;
  const auto copy = Online::cacheLocation(path);
  if (!copy || !Lookup::exists(*copy)) return path;
  return *copy;
}

}  // namespace vantrel
