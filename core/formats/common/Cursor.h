#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/files/ReadError.h"
#include "core/platform/Bytes.h"

namespace vantrel {

// A bounds-checked reader over bytes. Every read checks what remains and throws
// ReadError::unreadable(damaged) when the bytes run out, so a reader never touches
// memory past its input. The cursor does not own the bytes.
class Cursor {
 public:
  Cursor(ByteView bytes, std::string damaged) : bytes_(bytes), damaged_(std::move(damaged)) {}

  std::size_t offset() const { return at_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - at_; }
  bool atEnd() const { return at_ == bytes_.size(); }
  ByteView whole() const { return bytes_; }
  ByteView rest() const { return bytes_.subspan(at_); }

  void need(std::uint64_t count) const {
    if (count > remaining()) fail();
  }
  [[noreturn]] void fail() const { throw ReadError::because(ReadError::Code::cutShort, damaged_); }

  void seek(std::size_t offset) {
    if (offset > bytes_.size()) fail();
    at_ = offset;
  }
  void skip(std::uint64_t count) {
    need(count);
    at_ += static_cast<std::size_t>(count);
  }

  std::uint8_t u8() {
    need(1);
    return bytes_[at_++];
  }
  // The byte at an absolute offset, without moving.
  std::uint8_t byteAt(std::uint64_t offset) const {
    if (offset >= bytes_.size()) fail();
    return bytes_[static_cast<std::size_t>(offset)];
  }
  std::uint16_t u16be() { return static_cast<std::uint16_t>(be(2)); }
  std::uint32_t u32be() { return static_cast<std::uint32_t>(be(4)); }
  std::uint64_t u64be() { return be(8); }
  std::uint16_t u16le() { return static_cast<std::uint16_t>(le(2)); }
  std::uint32_t u32le() { return static_cast<std::uint32_t>(le(4)); }

  ByteView bytes(std::uint64_t count) {
    need(count);
    const ByteView out = bytes_.subspan(at_, static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return out;
  }
  std::string string(std::uint64_t count) { return asText(bytes(count)); }
  // A cursor over the next `count` bytes, with the same damaged message.
  Cursor sub(std::uint64_t count) { return Cursor(bytes(count), damaged_); }

  bool startsWith(std::string_view literal) const {
    return remaining() >= literal.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes_.data() + at_), literal.size()) == literal;
  }
  // Whether `literal` stands at an absolute offset (false when it would reach past the end).
  bool matchesAt(std::uint64_t offset, std::string_view literal) const {
    return offset <= bytes_.size() && bytes_.size() - offset >= literal.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes_.data() + offset), literal.size()) == literal;
  }

 private:
  std::uint64_t be(int count) {
    need(static_cast<std::uint64_t>(count));
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes_[at_++];
    return value;
  }
  std::uint64_t le(int count) {
    need(static_cast<std::uint64_t>(count));
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes_[at_++]) << (8 * i);
    return value;
  }

  ByteView bytes_;
  std::size_t at_ = 0;
  std::string damaged_;
};

// Big- and little-endian stores into a byte vector, for writers that patch lengths.
inline void putBE(Bytes& out, std::size_t at, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}
inline void appendBE(Bytes& out, std::uint64_t value, int count) {
  out.resize(out.size() + static_cast<std::size_t>(count));
  putBE(out, out.size() - static_cast<std::size_t>(count), value, count);
}
// Stores a length patched in after its contents were written. A length that does not
// fit its field makes the write fail with `damaged`; it never wraps.
inline void putSizeBE(Bytes& out, std::size_t at, std::uint64_t value, int count, const std::string& damaged) {
  if (count < 8 && (value >> (8 * count)) != 0) throw ReadError::unreadable(damaged);
  putBE(out, at, value, count);
}

}  // namespace vantrel
