/*
 * Supplies tests with frames made by libzstd, sample inputs of different character, and the set of
 * format features a frame uses. referenceFrame compresses in one call or piece by piece, as the
 * settings ask. The samples draw on a generator seeded by the caller, so a failing case can be
 * repeated. zstdFeatures walks the block headers and looks into compressed blocks just far enough
 * to name their literals and sequence modes; it decodes no content.
 */
#include "tests/support/ZstdReference.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "core/formats/common/Cursor.h"

namespace vantrel::testing {
namespace {

// The library returns errors in the same size_t as results, so each result has to pass through
// here before it is used as a size.
void check(std::size_t result) {
  if (ZSTD_isError(result)) throw std::runtime_error(ZSTD_getErrorName(result));
}

// Lets unique_ptr free the context also when check() throws.
struct FreeContext {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void literalsFeatures(Cursor& in, std::set<std::string>& seen) {
  const std::uint8_t first = in.u8();
  const unsigned type = first & 3;
  const unsigned format = (first >> 2) & 3;
  if (type < 2) {
    // Only the low format bit decides on the one-byte header, so formats 0 and 2 both keep the
    // size in the upper 5 bits. The bytes 04 02 have format 1 and give 0 + (2 << 4) = 32.
    std::size_t size = first >> 3;
    if (format == 1) size = (first >> 4) + (std::size_t{in.u8()} << 4);
    if (format == 3) size = (first >> 4) + (std::size_t{in.u16le()} << 4);
    seen.insert(type == 0 ? "literals raw" : "literals rle");
    in.skip(type == 0 ? size : 1);
    return;
  }
  // Formats 0 and 1 have 3 bytes with 10-bit sizes, format 2 has 4 with 14 bits and format 3 has 5
  // with 18 bits.
  const std::size_t headerBytes = format < 2 ? 3 : format + 2;
  const unsigned fieldBits = format < 2 ? 10 : 4 * format + 6;
  std::uint64_t header = first;
  for (std::size_t i = 1; i < headerBytes; ++i) header |= std::uint64_t{in.u8()} << (8 * i);
  // The upper field is the compressed size, which leads to the sequences; the size of the decoded
  // literals below it is not needed.
  const std::size_t compressedSize = (header >> (4 + fieldBits)) & ((std::uint64_t{1} << fieldBits) - 1);
  Cursor data = in.sub(compressedSize);
  seen.insert(format == 0 ? "literals 1 stream" : "literals 4 streams");
  if (type == 3) {
    seen.insert("literals treeless");
  } else {
    // The first byte of the tree description tells the two kinds apart. A treeless section reuses
    // an earlier tree and has no such byte.
    seen.insert(data.u8() >= 128 ? "weights direct" : "weights fse");
  }
}

void blockFeatures(Cursor in, std::set<std::string>& seen) {
  literalsFeatures(in, seen);
  const std::uint8_t first = in.u8();
  // With no sequences the section ends here, without a modes byte.
  if (first == 0) {
    seen.insert("sequences none");
    return;
  }
  // Steps over the rest of the count: two more bytes after 255, one after 128 to 254.
  if (first >= 128) in.skip(first == 255 ? 2 : 1);
  const std::uint8_t modes = in.u8();
  const std::array<const char*, 4> modeNames = {"predefined", "rle", "fse", "repeat"};
  seen.insert(std::string("ll ") + modeNames[modes >> 6]);
  seen.insert(std::string("of ") + modeNames[(modes >> 4) & 3]);
  seen.insert(std::string("ml ") + modeNames[(modes >> 2) & 3]);
}

}  // namespace

Bytes referenceFrame(ByteView input, const ZstdSettings& settings) {
  const std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
  ZSTD_CCtx* c = context.get();
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, settings.level));
  // Zero leaves the window to the compression level.
  if (settings.windowLog != 0) check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, settings.windowLog));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, settings.checksum ? 1 : 0));
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, settings.contentSize ? 1 : 0));
  if (!settings.literalCompression) {
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_literalCompressionMode, ZSTD_ps_disable));
  }
  if (settings.longDistance) check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1));
  Bytes out(ZSTD_compressBound(input.size()) + 1024);
  if (settings.streamed) {
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    for (std::size_t at = 0;; at += 65'536) {
      // An input of 150,000 bytes goes in as 65,536, 65,536 and 18,928. The piece that reaches the
      // end also closes the frame, so an exact multiple needs no extra empty piece, while an empty
      // input still gets one.
      const std::size_t piece = std::min<std::size_t>(65'536, input.size() - at);
      const bool end = at + piece == input.size();
      ZSTD_inBuffer from{input.data() + at, piece, 0};
      std::size_t left;
      do {
        left = ZSTD_compressStream2(c, &to, &from, end ? ZSTD_e_end : ZSTD_e_continue);
        check(left);
      } while (end ? left != 0 : from.pos < from.size);
      if (end) break;
    }
    out.resize(to.pos);
    return out;
  }
  const std::size_t size = ZSTD_compress2(c, out.data(), out.size(), input.data(), input.size());
  check(size);
  out.resize(size);
  return out;
}

