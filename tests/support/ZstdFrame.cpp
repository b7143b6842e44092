/*
 * Writes Zstandard frames field by field without compressing anything itself. ZstdFrame appends a
 * header and blocks to one buffer and remembers where the newest block begins, so that last() can
 * flag it. The functions in `zstd` make the two halves of a compressed block, literals and then
 * sequences, which the caller joins and passes to compressed(). Coded bits go through
 * ForwardStream, and BackwardStream turns its fields round and uses ForwardStream to pack them.
 * Sizes and types are mostly written as given, whether or not they fit the content.
 */
#include "tests/support/ZstdFrame.h"

#include <array>
#include <bit>
#include <stdexcept>

namespace vantrel::testing {
namespace {

// Writes the low `count` bytes and drops the rest; a count of 0 writes nothing, which is how
// optional header fields are left out.
void appendLE(Bytes& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Extra bits by literal length code; at() in sequenceBits throws for codes above 35.
constexpr std::array<unsigned, 36> kLiteralLengthBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  1,  1,
                                                         1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::array<unsigned, 53> kMatchLengthBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1, 1,
                                                       2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

}  // namespace

BackwardStream& BackwardStream::put(std::uint64_t value, unsigned bits) {
  fields_.emplace_back(value, bits);
  return *this;
}

Bytes BackwardStream::bytes() const {
  ForwardStream out;
  // A decoder starts at the end, so the field it reads first must be written last, just below the
  // closing 1 bit. put(5, 3) then put(1, 2) gives 1 in bits 0-1, 5 in bits 2-4 and the mark in bit
  // 5: the byte 0x35.
  for (auto field = fields_.rbegin(); field != fields_.rend(); ++field) out.put(field->first, field->second);
  out.put(1, 1);
  return out.bytes();
}

ForwardStream& ForwardStream::put(std::uint64_t value, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i, ++bits_) {
    // A new byte is begun only when a bit needs it, so unused high bits of the last byte stay 0.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(1u << (bits_ % 8));
  }
  return *this;
}

Bytes ForwardStream::bytes() const { return bytes_; }

ZstdFrame::ZstdFrame(const ZstdHeader& header) {
  appendLE(bytes_, 0xFD2FB528, 4);
  // Indexed by the width of the field in bytes. A 1-byte size has flag 0, the same as no size; the
  // single segment bit tells them apart. Widths without a flag of their own also give 0, and those
  // beyond the table throw.
  const std::array<int, 9> sizeFlag = {0, 0, 1, 0, 2, 0, 0, 0, 3};
  const std::array<int, 5> dictionaryFlag = {0, 1, 2, 0, 3};
  const int descriptor = sizeFlag.at(static_cast<std::size_t>(header.contentSizeBytes)) << 6 |
                         (header.singleSegment ? 0x20 : 0) | (header.reservedBit ? 0x08 : 0) |
                         (header.checksum ? 0x04 : 0) |
                         dictionaryFlag.at(static_cast<std::size_t>(header.dictionaryIdBytes));
  bytes_.push_back(static_cast<std::uint8_t>(descriptor));
  if (!header.singleSegment) bytes_.push_back(header.windowDescriptor);
  appendLE(bytes_, 0x9ABCDEF1, header.dictionaryIdBytes);
  appendLE(bytes_, header.contentSize, header.contentSizeBytes);
}

ZstdFrame& ZstdFrame::raw(ByteView bytes) {
  return block(ZstdBlockType::raw, static_cast<std::uint32_t>(bytes.size()), bytes);
}

ZstdFrame& ZstdFrame::rle(std::uint8_t byte, std::uint32_t count) {
  const std::uint8_t content[] = {byte};
  return block(ZstdBlockType::rle, count, content);
}

ZstdFrame& ZstdFrame::compressed(ByteView content) {
  return block(ZstdBlockType::compressed, static_cast<std::uint32_t>(content.size()), content);
}

ZstdFrame& ZstdFrame::block(ZstdBlockType type, std::uint32_t size, ByteView content) {
  lastBlock_ = bytes_.size();
  // Bit 0 is the last-block flag, left clear here, bits 1-2 are the type and the size begins at
  // bit 3. A raw block of 5 bytes gets 28 00 00. For RLE the size is the repeat count, not the
  // length of the content.
  appendLE(bytes_, std::uint64_t{size} << 3 | static_cast<unsigned>(type) << 1, 3);
  return append(content);
}

// Leaves lastBlock_ alone, so bytes added after a block, such as a checksum, do not move the flag
// that last() sets.
ZstdFrame& ZstdFrame::append(ByteView bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes ZstdFrame::last() const {
  Bytes out = bytes_;
  // Needs at least one block: before that lastBlock_ is 0 and the bit would land in the magic
  // number. The frame itself is unchanged and can still grow.
  out.at(lastBlock_) |= 1;
  return out;
}

namespace zstd {

Bytes rawLiterals(ByteView literals) {
  Bytes out;
  const std::size_t size = literals.size();
  // Takes the shortest header that holds the size: 5, 12 or 20 bits. 31 literals give the byte F8,
  // 32 give 04 02.
  if (size < 32) {
    out.push_back(static_cast<std::uint8_t>(size << 3));
  } else if (size < 4096) {
    appendLE(out, size << 4 | 1 << 2, 2);
  } else {
    out = literalsHeader(LiteralsType::raw, size);
  }
  out.insert(out.end(), literals.begin(), literals.end());
  return out;
}

Bytes rleLiterals(std::uint8_t byte, std::size_t count) {
  Bytes out = literalsHeader(LiteralsType::rle, count);
  out.push_back(byte);
  return out;
}

Bytes literalsHeader(LiteralsType type, std::size_t size) {
  Bytes out;
  appendLE(out, (size & 0xFFFFF) << 4 | 3 << 2 | static_cast<unsigned>(type), 3);
  return out;
}

Bytes codedLiterals(LiteralsType type, unsigned format, std::size_t size, ByteView payload) {
  const std::array<unsigned, 4> fieldBits = {10, 10, 14, 18};
  const std::array<int, 4> headerBytes = {3, 3, 4, 5};
  const unsigned bits = fieldBits.at(format);
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  // Both sizes share one little-endian number above four bits of type and format. Two fields of
  // 10, 14 or 18 bits make 24, 32 or 40 bits, hence 3, 4 or 5 bytes. A Huffman section of format 0
  // with 100 literals in 60 bytes starts 42 06 0F.
  const std::uint64_t header =
      static_cast<unsigned>(type) | format << 2 | (size & mask) << 4 | (payload.size() & mask) << (4 + bits);
  Bytes out;
  appendLE(out, header, headerBytes.at(format));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

HuffmanCode::HuffmanCode(std::vector<std::uint8_t> listed) : listed_(std::move(listed)) {
  std::vector<std::uint8_t> weights = listed_;
  std::uint32_t sum = 0;
  for (const std::uint8_t w : weights) sum += w > 0 ? 1u << (w - 1) : 0;
  // A weight w takes 2^(w-1) shares, and the implied last symbol fills the sum up to the next
  // power of two. Listed weights 2 and 1 sum to 3, so log is 2 and the last weight is 1. The gap
  // must itself be a power of two, or no single weight fills it.
  const int log = std::bit_width(sum);
  weights.push_back(static_cast<std::uint8_t>(std::bit_width((1u << log) - sum)));
  // Codes in order of weight from 1 upwards, then of symbol.
  codes_.assign(weights.size(), 0);
  lengths_.assign(weights.size(), 0);
  std::uint32_t next = 0;
  for (int w = 1; w <= log; ++w) {
    for (std::size_t s = 0; s < weights.size(); ++s) {
      if (weights[s] != w) continue;
      // `next` counts in steps of the longest code, so a shorter code drops its low bits. Weights
      // 2, 1, 1 give symbol 1 the code 00, symbol 2 the code 01 and symbol 0 the code 1.
      codes_[s] = next >> (w - 1);
      lengths_[s] = static_cast<unsigned>(log + 1 - w);
      next += 1u << (w - 1);
    }
  }
}

Bytes HuffmanCode::description() const {
  // A first byte of 128 or more announces 4-bit weights, so at least 1 and at most 128 can be
  // listed. Two share a byte, the earlier in the high half: weights 2 and 1 give 81 21.
  Bytes out = {static_cast<std::uint8_t>(127 + listed_.size())};
  for (std::size_t i = 0; i < listed_.size(); i += 2) {
    const std::uint8_t low = i + 1 < listed_.size() ? listed_[i + 1] : 0;
    out.push_back(static_cast<std::uint8_t>(listed_[i] << 4 | low));
  }
  return out;
}

BackwardStream HuffmanCode::stream(ByteView literals) const {
  BackwardStream out;
  for (const std::uint8_t literal : literals) {
    if (literal >= codes_.size() || lengths_[literal] == 0) throw std::invalid_argument("no code for literal");
    out.put(codes_[literal], lengths_[literal]);
  }
  return out;
}

Bytes HuffmanCode::fourStreams(ByteView literals) const {
  // Rounded up, so the last stream takes what is left: 10 literals split into 3, 3, 3 and 1. The
  // min calls keep very short inputs in range, where later streams may be empty.
  const std::size_t segment = (literals.size() + 3) / 4;
  std::vector<Bytes> streams;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t from = std::min(i * segment, literals.size());
    const std::size_t to = i == 3 ? literals.size() : std::min(from + segment, literals.size());
    streams.push_back(stream(literals.subspan(from, to - from)).bytes());
  }
  return jumpTable(streams);
}

Bytes jumpTable(const std::vector<Bytes>& streams) {
  Bytes out;
  // The fourth size is not stored, as a decoder works it out from the size of the whole payload.
  for (std::size_t i = 0; i < 3; ++i) appendLE(out, streams.at(i).size(), 2);
  for (const Bytes& stream : streams) out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

Bytes fseDescription(int log, const std::vector<std::int16_t>& counts) {
  ForwardStream out;
  out.put(static_cast<std::uint64_t>(log - 5), 4);
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  unsigned width = static_cast<unsigned>(log) + 1;
  for (std::size_t i = 0; i < counts.size();) {
    const int value = counts[i] + 1;
    // As many of the smallest values as `shorter` save one bit. With log 5 at the start, 0 to 29
    // take 5 bits and 30 to 33 take 6. There 32 and 33 are written as 62 and 63, so the low 5 bits
    // of each long value are 30 or 31 and show that a sixth bit follows.
    const int shorter = 2 * threshold - 1 - remaining;
    if (value < shorter) {
      out.put(static_cast<std::uint64_t>(value), width - 1);
    } else if (value < threshold) {
      out.put(static_cast<std::uint64_t>(value), width);
    } else {
      out.put(static_cast<std::uint64_t>(value + shorter), width);
    }
    // A count of -1 still takes one cell of the table.
    remaining -= counts[i] < 0 ? 1 : counts[i];
    if (counts[i++] == 0) {
      std::size_t zeros = 0;
      while (i + zeros < counts.size() && counts[i + zeros] == 0) ++zeros;
      i += zeros;
      // After a zero count, further zeros are given in 2-bit groups, where 3 means that another
      // group follows: four more zeros are written as 3, then 1.
      for (; zeros >= 3; zeros -= 3) out.put(3, 2);
      out.put(zeros, 2);
    }
    // Fields narrow as fewer cells remain: with log 5, a first count of 20 leaves 13, and the
    // width goes from 6 to 4. The check on `threshold` ends the loop when counts overshoot the
    // table.
    while (remaining < threshold && threshold > 1) {
      --width;
      threshold >>= 1;
    }
  }
  return out.bytes();
}

Bytes sequencesHeader(std::size_t count) {
  Bytes out;
  // One, two or three bytes: 300 gives 81 2C. The two-byte form stops below 0x7F00 so that its
  // first byte never reaches 255, which marks the longest form.
  if (count < 128) {
    out.push_back(static_cast<std::uint8_t>(count));
  } else if (count < 0x7F00) {
    out.push_back(static_cast<std::uint8_t>((count >> 8) + 128));
    out.push_back(static_cast<std::uint8_t>(count));
  } else {
    out.push_back(255);
    appendLE(out, count - 0x7F00, 2);
  }
  return out;
}

BackwardStream sequenceBits(const std::vector<Sequence>& sequences) {
  BackwardStream out;
  for (const Sequence& s : sequences) {
    // Offset, match, literal is the order in which a decoder reads them. An offset code is also
    // the number of its extra bits, so it needs no table.
    out.put(s.offsetExtra, s.offsetCode);
    out.put(s.matchExtra, kMatchLengthBits.at(s.matchCode));
    out.put(s.literalExtra, kLiteralLengthBits.at(s.literalCode));
  }
  return out;
}

Bytes rleSequences(const std::vector<Sequence>& sequences) {
  Bytes out = sequencesHeader(sequences.size());
  const Sequence& first = sequences.at(0);
  for (const Sequence& s : sequences) {
    if (s.literalCode != first.literalCode || s.offsetCode != first.offsetCode || s.matchCode != first.matchCode) {
      throw std::invalid_argument("RLE sequences must share their codes");
    }
  }
  // 0x54 sets RLE mode for all three tables. Each then has one byte, its only code, in the order
  // literal length, offset, match length.
  out.insert(out.end(), {0x54, first.literalCode, first.offsetCode, first.matchCode});
  const Bytes bits = sequenceBits(sequences).bytes();
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

}  // namespace zstd
}  // namespace vantrel::testing
