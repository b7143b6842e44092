#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/illustrator/IllustratorBook.h"
#include "core/platform/Bytes.h"

// The placed-file blocks of an Illustrator private text, found as the text streams out
// of its decompression. The same scan serves reading (a handler that records links) and
// relinking (a handler that answers new paths, and a sink that takes the rewritten text).
namespace vantrel::Illustrator {

// A link handler's answer: a new path for the block, and a new relative location for a
// block that has one. Nothing keeps that part of the block as it is.
struct Answer {
  std::optional<std::string> path;
  std::optional<std::string> relative;
};

// Called with each block's decoded path and, when the block has one, its relative location.
using Found = std::function<Answer(const std::string& path, const std::optional<std::string>& relative)>;

// Whether more of the private text follows.
enum class Stream { more, end };

// Receives, in order, every byte of the private text that the scan has finished with,
// replaced paths already in place; then once more with no bytes and Stream::end.
using Sink = std::function<void(ByteView bytes, Stream stream)>;

// The text buffer is scanned whenever it holds more than this.
inline constexpr std::size_t kScanAt = 2'097'152;
// A block is looked at only this far from its marker.
inline constexpr std::size_t kBlockWindow = 65'536;

// Handles every complete block in `buffer` and removes from its front what it has finished
// with: unless at the stream's end, it keeps a block whose 64 KiB window is not all there
// yet, or the last 15 bytes, where a marker may have been cut in two. `out` may be empty
// (reading).
void placedScan(Stream stream, Bytes& buffer, const Found& found, const Sink& out);

// Decompresses the private data as a stream and runs the placed-file scan over all of it.
// Decoding failures become ReadError(kDamaged), coded cutShort when the compressed data
// ends before its stream does; what `found` or `out` throws passes through.
void scan(Compression compression, const std::vector<ByteView>& segments, const Found& found, const Sink& out);

}  // namespace vantrel::Illustrator
