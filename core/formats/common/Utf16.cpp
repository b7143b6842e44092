#include "core/formats/common/Utf16.h"

#include <utf8proc.h>

namespace vantrel::utf16 {

void appendUtf8(std::string& out, char32_t scalar) {
  utf8proc_uint8_t buffer[4];
  const auto used = utf8proc_encode_char(static_cast<utf8proc_int32_t>(scalar), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(used));
}

namespace {

// Calls `unit` with each UTF-16 code unit of the UTF-8 text.
template <typename Unit>
void eachUnit(std::string_view text, Unit&& unit) {
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t scalar = 0;
    const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                       static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
    if (used <= 0) {
      scalar = 0xFFFD;
      at += 1;
    } else {
      at += static_cast<std::size_t>(used);
    }
    if (scalar >= 0x10000) {
      const auto rest = static_cast<std::uint32_t>(scalar) - 0x10000;
      unit(static_cast<std::uint16_t>(0xD800 + (rest >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + (rest & 0x3FF)));
    } else {
      unit(static_cast<std::uint16_t>(scalar));
    }
  }
}

}  // namespace

std::optional<std::string> decode(ByteView bytes, Order order) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unitAt = [&](std::size_t i) -> std::uint16_t {
    const std::uint16_t first = bytes[2 * i];
    const std::uint16_t second = bytes[2 * i + 1];
    return order == Order::bigEndian ? static_cast<std::uint16_t>(first << 8 | second)
                                     : static_cast<std::uint16_t>(second << 8 | first);
  };
  const std::size_t count = bytes.size() / 2;
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == count) return std::nullopt;
      const std::uint16_t low = unitAt(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

Bytes encode(std::string_view text, Order order) {
  Bytes out;
  out.reserve(text.size() * 2);
  eachUnit(text, [&](std::uint16_t unit) {
    const auto high = static_cast<std::uint8_t>(unit >> 8);
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    out.push_back(order == Order::bigEndian ? high : low);
    out.push_back(order == Order::bigEndian ? low : high);
  });
  return out;
}

std::string fromLatin1(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) appendUtf8(out, byte);
  return out;
}

}  // namespace vantrel::utf16
