#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Bytes read in order, piece by piece: fills as much of `into` as it can and says how
// many bytes it put there; 0 only at the end.
using ByteStream = std::function<std::size_t(std::span<std::uint8_t> into)>;

inline ByteView view(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
// Named asText: `text` is the namespace of the text rules (core/platform/Text.h).
inline std::string asText(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The offset of the first `needle` that lies wholly inside [from, to), or kNotFound (also
// when `from` is past the range). The search never reads outside the view.
inline std::size_t find(ByteView bytes, std::string_view needle, std::size_t from = 0, std::size_t to = kNotFound) {
  if (to > bytes.size()) to = bytes.size();
  if (from > to || needle.size() > to - from) return kNotFound;
  if (needle.empty()) return from;
  const void* hit = memmem(bytes.data() + from, to - from, needle.data(), needle.size());
  if (hit == nullptr) return kNotFound;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
}

}  // namespace vantrel
