#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One mounted file system as /proc/self/mountinfo lists it.
struct Mount {
  std::string point{};   // where it is mounted, octal escapes undone
  std::string type{};    // file-system type: "ext4", "nfs4", "fuse.sshfs" ...
  std::string source{};  // "/dev/sdb1", "server:/export" ...
  std::string device{};  // "major:minor"
  std::string name{};    // the file-system label, else the last component of `point`
  std::string uuid{};    // the file system's UUID, else `point`
  bool isLocal = true;   // false for network file systems
};

// Labels and UUIDs of the disks, as udev publishes them under /dev/disk/by-label and
// /dev/disk/by-uuid; each is keyed by the device's "major:minor" and by its path.
struct DiskNames {
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> uuids;
};

// The mount table. Thread-safe.
namespace Mounts {

// Lines that do not have the mountinfo form are skipped.
std::vector<Mount> parse(std::string_view mountinfo, const DiskNames& names);
// Reads `<folder>/by-label` and `<folder>/by-uuid` (udev writes unsafe bytes as \xNN).
DiskNames diskNames(const std::string& folder = "/dev/disk");

// This machine's table, read afresh on each call, or the table set by a test.
std::vector<Mount> table();
void setTable(std::optional<std::vector<Mount>> table);

// The mount whose point is the longest one holding `path` (compared as text, so pass
// a canonical path); of mounts over one point, the last one listed.
std::optional<Mount> holding(const std::string& path, const std::vector<Mount>& table);
std::optional<Mount> holding(const std::string& path);

bool isNetworkType(std::string_view type);
// Kernel and automounter file systems (proc, sysfs, devtmpfs, autofs …): nothing of the
// user's is in them, and walking them can stall or never end.
bool isPseudoType(std::string_view type);

}  // namespace Mounts
}  // namespace vantrel
