#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/platform/Bytes.h"
#include "core/platform/FileCopy.h"
#include "tests/support/TempDir.h"

namespace vantrel::bench {

// One large file of pseudo-random bytes in a temporary folder on the disk (the system's
// temporary folder, or $TMPDIR), removed with the folder when the program ends.
struct BigFile {
  testing::TempDir dir;
  std::string path;

  explicit BigFile(std::int64_t size) : path(dir / "A001.mov") {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    Bytes chunk(4'194'304);
    std::uint64_t seed = 88172645463325252u;
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(chunk.size())) {
      for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {  // xorshift: the same file on every run
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        for (int b = 0; b < 8; ++b) chunk[i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(seed >> (8 * b));
      }
      FileCopy::writeAll(
          fd, ByteView(chunk).first(static_cast<std::size_t>(std::min<std::int64_t>(size - done, 4'194'304))), path);
    }
    ::close(fd);
    dropCached(path);
  }

  // Leaves nothing of the file in memory, so the next read comes from the disk.
  static void dropCached(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    FileCopy::dropCached(fd, file);
    ::close(fd);
  }
};

inline constexpr std::int64_t kGiB = 1'073'741'824;

}  // namespace vantrel::bench
