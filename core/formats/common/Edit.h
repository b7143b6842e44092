#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/Bytes.h"

namespace vantrel {

// One replacement in a file that a writer rewrites: the bytes [start, end) give way to `bytes`.
struct Edit {
  std::size_t start = 0;
  std::size_t end = 0;
  Bytes bytes;
};

// `bytes` with every edit applied, in one pass. Edits are taken in the order of their
// starts (equal starts keep their order); an edit that starts before the previous one
// ended throws ReadError::unreadable(overlap). Every end must lie inside `bytes`.
Bytes spliced(ByteView bytes, std::vector<Edit> edits, const std::string& overlap);

// An unsigned length field of `width` bytes (1 to 8) after adding `delta`, or nothing
// when the result would not fit the field (it never wraps).
std::optional<std::uint64_t> shiftedLength(std::uint64_t value, std::int64_t delta, int width);

// `value` as `width` big-endian bytes.
Bytes bigEndian(std::uint64_t value, int width);

}  // namespace vantrel
