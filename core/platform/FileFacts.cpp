#include "core/platform/FileFacts.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vantrel::FileFacts {

std::optional<Locks> locks(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) return std::nullopt;
  // An attribute outside the mask is one the file system does not report.
  const auto has = [&](std::uint64_t attribute) {
    return (status.stx_attributes_mask & attribute) != 0 && (status.stx_attributes & attribute) != 0;
  };
  return Locks{.immutable = has(STATX_ATTR_IMMUTABLE), .appendOnly = has(STATX_ATTR_APPEND)};
}

std::optional<timespec> birthTime(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) != 0) return std::nullopt;
  if ((status.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  return timespec{.tv_sec = status.stx_btime.tv_sec, .tv_nsec = status.stx_btime.tv_nsec};
}

}  // namespace vantrel::FileFacts
