#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// What a drive allows: room, file-size and name limits, identity, cloning.
struct VolumeFacts {
  std::int64_t free = 0;                    // bytes this user may still write
  std::string type;                         // file-system type as mounted: "ext4", "vfat" …
  std::optional<std::int64_t> largestFile;  // the largest file it holds; nothing: no limit known
  std::optional<std::int64_t> nameLimit;    // the longest file name
  bool nameLimitInUtf16 = false;            // nameLimit counts UTF-16 units, not bytes
  std::string identity;                     // the volume's UUID, else its mount point
  std::string name{};                       // its label, else its mount point's last component; "" unknown
  bool clones = false;                      // copies can share blocks; false when unsure
  friend bool operator==(const VolumeFacts&, const VolumeFacts&) = default;
};

// The volume facts of this machine's drives, from statvfs, pathconf and the mount
// table, unless the calling thread's Env stands in for them. Thread-safe.
namespace Volumes {

// The facts of the volume holding `path` (which must exist); nothing when it cannot be
// examined.
std::optional<VolumeFacts> facts(const std::string& path);

// Facts that follow from the file-system type alone. FAT-like systems hold files up to
// 4 GiB − 1; btrfs clones (XFS only when made with reflinks, which is not known here,
// so "no": that only over-counts the room a copy needs).
std::optional<std::int64_t> largestFile(std::string_view type);
bool clones(std::string_view type);
bool namesInUtf16(std::string_view type);

}  // namespace Volumes
}  // namespace vantrel
