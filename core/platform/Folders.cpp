#include "core/platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace vantrel::Folders {
namespace {

std::mutex homeLock;
std::optional<std::string> injectedHome;

std::optional<std::string> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  std::string path(value);
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

std::string accountHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

std::string xdg(const char* variable, const char* fallback) {
  if (auto value = absoluteVariable(variable)) return *value;
  std::string base = home();
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  return (base == "/" ? "" : base) + "/" + fallback;
}

}  // namespace

std::string home() {
  {
    std::lock_guard lock(homeLock);
    if (injectedHome) return *injectedHome;
  }
  if (auto value = absoluteVariable("HOME")) return *value;
  return accountHome();
}

void setHome(std::optional<std::string> value) {
  std::lock_guard lock(homeLock);
  injectedHome = std::move(value);
}

std::string dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::string cacheHome() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::string configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::string stateHome() { return xdg("XDG_STATE_HOME", ".local/state"); }

std::string dataFolder() { return dataHome() + "/Vantrel"; }
std::string cacheFolder() { return cacheHome() + "/Vantrel"; }

}  // namespace vantrel::Folders
