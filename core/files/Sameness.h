#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/files/Digest.h"
#include "core/platform/Bytes.h"
#include "core/platform/Cancel.h"

namespace vantrel {

// SHA-256 digests of files and the question whether two files hold the same bytes.
// Only regular files are ever read: a folder, FIFO, device or socket has no digest and
// no size. Thread-safe.

enum class DigestKind { full, sampled };
enum class Compute { memoOnly, ifMissing };

// The full digest of the file at `path` as given, read in 4 MiB chunks that are dropped
// from the page cache behind the read. Checks `cancel` before each chunk and then throws
// Cancelled. Throws FileError (also for anything not a regular file).
Digest fileSHA256(const std::string& path, const Cancel& cancel = {});

// SHA-256 of 32 samples of min(size, 16 KiB) bytes, sample i read from offset
// i × (size − sample) / 31: the first at the start, the last ending at `size`. A sample
// the file no longer holds hashes what is left of it. Throws FileError.
Digest sampledDigest(const std::string& path, std::int64_t size);

// The full or sampled digest of the file at readablePath(path), through FileMemo; with
// Compute::memoOnly only the memo is asked. Nothing when the file cannot be examined or
// read, is not a regular file, or the work was cancelled (nothing is then memoised).
std::optional<Digest> fileDigest(const std::string& path, DigestKind kind, Compute compute, const Cancel& cancel = {});

// Whether two files are taken to hold the same bytes: both regular files of one size,
// neither online only; up to 4 MiB by full digests, above that by full digests already
// in the memo, else by sampled digests. Never throws; cancellation answers false.
bool looksSame(const std::string& a, const std::string& b, const Cancel& cancel = {});

inline constexpr std::int64_t kFullDigestLimit = 4'194'304;  // 4 MiB: larger files are sampled

}  // namespace vantrel
