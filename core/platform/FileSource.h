#pragma once

#include "core/platform/ByteSource.h"
#include "core/platform/FileHandle.h"

namespace vantrel {

// An open regular file as a source, read with pread(2): never mapped, so a file cut short
// by another program gives short reads, not a signal. Its size is the file's size when the
// source is made. Does not own the handle, which must outlive it.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(FileHandle& file);
  // Of a file whose size the caller already knows (from a status it took).
  FileSource(FileHandle& file, std::uint64_t size) : ByteSource(size), file_(file) {}

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;

 private:
  FileHandle& file_;
};

}  // namespace vantrel
