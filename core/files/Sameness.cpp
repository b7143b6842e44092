#include "core/files/Sameness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/files/Cloud.h"
#include "core/files/FileMemo.h"
#include "core/files/OnlineCache.h"
#include "core/files/Paths.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/Lookup.h"

namespace vantrel {
namespace {

constexpr std::size_t kCompareChunk = 4'194'304;
constexpr std::int64_t kSample = 16'384;
constexpr std::int64_t kSamples = 32;

Digest fullDigest(const std::string& path, const Cancel& cancel) {
  FileHandle file = FileHandle::openRegular(path);
  // Stands in for the Mac's F_NOCACHE: read ahead, then drop what was read.
  posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 hasher;
  Bytes chunk(kCompareChunk);
  off_t offset = 0;
  for (;;) {
    const std::size_t got = file.read(chunk);
    if (got == 0) break;
    throwIfCancelled(cancel);
    hasher.add(ByteView(chunk).first(got));
    posix_fadvise(file.fd(), offset, static_cast<off_t>(got), POSIX_FADV_DONTNEED);
    offset += static_cast<off_t>(got);
    if (got < chunk.size()) break;
  }
  return hasher.finish();
}

std::string memoKey(DigestKind kind, const struct stat& file, const std::string& path) {
  std::string key = kind == DigestKind::sampled ? "true " : "false ";
  for (const auto number : {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)}) {
    key += std::to_string(number) + " ";
  }
  for (const auto number : {static_cast<std::int64_t>(file.st_size), static_cast<std::int64_t>(file.st_mtim.tv_sec),
                            static_cast<std::int64_t>(file.st_mtim.tv_nsec)}) {
    key += std::to_string(number) + " ";
  }
  return key + path;
}

}  // namespace

Digest fileSHA256(const std::string& path, const Cancel& cancel) { return fullDigest(path, cancel); }

Digest sampledDigest(const std::string& path, std::int64_t size) {
  if (size < 0) throwFileError(EINVAL, "read", path, "its size is negative");
  FileHandle file = FileHandle::openRegular(path);
  const std::int64_t sample = std::min(size, kSample);
  // i × span / 31 without overflow for any 64-bit size.
  const std::int64_t span = size - sample;
  const std::int64_t whole = span / (kSamples - 1);
  const std::int64_t part = span % (kSamples - 1);
  Sha256 hasher;
  Bytes buffer(static_cast<std::size_t>(sample));
  for (std::int64_t i = 0; i < kSamples; ++i) {
    const std::int64_t offset = i * whole + i * part / (kSamples - 1);
    const std::size_t got = file.readAt(buffer, offset);
    hasher.add(ByteView(buffer).first(got));
  }
  return hasher.finish();
}

std::optional<Digest> fileDigest(const std::string& path, DigestKind kind, Compute compute, const Cancel& cancel) {
  const std::string readable = readablePath(path);
  struct stat file {};
  if (!Lookup::stat(readable, file) || !S_ISREG(file.st_mode)) return std::nullopt;
  const std::string key = memoKey(kind, file, readable);
  if (auto known = FileMemo::find(key); known && known->size() == Digest().size()) {
    Digest digest{};
    std::copy(known->begin(), known->end(), digest.begin());
    return digest;
  }
  if (compute == Compute::memoOnly || cancel.stop_requested()) return std::nullopt;
  try {
    const Digest digest =
        kind == DigestKind::sampled ? sampledDigest(readable, file.st_size) : fullDigest(readable, cancel);
    FileMemo::store(key, Bytes(digest.begin(), digest.end()));
    return digest;
  } catch (const std::exception&) {
    return std::nullopt;  // a file error or the cancellation: nothing, and nothing memoised
  }
}

bool looksSame(const std::string& a, const std::string& b, const Cancel& cancel) {
  const auto size = fileSize(a);
  if (!size || size != fileSize(b)) return false;
  if (Cloud::isOnlineOnly(readablePath(a)) || Cloud::isOnlineOnly(readablePath(b))) return false;
  const auto same = [&](DigestKind kind, Compute compute) -> std::optional<bool> {
    const auto first = fileDigest(a, kind, compute, cancel);
    if (!first) return std::nullopt;
    const auto second = fileDigest(b, kind, compute, cancel);
    if (!second) return std::nullopt;
    return *first == *second;
  };
  if (*size <= kFullDigestLimit) return same(DigestKind::full, Compute::ifMissing).value_or(false);
  if (const auto known = same(DigestKind::full, Compute::memoOnly)) return *known;
  return same(DigestKind::sampled, Compute::ifMissing).value_or(false);
}

}  // namespace vantrel
