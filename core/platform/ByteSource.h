#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/platform/Bytes.h"

namespace vantrel {

// Bytes read by offset, for readers that take from a large file only the parts they need.
// Bounded: the size is fixed when the source is made and nothing past it is ever read.
// One thread at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  std::uint64_t size() const { return size_; }
  // Fills `into` from `offset` and returns the count read: all of it, unless the source
  // ends first (a file cut short since the source was made). Throws FileError.
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
  // All the bytes, when they are in memory already (nothing to read); nothing for a file.
  virtual std::optional<ByteView> memory() const { return std::nullopt; }

 protected:
  explicit ByteSource(std::uint64_t size) : size_(size) {}

 private:
  std::uint64_t size_;
};

// Bytes in memory as a source. Does not own them; they must outlive it.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : ByteSource(bytes.size()), bytes_(bytes) {}

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset >= bytes_.size()) return 0;
    const auto count = std::min<std::uint64_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
  }
  std::optional<ByteView> memory() const override { return bytes_; }

 private:
  ByteView bytes_;
};

}  // namespace vantrel
