#include "core/platform/Drives.h"

#include <pwd.h>
#include <unistd.h>

#include <functional>

#include "core/platform/Env.h"

namespace vantrel::Drives {
namespace {

std::vector<std::string> parts(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) out.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The drive whose root is the first `depth` parts.
DrivePath drive(const std::vector<std::string>& all, std::size_t depth) {
  DrivePath out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    (i < depth ? out.root : out.rest) += "/" + all[i];
  }
  out.name = all[depth - 1];
  return out;
}

bool isAccount(const std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
}

bool mountedAt(const std::vector<Mount>& mounts, const std::string& point) {
  for (const auto& mount : mounts) {
    if (mount.point == point) return true;
  }
  return false;
}

std::optional<DrivePath> splitWith(const std::string& path, const std::function<const std::vector<Mount>&()>& mounts) {
  if (!path.starts_with('/')) return std::nullopt;
  const auto all = parts(path);
  const auto is = [&](std::size_t i, const char* word) { return all.size() > i && all[i] == word; };
  if (is(0, "Volumes") && all.size() >= 2) return drive(all, 2);
  if (is(0, "mnt") && all.size() >= 2) return drive(all, 2);
  if (is(0, "run") && is(1, "media") && all.size() >= 4) return drive(all, 4);
  if (!is(0, "media") || all.size() < 2) return std::nullopt;

  const std::string single = "/media/" + all[1];
  if (all.size() >= 3 && mountedAt(mounts(), single + "/" + all[2])) return drive(all, 3);
  if (mountedAt(mounts(), single)) return drive(all, 2);
  if (!isAccount(all[1])) return drive(all, 2);
  if (all.size() >= 3) return drive(all, 3);
  return std::nullopt;
}

std::optional<DrivePath> splitBelow(const std::string& path, const std::function<const std::vector<Mount>&()>& mounts) {
  const auto& folder = Env::current().drivesTop;
  if (!folder || !path.starts_with(*folder + "/")) return splitWith(path, mounts);
  std::vector<Mount> inner;
  for (auto mount : mounts()) {
    if (!mount.point.starts_with(*folder + "/")) continue;
    mount.point.erase(0, folder->size());
    inner.push_back(std::move(mount));
  }
  auto found = splitWith(path.substr(folder->size()), [&]() -> const std::vector<Mount>& { return inner; });
  if (found) found->root.insert(0, *folder);
  return found;
}

}  // namespace

std::optional<DrivePath> split(const std::string& path, const std::vector<Mount>& mounts) {
  return splitBelow(path, [&]() -> const std::vector<Mount>& { return mounts; });
}

std::optional<DrivePath> split(const std::string& path) {
  std::optional<std::vector<Mount>> table;
  return splitBelow(path, [&]() -> const std::vector<Mount>& {
    if (!table) table = Mounts::table();
    return *table;
  });
}

}  // namespace vantrel::Drives
