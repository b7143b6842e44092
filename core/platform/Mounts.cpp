#include "core/platform/Mounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Text.h"

namespace vantrel::Mounts {
namespace {

std::mutex tableLock;
std::optional<std::vector<Mount>> injected;

int octal(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// mountinfo writes space, tab, newline and backslash as \040, \011, \012 and \134.
std::string unescapeOctal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const int a = octal(text[i + 1]);
      const int b = octal(text[i + 2]);
      const int c = octal(text[i + 3]);
      if (a >= 0 && b >= 0 && c >= 0 && a <= 3) {
        out += static_cast<char>(a * 64 + b * 8 + c);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// udev writes the bytes it does not keep in a link name as \xNN.
std::string unescapeHex(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const int high = text::hexDigit(text[i + 2]);
      const int low = text::hexDigit(text[i + 3]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

const std::string* find(const std::map<std::string, std::string>& names, const std::string& device,
                        const std::string& source) {
  if (auto it = names.find(device); it != names.end()) return &it->second;
  if (auto it = names.find(source); it != names.end()) return &it->second;
  return nullptr;
}

void readLinks(const std::string& folder, std::map<std::string, std::string>& into) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string link = folder + "/" + name;
    const std::string decoded = unescapeHex(name);
    std::array<char, 4096> target{};
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length > 0) {
      std::string path(target.data(), static_cast<std::size_t>(length));
      if (!path.starts_with('/')) path = folder + "/" + path;
      // udev's links are relative ("../../sdb1"); the device node itself resolves them.
      std::array<char, PATH_MAX> resolved{};
      if (realpath(path.c_str(), resolved.data()) != nullptr) path = resolved.data();
      into.emplace(path, decoded);
    }
    struct stat device {};
    if (::stat(link.c_str(), &device) == 0 && S_ISBLK(device.st_mode)) {
      into.emplace(std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev)), decoded);
    }
  }
  closedir(dir);
}

}  // namespace

bool isNetworkType(std::string_view type) {
  static constexpr std::string_view kNetwork[] = {
      "nfs",       "nfs4",         "cifs",           "smb3",       "smbfs", "9p",
      "ceph",      "glusterfs",    "fuse.glusterfs", "fuse.sshfs", "sshfs", "fuse.rclone",
      "rclone",    "davfs",        "fuse.davfs2",    "afs",        "ncpfs", "lustre",
      "fuse.s3fs", "fuse.gcsfuse", "fuse.ceph",      "coda",       "ocfs2", "gfs2",
  };
  for (const auto network : kNetwork) {
    if (type == network) return true;
  }
  return false;
}

bool isPseudoType(std::string_view type) {
  static constexpr std::string_view kPseudo[] = {
      "proc",        "sysfs",      "devtmpfs",   "devpts", "autofs",    "cgroup",  "cgroup2", "debugfs",
      "tracefs",     "securityfs", "pstore",     "bpf",    "configfs",  "fusectl", "mqueue",  "hugetlbfs",
      "binfmt_misc", "efivarfs",   "rpc_pipefs", "nsfs",   "selinuxfs", "nfsd",    "usbfs",
  };
  for (const auto pseudo : kPseudo) {
    if (type == pseudo) return true;
  }
  return false;
}

std::vector<Mount> parse(std::string_view mountinfo, const DiskNames& names) {
  std::vector<Mount> mounts;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    std::size_t end = mountinfo.find('\n', at);
    if (end == std::string_view::npos) end = mountinfo.size();
    const auto parts = fields(mountinfo.substr(at, end - at));
    at = end + 1;
    // id parent major:minor root point options [optional...] - type source super-options
    std::size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    if (parts.size() < 7 || dash + 2 >= parts.size()) continue;
    Mount mount;
    mount.device = std::string(parts[2]);
    mount.point = unescapeOctal(parts[4]);
    mount.type = unescapeOctal(parts[dash + 1]);
    mount.source = unescapeOctal(parts[dash + 2]);
    if (!mount.point.starts_with('/')) continue;
    const std::string* label = find(names.labels, mount.device, mount.source);
    mount.name = label != nullptr ? *label : mount.point == "/" ? "/" : PathParts::of(mount.point).name;
    const std::string* uuid = find(names.uuids, mount.device, mount.source);
    mount.uuid = uuid != nullptr ? *uuid : mount.point;
    mount.isLocal = !isNetworkType(mount.type);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

DiskNames diskNames(const std::string& folder) {
  DiskNames names;
  readLinks(folder + "/by-label", names.labels);
  readLinks(folder + "/by-uuid", names.uuids);
  return names;
}

std::vector<Mount> table() {
  {
    std::lock_guard lock(tableLock);
    if (injected) return *injected;
  }
  try {
    const Bytes text = SafeFiles::readWhole("/proc/self/mountinfo");
    return parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), diskNames());
  } catch (const FileError&) {
    return {};
  }
}

void setTable(std::optional<std::vector<Mount>> value) {
  std::lock_guard lock(tableLock);
  injected = std::move(value);
}

std::optional<Mount> holding(const std::string& path, const std::vector<Mount>& mounts) {
  const Mount* best = nullptr;
  for (const auto& mount : mounts) {
    const std::string& point = mount.point;
    const bool inside =
        point == "/" ? path.starts_with('/') : path == point || (path.starts_with(point) && path[point.size()] == '/');
    if (inside && (best == nullptr || point.size() >= best->point.size())) best = &mount;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<Mount> holding(const std::string& path) { return holding(path, table()); }

}  // namespace vantrel::Mounts
