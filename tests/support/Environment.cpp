#include "tests/support/Environment.h"

#include <cstdlib>

#include "core/files/OnlineCache.h"
#include "core/platform/Env.h"

namespace vantrel::testing {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedCacheRoot::ScopedCacheRoot(std::optional<std::string> root) : env_(Env::current()) {
  if (!root) {
    Online::forgetCacheRootForTesting();
    return;
  }
  env_.cacheRoot = std::move(root);
  in_.emplace(env_);
}

ScopedCacheRoot::~ScopedCacheRoot() {
  if (!in_) Online::forgetCacheRootForTesting();
}

ScopedMounts::ScopedMounts(std::vector<Mount> table) { Mounts::setTable(std::move(table)); }

ScopedMounts::~ScopedMounts() { Mounts::setTable(std::nullopt); }

const std::vector<std::string>& linuxDriveRoots() {
  static const std::vector<std::string> roots = {"/media/ann/", "/run/media/ann/", "/media/", "/mnt/"};
  return roots;
}

std::vector<Mount> drivesAAndB() {
  std::vector<Mount> table = {{.point = "/", .type = "ext4"}};
  for (const auto& root : linuxDriveRoots()) {
    for (const char* name : {"A", "B"}) table.push_back({.point = root + name, .type = "exfat", .name = name});
  }
  return table;
}

}  // namespace vantrel::testing
