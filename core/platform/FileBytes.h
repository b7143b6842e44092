#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/platform/Bytes.h"

namespace vantrel {

// The contents of a file, in a buffer that the read fills without zero-filling it first.
// Move-only.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}

  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_.get(); }
  const std::uint8_t* end() const { return data_.get() + size_; }
  ByteView view() const { return {data_.get(), size_}; }
  operator ByteView() const { return view(); }
  // A copy, for callers that keep small files as Bytes.
  operator Bytes() const { return Bytes(begin(), end()); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace vantrel
