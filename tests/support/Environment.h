#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/Env.h"
#include "core/platform/Mounts.h"

namespace vantrel::testing {

// Sets (or, with nothing, unsets) an environment variable and puts the old value back
// when it goes away.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Puts the download cache at `root` for the calling thread while it lives: the thread's
// environment as it was, with that cache root. With nothing, the process reads its cache
// root from its environment variables again at the next look, as a new process would,
// and again once this is gone.
class ScopedCacheRoot {
 public:
  explicit ScopedCacheRoot(std::optional<std::string> root);
  ~ScopedCacheRoot();
  ScopedCacheRoot(const ScopedCacheRoot&) = delete;
  ScopedCacheRoot& operator=(const ScopedCacheRoot&) = delete;

 private:
  Env env_;
  std::optional<Env::Use> in_;
};

// Puts `table` in place of this machine's mount table while it lives.
class ScopedMounts {
 public:
  explicit ScopedMounts(std::vector<Mount> table);
  ~ScopedMounts();
  ScopedMounts(const ScopedMounts&) = delete;
  ScopedMounts& operator=(const ScopedMounts&) = delete;
};

// Where Linux mounts removable drives: "/media/ann/", "/run/media/ann/", "/media/",
// "/mnt/"; and a mount table with the drives A and B mounted under each of them.
const std::vector<std::string>& linuxDriveRoots();
std::vector<Mount> drivesAAndB();

}  // namespace vantrel::testing
