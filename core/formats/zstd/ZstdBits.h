#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/formats/zstd/ZstdBad.h"
#include "core/platform/Bytes.h"

// Bit readers of the Zstandard decoder. Both load 8 bytes at a time; every span they are
// given is followed by at least 8 readable bytes (the input buffer's zero bytes, or the
// rest of the caller's segment), so a load that starts inside the span stays inside
// readable memory. What those bytes hold never changes a result.
namespace vantrel::Zstd {

// The structures of a frame are read with Cursors that carry this message; decodeFrame
// turns their error into Bad.
inline constexpr const char* kCursorDamaged = "damaged Zstandard frame";

inline std::uint64_t load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// A little-endian bit stream read from its first bit forwards (FSE table descriptions).
class ForwardBits {
 public:
  explicit ForwardBits(ByteView data) : data_(data) {}

  // The next `count` (at most 32) bits, least significant first. Bits past the end of
  // the data may show up here; `consumedBytes` refuses any that were skipped over.
  std::uint32_t peek(unsigned count) const {
    const std::size_t byte = position_ >> 3;
    if (byte > data_.size()) throw Bad(Bad::Reason::table);
    const std::uint64_t bits = load64(data_.data() + byte) >> (position_ & 7);
    return static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << count) - 1));
  }
  void skip(unsigned count) { position_ += count; }
  std::uint32_t read(unsigned count) {
    const std::uint32_t value = peek(count);
    skip(count);
    return value;
  }
  // Whole bytes taken so far; fails when the bits read ran past the data.
  std::size_t consumedBytes() const {
    const std::size_t bytes = (position_ + 7) >> 3;
    if (bytes > data_.size()) throw Bad(Bad::Reason::table);
    return bytes;
  }

 private:
  ByteView data_;
  std::size_t position_ = 0;
};

// A backward bit stream: written forwards, read from its last byte towards its first.
// The highest 1 bit of the last byte marks where the data begins. Reading takes bits
// from the top of a 64-bit container, counting the bits still unread there: a field is
// then the bits just below that count, cut out with one shift and one mask. `refill`
// moves the container back over the bytes whose bits are used up.
class BackwardBits {
 public:
  explicit BackwardBits(ByteView stream) : begin_(stream.data()) {
    if (stream.empty() || stream.back() == 0) throw Bad(Bad::Reason::bitstream);
    const int lead = 9 - std::bit_width(stream.back());
    const std::size_t size = stream.size();
    if (size >= 8) {
      at_ = begin_ + size - 8;
      container_ = load64(at_);
      left_ = 64 - lead;
    } else {
      // A short stream sits in the low bytes; the empty high bytes count as read.
      at_ = begin_;
      const unsigned unused = static_cast<unsigned>(8 - size) * 8;
      container_ = (load64(begin_) << unused) >> unused;
      left_ = 64 - static_cast<int>(unused) - lead;
    }
  }

  // Afterwards either at least 57 bits are ready, or the container holds every bit left.
  // Callers read at most 57 bits between refills, so away from the start no more than
  // the container's 64 bits have been read.
  void refill() {
    const auto room = static_cast<std::size_t>(at_ - begin_);
    const auto consumed = static_cast<unsigned>(64 - left_);
    if (room >= 8) [[likely]] {
      at_ -= std::min(consumed >> 3, 8u);
      left_ = 64 - static_cast<int>(consumed & 7);
    } else {
      const std::size_t back = std::min<std::size_t>(consumed >> 3, room);
      if (back == 0) return;
      at_ -= back;
      left_ += static_cast<int>(back * 8);
    }
    container_ = load64(at_);
  }

  // Bytes before the container's, which refills may still move back over.
  std::size_t bytesBefore() const { return static_cast<std::size_t>(at_ - begin_); }
  // A refill for callers that know at least 8 bytes lie before the container and that
  // they read at most 64 bits since the last refill.
  void refillInside() {
    const auto back = static_cast<unsigned>(64 - left_) >> 3;
    at_ -= back;
    left_ += static_cast<int>(back * 8);
    container_ = load64(at_);
  }

  // The next `count` (at most 57 after a refill) bits, first bit highest; where fewer
  // are left, zero bits follow them (the last Huffman code may be shorter than a
  // look-up).
  std::uint64_t peek(unsigned count) const { return ((container_ << ((64 - left_) & 63)) >> 1) >> (63 - count); }
  void skip(unsigned count) { left_ -= static_cast<int>(count); }
  // Takes the next `count` bits. Reading past the start gives meaningless bits and
  // leaves the stream overflowed, never unsafe.
  std::uint64_t read(unsigned count) {
    skip(count);
    return (container_ >> (left_ & 63)) & ((std::uint64_t{1} << count) - 1);
  }

  // At least 57 unread bits in the container.
  bool full() const { return left_ >= 57; }
  // The unread bits of a full container, first bit highest, for loops that take many
  // fields from it before they `skip` what they used.
  std::uint64_t window() const { return container_ << ((64 - left_) & 63); }
  // More bits were read than the stream holds.
  bool overflowed() const { return left_ < 0; }
  // Every bit read, down to the stream's first.
  bool finished() const { return at_ == begin_ && left_ == 0; }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* at_;
  std::uint64_t container_;
  int left_;  // bits of the container not yet read, counted from the top
};

}  // namespace vantrel::Zstd
