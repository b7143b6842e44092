#include "core/platform/FileSource.h"

#include <algorithm>

namespace vantrel {
namespace {

std::uint64_t sizeOf(const FileHandle& file) {
  const auto size = file.status().st_size;
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

FileSource::FileSource(FileHandle& file) : ByteSource(sizeOf(file)), file_(file) {}

std::size_t FileSource::read(std::uint64_t offset, std::span<std::uint8_t> into) {
  if (offset >= size()) return 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size() - offset));
  return file_.readAt(into.first(count), static_cast<std::int64_t>(offset));
}

}  // namespace vantrel
