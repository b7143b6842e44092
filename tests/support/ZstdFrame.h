#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/platform/Bytes.h"

// Hand-made Zstandard frames (RFC 8878), built piece by piece so that tests can break any
// field on purpose.
namespace vantrel::testing {

// Bits of a backward stream, given in the order a decoder reads them. The stream is
// written the other way round and ends with the 1 bit that marks its start.
class BackwardStream {
 public:
  BackwardStream& put(std::uint64_t value, unsigned bits);
  Bytes bytes() const;

 private:
  std::vector<std::pair<std::uint64_t, unsigned>> fields_;
};

// A little-endian bit stream, first field in the lowest bits.
class ForwardStream {
 public:
  ForwardStream& put(std::uint64_t value, unsigned bits);
  Bytes bytes() const;

 private:
  Bytes bytes_;
  std::size_t bits_ = 0;
};

struct ZstdHeader {
  bool singleSegment = false;
  std::uint8_t windowDescriptor = 0x30;  // 64 KiB; not written for a single segment
  int contentSizeBytes = 0;              // 0, 1 (single segment only), 2, 4 or 8
  std::uint64_t contentSize = 0;         // as stored, before the 256 that 2 bytes add
  int dictionaryIdBytes = 0;             // 0, 1, 2 or 4
  bool checksum = false;
  bool reservedBit = false;
};

enum class ZstdBlockType : unsigned { raw = 0, rle = 1, compressed = 2, reserved = 3 };

// A frame: its header, then blocks; `last()` flags the newest block as the last one.
class ZstdFrame {
 public:
  explicit ZstdFrame(const ZstdHeader& header = {});

  ZstdFrame& raw(ByteView bytes);
  ZstdFrame& rle(std::uint8_t byte, std::uint32_t count);
  ZstdFrame& compressed(ByteView content);
  // Any block header, whatever the content.
  ZstdFrame& block(ZstdBlockType type, std::uint32_t size, ByteView content);
  ZstdFrame& append(ByteView bytes);

  Bytes last() const;
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t lastBlock_ = 0;
};

namespace zstd {

enum class LiteralsType : unsigned { raw = 0, rle = 1, huffman = 2, treeless = 3 };

// Raw and RLE literals.
Bytes rawLiterals(ByteView literals);
Bytes rleLiterals(std::uint8_t byte, std::size_t count);
// Only the header of a raw or RLE literals section (size format 3).
Bytes literalsHeader(LiteralsType type, std::size_t size);
// A Huffman-coded or treeless section: header, then `payload` (tree description, jump
// table and streams). Format 0 is one stream, 1-3 four streams.
Bytes codedLiterals(LiteralsType type, unsigned format, std::size_t size, ByteView payload);

// A Huffman code from the weights the description lists (the last symbol's is implied).
class HuffmanCode {
 public:
  explicit HuffmanCode(std::vector<std::uint8_t> listed);
  // The direct (4-bit) description.
  Bytes description() const;
  // The codes of `literals`, in decoding order.
  BackwardStream stream(ByteView literals) const;
  // Four streams behind their jump table, split as a decoder splits them.
  Bytes fourStreams(ByteView literals) const;

 private:
  std::vector<std::uint8_t> listed_;
  std::vector<std::uint32_t> codes_;
  std::vector<unsigned> lengths_;
};

// Four streams behind a jump table of the first three sizes.
Bytes jumpTable(const std::vector<Bytes>& streams);

// An FSE table description of normalised counts (-1 for "less than one"). The counts are
// written as given, also when they do not add up.
Bytes fseDescription(int log, const std::vector<std::int16_t>& counts);

// One sequence by its three codes and their extra bits.
struct Sequence {
  std::uint8_t literalCode = 0;
  std::uint32_t literalExtra = 0;
  std::uint8_t matchCode = 0;
  std::uint32_t matchExtra = 0;
  std::uint8_t offsetCode = 0;
  std::uint32_t offsetExtra = 0;
};

Bytes sequencesHeader(std::size_t count);
// The extra bits of sequences whose three tables are in RLE mode (no state bits).
BackwardStream sequenceBits(const std::vector<Sequence>& sequences);
// A whole sequences section in RLE mode; every sequence must use the same three codes.
Bytes rleSequences(const std::vector<Sequence>& sequences);

}  // namespace zstd
}  // namespace vantrel::testing
