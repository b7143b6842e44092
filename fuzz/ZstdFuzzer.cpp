// Our Zstandard decoder against the reference library: both decode a frame to the same
// bytes, or both refuse it.
//
// The first byte chooses how the rest is taken. Mode 0 decodes it as it is; our decoder
// is lenient where the reference is strict (it ignores the content size and the
// dictionary id and takes blocks up to 128 KiB whatever the window), so there a refusal
// by the reference alone counts only for a frame without those fields. Mode 1 puts a
// plain header (1 MiB window, no content size, no dictionary, no checksum) before the
// rest, so that every decision left is the blocks' own and both must agree exactly.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/formats/Zstd.h"

namespace {

using vantrel::Bytes;
using vantrel::ByteView;

// Bigger outputs are passed over: they only slow the run down.
constexpr std::size_t kLargest = 1 << 22;
constexpr std::uint64_t kLargestWindow = 1 << 23;

struct FreeContext {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

[[noreturn]] void differ(const char* what) {
  std::fprintf(stderr, "zstd decoders differ: %s\n", what);
  std::abort();
}

// The first frame decoded by the reference library, or nothing when it refuses. A
// checksum is read but not checked, as our decoder does not check it; `tooLarge` is set
// when the output passes kLargest.
std::optional<Bytes> reference(ByteView frame, bool& tooLarge) {
  const std::unique_ptr<ZSTD_DCtx, FreeContext> context(ZSTD_createDCtx());
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, 23);
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_forceIgnoreChecksum, ZSTD_d_ignoreChecksum);
  // Our decoder never reads the checksum, so a frame cut inside it is whole to us.
  Bytes input(frame.begin(), frame.end());
  input.insert(input.end(), 4, 0);
  Bytes out(kLargest + 1);
  ZSTD_inBuffer from{input.data(), input.size(), 0};
  ZSTD_outBuffer to{out.data(), out.size(), 0};
  while (true) {
    const std::size_t left = ZSTD_decompressStream(context.get(), &to, &from);
    if (ZSTD_isError(left)) return std::nullopt;
    if (left == 0) break;
    if (to.pos == to.size) {
      tooLarge = true;
      return std::nullopt;
    }
    if (from.pos == from.size) return std::nullopt;
  }
  if (to.pos > kLargest) {
    tooLarge = true;
    return std::nullopt;
  }
  out.resize(to.pos);
  return out;
}

std::optional<Bytes> ours(ByteView frame) {
  Bytes out;
  try {
    vantrel::Zstd::decodeFrame({frame}, out, [](Bytes&) {});
  } catch (const vantrel::Zstd::Bad&) {
    return std::nullopt;
  }
  return out;
}

// Whether the frame's header holds only what both decoders treat alike.
bool plainHeader(const ZSTD_frameHeader& header) {
  return header.frameType == ZSTD_frame && header.dictID == 0 &&
         header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN && header.windowSize >= ZSTD_BLOCKSIZE_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool strict = (data[0] & 1) != 0;
  Bytes frame;
  if (strict) frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x50};
  frame.insert(frame.end(), data + 1, data + size);

  // Skippable frames (refused by design) and other magic numbers (the reference may know
  // legacy formats) are not compared.
  if (frame.size() < 4 || frame[0] != 0x28 || frame[1] != 0xB5 || frame[2] != 0x2F || frame[3] != 0xFD) return 0;
  ZSTD_frameHeader header{};
  const std::size_t parsed = ZSTD_getFrameHeader(&header, frame.data(), frame.size());
  if (parsed == 0 && (header.frameType != ZSTD_frame || header.windowSize > kLargestWindow)) return 0;
  if (!ZSTD_isError(parsed) && parsed != 0) return 0;  // the header itself is cut short

  bool tooLarge = false;
  const auto expected = reference(frame, tooLarge);
  if (tooLarge) return 0;
  const auto got = ours(frame);
  if (expected && !got) differ("the reference decodes a frame that ours refuses");
  // Our decoder keeps more history than the window; only within it must both agree.
  if (!expected && got && parsed == 0 && plainHeader(header) && got->size() <= header.windowSize) {
    differ("ours decodes a frame that the reference refuses");
  }
  if (expected && got && *expected != *got) differ("the decoded bytes differ");
  return 0;
}