Bytes randomSample(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(random() >> 24);
  return out;
}

Bytes textSample(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::string letters = "etaoinshrdlcumwfgypbvkjxqz";
  std::vector<std::string> words(4000);
  for (auto& word : words) {
    const std::size_t length = 1 + random() % 9;
    // Earlier letters are likelier, as in English.
    for (std::size_t i = 0; i < length; ++i) word += letters[std::min(random() % 26, random() % 26)];
  }
  Bytes out;
  out.reserve(size + 16);
  // Each product is divided before the next factor comes in, so the index stays below 4000. The
  // last word may overshoot `size`, and the final resize cuts it off.
  while (out.size() < size) {
    // Word frequencies fall off steeply, as in real text.
    const std::size_t index = (random() % 4000) * (random() % 4000) / 4000 * (random() % 4000) / 4000;
    out.insert(out.end(), words[index].begin(), words[index].end());
    const std::uint32_t r = random() % 100;
    const char* after = r < 80 ? " " : r < 92 ? ", " : r < 98 ? ". " : ".\n";
    out.insert(out.end(), after, after + std::char_traits<char>::length(after));
  }
  out.resize(size);
  return out;
}

Bytes repetitiveSample(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Bytes> phrases;
  // Each phrase has its own seed, since a shared one would give them all the same word list.
  for (int i = 0; i < 24; ++i)
    phrases.push_back(textSample(20 + random() % 180, seed + 1 + static_cast<std::uint32_t>(i)));
  Bytes out;
  out.reserve(size + 8192);
  while (out.size() < size) {
    const std::uint32_t r = random() % 100;
    // About 4 in 100 pieces are long runs of one byte, 4 are short patterns and the rest are
    // phrases.
    if (r < 4) {
      out.insert(out.end(), 100 + random() % 5000, static_cast<std::uint8_t>(random()));
    } else if (r < 8) {
      // A short pattern repeated: matches that overlap their own output.
      const std::size_t period = 1 + random() % 7;
      const std::size_t length = 16 + random() % 2000;
      const std::size_t from = out.size();
      for (std::size_t i = 0; i < period; ++i) out.push_back(static_cast<std::uint8_t>(random()));
      // Copies from one period back, so bytes just written become the source: period 3 gives
      // abcabcabc.
      for (std::size_t i = period; i < length; ++i) out.push_back(out[from + i - period]);
    } else {
      Bytes phrase = phrases[std::min(random() % 24, random() % 24)];
      // Works on a copy. One changed byte in about a quarter of the phrases breaks up matches that
      // would otherwise span them whole.
      if (random() % 4 == 0) phrase[random() % phrase.size()] = static_cast<std::uint8_t>(random());
      out.insert(out.end(), phrase.begin(), phrase.end());
    }
  }
  out.resize(size);
  return out;
}

Bytes sixteenSymbolSample(std::size_t size, std::uint32_t seed) {
  Bytes out = randomSample(size, seed);
  // The smaller of the two halves of a byte gives 0 to 15 unevenly: 0x5C becomes 5, and 0 comes
  // from 31 of the 256 byte values but 15 from only one. The skew leaves something for entropy
  // coding to gain.
  for (auto& byte : out) byte = static_cast<std::uint8_t>(std::min(byte & 15, byte >> 4));
  return out;
}

std::set<std::string> zstdFeatures(ByteView frame) {
  std::set<std::string> seen;
  Cursor in(frame, "not a Zstandard frame");
  if (in.u32le() != 0xFD2FB528) in.fail();
  const std::uint8_t descriptor = in.u8();
  const bool singleSegment = (descriptor & 0x20) != 0;
  if (!singleSegment) in.skip(1);
  const std::array<std::size_t, 4> dictionaryBytes = {0, 1, 2, 4};
  // Flag 0 means a 1-byte size in a single segment frame and no size otherwise.
  const std::array<std::size_t, 4> sizeBytes = {singleSegment ? 1u : 0u, 2, 4, 8};
  in.skip(dictionaryBytes[descriptor & 3] + sizeBytes[descriptor >> 6]);
  for (bool last = false; !last;) {
    const std::uint32_t header = in.u16le() | std::uint32_t{in.u8()} << 16;
    last = (header & 1) != 0;
    const std::size_t size = header >> 3;
    switch ((header >> 1) & 3) {
      case 0:
        seen.insert("block raw");
        in.skip(size);
        break;
      case 1:
        seen.insert("block rle");
        // For RLE the size is the repeat count, and just one byte is stored.
        in.skip(1);
        break;
      case 2:
        seen.insert("block compressed");
        blockFeatures(in.sub(size), seen);
        break;
      default:
        in.fail();
    }
  }
  return seen;
}

}  // namespace vantrel::testing
