// Our Zstandard decoder against the reference library.
//
// The first byte chooses how the rest is taken (its value modulo 3):
// 0  a frame as it is. Both decode it to the same bytes, or our decoder refuses it. Ours
//    is stricter in one way by design: every Huffman and sequence bit stream must end
//    exactly at its first bit, which the reference's fast paths do not check. It is more
//    lenient in others (it ignores the content size and the dictionary id, takes blocks up
//    to 128 KiB whatever the window, keeps more history than the window), so a frame that
//    only the reference refuses counts only when its header has none of those fields and
//    its output fits the window.
// 1  the rest behind a plain header (1 MiB window, no content size, no dictionary, no
//    checksum), so that the blocks alone decide; judged as in 0.
// 2  the rest compressed by the reference with settings the next byte chooses: our
//    decoder must give it back exactly.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/formats/zstd/Zstd.h"

namespace {

using vantrel::Bytes;
using vantrel::ByteView;

// Larger outputs and windows are passed over: they only slow the run down.
constexpr std::size_t kLargest = std::size_t{1} << 20;
constexpr std::uint64_t kLargestWindow = std::uint64_t{1} << 20;

struct FreeDecoder {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
struct FreeEncoder {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "zstd decoders differ: %s\n", what);
  std::abort();
}

// The first frame as the reference library decodes it, or nothing when it refuses. The
// checksum is skipped, as ours skips it; `tooLarge` is set when the output passes kLargest.
std::optional<Bytes> reference(ByteView frame, bool& tooLarge) {
  const std::unique_ptr<ZSTD_DCtx, FreeDecoder> context(ZSTD_createDCtx());
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, 20);
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum);
  // Ours never reads the checksum, so a frame cut inside it is whole to us.
  Bytes input(frame.begin(), frame.end());
  input.insert(input.end(), 4, 0);
  ZSTD_inBuffer from{input.data(), input.size(), 0};
  Bytes out;
  std::uint8_t piece[65'536];
  while (true) {
    ZSTD_outBuffer to{piece, sizeof piece, 0};
    const std::size_t left = ZSTD_decompressStream(context.get(), &to, &from);
    if (ZSTD_isError(left)) return std::nullopt;
    out.insert(out.end(), piece, piece + to.pos);
    if (out.size() > kLargest) {
      tooLarge = true;
      return std::nullopt;
    }
    if (left == 0) return out;
    if (from.pos == from.size && to.pos < to.size) return std::nullopt;
  }
}

std::optional<Bytes> ours(ByteView frame) {
  Bytes out;
  try {
    vantrel::Zstd::decodeFrame({frame}, [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  } catch (const vantrel::Zstd::Bad&) {
    return std::nullopt;
  }
  return out;
}

void compare(ByteView frame) {
  // Skippable frames (refused by design) and other magic numbers (the reference may know
  // legacy formats) are not compared.
  if (frame.size() < 4 || frame[0] != 0x28 || frame[1] != 0xB5 || frame[2] != 0x2F || frame[3] != 0xFD) return;
  ZSTD_frameHeader header{};
  const std::size_t parsed = ZSTD_getFrameHeader(&header, frame.data(), frame.size());
  if (parsed != 0 && !ZSTD_isError(parsed)) return;  // the header itself is cut short
  if (parsed == 0 && (header.frameType != ZSTD_frame || header.windowSize > kLargestWindow)) return;

  bool tooLarge = false;
  const auto expected = reference(frame, tooLarge);
  if (tooLarge) return;
  const auto got = ours(frame);
  const bool plain = parsed == 0 && header.dictID == 0 && header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN &&
                     header.windowSize >= ZSTD_BLOCKSIZE_MAX;
  if (!expected && got && plain && got->size() <= header.windowSize) {
    differ("ours decodes a frame that the reference refuses");
  }
  if (expected && got && *expected != *got) differ("the decoded bytes differ");
}

void roundTrip(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::uint8_t choice = data[0];
  const ByteView content(data + 1, size - 1);
  const std::unique_ptr<ZSTD_CCtx, FreeEncoder> context(ZSTD_createCCtx());
  ZSTD_CCtx* c = context.get();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 1 + choice % 12);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, (choice >> 4) & 1);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, (choice >> 5) & 1);
  if ((choice >> 6) & 1) ZSTD_CCtx_setParameter(c, ZSTD_c_literalCompressionMode, ZSTD_ps_disable);
  if ((choice >> 7) & 1) ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 10);
  Bytes frame(ZSTD_compressBound(content.size()));
  const std::size_t written = ZSTD_compress2(c, frame.data(), frame.size(), content.data(), content.size());
  if (ZSTD_isError(written)) return;
  frame.resize(written);
  const auto got = ours(frame);
  if (!got) differ("ours refuses a frame the reference made");
  if (!std::equal(got->begin(), got->end(), content.begin(), content.end())) {
    differ("ours decodes a frame the reference made to other bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      compare(ByteView(data + 1, size - 1));
      break;
    case 1: {
      Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x50};
      frame.insert(frame.end(), data + 1, data + size);
      compare(frame);
      break;
    }
    default:
      roundTrip(data + 1, size - 1);
      break;
  }
  return 0;
}
