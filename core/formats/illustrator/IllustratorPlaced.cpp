#include "core/formats/illustrator/IllustratorPlaced.h"

#include <algorithm>
#include <string_view>

#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/ZlibFlow.h"
#include "core/formats/illustrator/IllustratorStrings.h"
#include "core/formats/zstd/Zstd.h"

namespace vantrel::Illustrator {

namespace {

constexpr std::string_view kPlaceMarker = "%AI5_BeginPlace";
constexpr std::string_view kRelativeMarker = "%AI28_BeginPlacedRelativePath";
constexpr std::string_view kInclude = "%%IncludeFile:";
constexpr std::size_t kRelativeReach = 400;  // the relative marker lies this near the second line
constexpr int kPathLines = 6;                // the path line is among this many lines

using Range = Book::Range;

// Where the parts of one placed-file block lie in the buffer.
struct Block {
  Range path;                     // the path's string body, between "(" and ")"
  std::optional<Range> include;   // the include path: after the colon to the line's end
  std::size_t m = 0;              // the end of the line after the path line (else the window's end)
  std::optional<Range> relative;  // the relative location's string body
};

bool notLineBreak(std::uint8_t c) { return !bytes::isLineBreak(c); }

// Reads the line that starts at the cursor, up to the next CR, LF or the window's end.
Range line(Cursor& c) {
  const std::size_t start = c.offset();
  bytes::skipWhile(c, notLineBreak);
  return {start, c.offset()};
}

// The block whose marker ends at `after`, looked at only inside `window`.
std::optional<Block> readBlock(ByteView window, std::size_t after) {
  Cursor c(window, kDamaged);
  c.seek(after);
  Block block;
  std::optional<Range> pathLine;
  for (int i = 0; i < kPathLines && !pathLine; ++i) {
    bytes::skipWhile(c, bytes::isLineBreak);
    if (c.atEnd()) return std::nullopt;
    const Range found = line(c);
    if (found.size() >= 4 && window[found.from] == '(' && window[found.to - 2] == ')' && window[found.to - 1] == '`') {
      pathLine = found;
    }
  }
  if (!pathLine) return std::nullopt;
  block.path = {pathLine->from + 1, pathLine->to - 2};

  block.m = window.size();
  bytes::skipWhile(c, bytes::isLineBreak);
  if (!c.atEnd()) {
    const Range second = line(c);
    block.m = second.to;
    if (bytes::at(window.subspan(0, second.to), second.from, kInclude)) {
      block.include = Range{second.from + kInclude.size(), second.to};
    }
  }

  const std::size_t marker =
      bytes::find(window, kRelativeMarker, block.m, std::min(block.m + kRelativeReach, window.size()));
  if (marker != bytes::npos) {
    c.seek(marker + kRelativeMarker.size());
    bytes::skipWhile(c, bytes::isLineBreak);
    if (!c.atEnd()) {
      const Range found = line(c);
      if (found.size() >= 2 && window[found.from] == '(' && window[found.to - 1] == ')') {
        block.relative = Range{found.from + 1, found.to - 1};
      }
    }
  }
  return block;
}

using Streaming = std::function<void(Bytes&)>;

// Inflates the segments into the buffer, scanning whenever it passes kScanAt. Bytes after
// the end of the zlib stream are ignored; running out before it is a failure.
void inflateAll(const std::vector<ByteView>& segments, Bytes& buffer, const Streaming& streaming) {
  Flow flow(Flow::Mode::inflating, kDamaged);
  const std::function<void(ByteView)> take = [&](ByteView piece) {
    bytes::append(buffer, piece);
    if (buffer.size() > kScanAt) streaming(buffer);
  };
  for (const ByteView segment : segments) {
    if (flow.feed(segment, Flow::Flush::none, take) == Flow::Step::ended) return;
  }
  throw ReadError::because(ReadError::Code::cutShort, kDamaged);
}

}  // namespace

void placedScan(Stream stream, Bytes& buffer, const Found& found, const Sink& out) {
  const bool final = stream == Stream::end;
  const ByteView b(buffer);
  std::size_t h = 0;  // where the next marker is looked for
  std::size_t e = 0;  // how much has gone to the sink
  std::optional<std::size_t> waiting;
  const auto send = [&](std::size_t from, std::size_t to) {
    if (out && from < to) out(b.subspan(from, to - from), Stream::more);
  };
  const auto sendText = [&](const std::string& piece) {
    if (out && !piece.empty()) out(view(piece), Stream::more);
  };

  for (;;) {
    const std::size_t p = bytes::find(b, kPlaceMarker, h);
    if (p == bytes::npos) break;
    if (!final && b.size() - p < kBlockWindow) {
      waiting = p;
      break;
    }
    // A block ends where the next one begins: otherwise a block without a relative
    // location would take the next block's, and the next block would be passed over.
    std::size_t w = std::min(b.size(), p + kBlockWindow);
    w = std::min(w, bytes::find(b, kPlaceMarker, p + 1, std::min(b.size(), w + kPlaceMarker.size() - 1)));
    const ByteView window = b.subspan(0, w);
    h = p + kPlaceMarker.size();
    if (h >= window.size() || !bytes::isLineBreak(window[h])) continue;
    const auto block = readBlock(window, h);
    if (!block) continue;

    std::optional<std::string> relative;
    if (block->relative) relative = psText(b.subspan(block->relative->from, block->relative->size()));
    const Answer answer = found(psText(b.subspan(block->path.from, block->path.size())), relative);
    h = std::max(block->m, block->relative ? block->relative->to : 0);
    if (!answer.path || !out) continue;

    send(e, block->path.from);
    sendText(psEscaped(*answer.path));
    if (block->include) {
      send(block->path.to, block->include->from);
      sendText(asciiOnly(*answer.path));
      e = block->m;
    } else {
      e = block->path.to;
    }
    if (block->relative && answer.relative) {
      send(e, block->relative->from);
      sendText(psEscaped(*answer.relative));
      e = block->relative->to;
    }
  }

  std::size_t cut = b.size();
  if (!final) {
    // Keep a block that is not all there yet, or the last bytes, where a marker may
    // have been cut in two.
    cut = waiting ? *waiting : std::max(h, b.size() - std::min(b.size(), kPlaceMarker.size()));
  }
  send(e, cut);
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cut));
}

void scan(Compression compression, const std::vector<ByteView>& segments, const Found& found, const Sink& out) {
  Bytes buffer;
  const Streaming streaming = [&](Bytes& text) { placedScan(Stream::more, text, found, out); };
  try {
    switch (compression) {
      case Compression::plain:
        // Given in pieces so that a large plain text is never copied whole.
        for (ByteView segment : segments) {
          while (!segment.empty()) {
            const ByteView piece = segment.subspan(0, std::min(segment.size(), kScanAt));
            segment = segment.subspan(piece.size());
            bytes::append(buffer, piece);
            if (buffer.size() > kScanAt) streaming(buffer);
          }
        }
        break;
      case Compression::zlib:
        inflateAll(segments, buffer, streaming);
        break;
      case Compression::zstd:
        Zstd::decodeFrame(segments, [&](ByteView piece) {
          bytes::append(buffer, piece);
          if (buffer.size() > kScanAt) streaming(buffer);
        });
        break;
    }
  } catch (const Zstd::Bad& bad) {
    throw ReadError::because(
        bad.reason == Zstd::Bad::Reason::cutShort ? ReadError::Code::cutShort : ReadError::Code::damaged, kDamaged);
  }
  placedScan(Stream::end, buffer, found, out);
  if (out) out({}, Stream::end);
}

}  // namespace vantrel::Illustrator
