#include "core/formats/common/Edit.h"

#include <algorithm>

#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"

namespace vantrel {

Bytes spliced(ByteView bytes, std::vector<Edit> edits, const std::string& overlap) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::size_t grown = 0;
  for (const auto& edit : edits) grown += edit.bytes.size();
  Bytes out;
  out.reserve(bytes.size() + grown);
  std::size_t copied = 0;
  for (const auto& edit : edits) {
    if (edit.start < copied) throw ReadError::because(ReadError::Code::cantChange, overlap);
    if (edit.end < edit.start || edit.end > bytes.size())
      throw ReadError::because(ReadError::Code::cantChange, overlap);
    const auto from = bytes.subspan(copied, edit.start - copied);
    out.insert(out.end(), from.begin(), from.end());
    out.insert(out.end(), edit.bytes.begin(), edit.bytes.end());
    copied = edit.end;
  }
  const auto rest = bytes.subspan(copied);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::optional<std::uint64_t> shiftedLength(std::uint64_t value, std::int64_t delta, int width) {
  const std::uint64_t largest = width >= 8 ? UINT64_MAX : (std::uint64_t{1} << (8 * width)) - 1;
  if (value > largest) return std::nullopt;
  if (delta >= 0) {
    const auto growth = static_cast<std::uint64_t>(delta);
    if (growth > largest - value) return std::nullopt;
    return value + growth;
  }
  // -(delta + 1) + 1 avoids negating INT64_MIN.
  const auto shrink = static_cast<std::uint64_t>(-(delta + 1)) + 1;
  if (shrink > value) return std::nullopt;
  return value - shrink;
}

Bytes bigEndian(std::uint64_t value, int width) {
  Bytes out;
  appendBE(out, value, width);
  return out;
}

}  // namespace vantrel
