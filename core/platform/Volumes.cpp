#include "core/platform/Volumes.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "core/platform/Env.h"
#include "core/platform/Mounts.h"

namespace vantrel::Volumes {
namespace {

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  for (const auto one : types) {
    if (type == one) return true;
  }
  return false;
}

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

std::optional<std::int64_t> largestFile(std::string_view type) {
  if (isOneOf(type, {"vfat", "msdos", "fat", "umsdos"})) return 4'294'967'295;
  return std::nullopt;
}

bool clones(std::string_view type) { return type == "btrfs"; }

bool namesInUtf16(std::string_view type) {
  // fuseblk is in practice ntfs-3g or exfat-fuse: both count in UTF-16.
  return isOneOf(type, {"vfat", "msdos", "fat", "umsdos", "exfat", "ntfs", "ntfs3", "fuseblk"});
}

std::optional<VolumeFacts> facts(const std::string& path) {
  if (const Env& env = Env::current(); env.volumes) return env.volumes(path);
  const auto real = canonical(path);
  struct statvfs room {};
  if (!real || ::statvfs(real->c_str(), &room) != 0) return std::nullopt;
  VolumeFacts out;
  out.free = static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize);
  if (const auto mount = Mounts::holding(*real)) {
    out.type = mount->type;
    out.identity = mount->uuid;
    out.name = mount->name;
  }
  if (out.identity.empty()) out.identity = "fsid " + std::to_string(room.f_fsid);
  out.largestFile = largestFile(out.type);
  out.clones = clones(out.type);
  out.nameLimitInUtf16 = namesInUtf16(out.type);
  if (const long limit = ::pathconf(real->c_str(), _PC_NAME_MAX); limit > 0) out.nameLimit = limit;
  return out;
}

}  // namespace vantrel::Volumes
