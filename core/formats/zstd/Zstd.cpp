#include "core/formats/zstd/Zstd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/zstd/ZstdBits.h"
#include "core/formats/zstd/ZstdDispatch.h"
#include "core/formats/zstd/ZstdTable.h"

namespace vantrel::Zstd {
namespace {

constexpr std::size_t kBlockMax = 131'072;  // largest input read, block, literals and block output
constexpr std::size_t kPadding = 8;         // readable bytes after every input read
constexpr std::size_t kSpare = 32;          // room for copies that run past their end
constexpr std::uint64_t kWindowMax = 268'435'456;
constexpr std::size_t kMinHistory = 65'536;
constexpr std::size_t kMinSlide = 4'194'304;
constexpr std::uint32_t kMagic = 0xFD2FB528;

// The structures inside a block are read with Cursors; running out of bytes in one is a
// damaged frame. Only the decoder's own reading goes through here, never the consumer,
// whose errors pass unchanged.
template <typename Read>
auto damagedAsBad(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const ReadError&) {
    throw Bad(Bad::Reason::section);
  }
}

// A little-endian number of up to 8 bytes.
std::uint64_t littleEndian(ByteView bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

// The frame's bytes, which arrive in segments that may split it anywhere.
class Input {
 public:
  explicit Input(const std::vector<ByteView>& segments)
      : segments_(segments), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockMax + kPadding)) {}

  // Copies the next `count` bytes to `to`.
  void copy(std::uint8_t* to, std::size_t count) {
    while (count > 0) {
      if (segment_ == segments_.size()) throw Bad(Bad::Reason::cutShort);
      const ByteView from = segments_[segment_];
      const std::size_t take = std::min(count, from.size() - offset_);
      if (take > 0) std::memcpy(to, from.data() + offset_, take);
      to += take;
      count -= take;
      offset_ += take;
      if (offset_ == from.size()) {
        ++segment_;
        offset_ = 0;
      }
    }
  }

  // The next `count` bytes, placed at the start of the input buffer and followed by 8
  // zero bytes there. The view lasts until the next read.
  ByteView read(std::size_t count) {
    if (count > kBlockMax) throw Bad(Bad::Reason::tooLarge);
    copy(buffer_.get(), count);
    std::memset(buffer_.get() + count, 0, kPadding);
    return {buffer_.get(), count};
  }

  // The same, except that the bytes are left where they are when the current segment
  // holds them and 8 more after them, which the bit readers may then load.
  ByteView readBlock(std::size_t count) {
    if (count > kBlockMax) throw Bad(Bad::Reason::tooLarge);
    if (const auto view = inPlace(count, kPadding)) return *view;
    return read(count);
  }

  // The next `count` bytes where they lie, when the current segment holds them and
  // `after` more; otherwise nothing, and nothing is read.
  std::optional<ByteView> inPlace(std::size_t count, std::size_t after) {
    if (segment_ == segments_.size() || segments_[segment_].size() - offset_ < count + after) {
      return std::nullopt;
    }
    const ByteView view = segments_[segment_].subspan(offset_, count);
    offset_ += count;
    return view;
  }

 private:
  const std::vector<ByteView>& segments_;
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// The decoded bytes that matches may reach back into: at least the window, in a buffer of
// that plus the larger of the window and 4 MiB, plus two blocks. When a block might not
// fit after the end, the last window's bytes move to the front: with a small window the
// 4 MiB make that move rare.
class History {
 public:
  explicit History(std::uint64_t window)
      : keep_(std::max(static_cast<std::size_t>(window), kMinHistory)),
        capacity_(keep_ + std::max(keep_, kMinSlide) + 2 * kBlockMax),
        // Up to 512 MiB as the frame asks: left unfilled, so pages that are never written
        // cost nothing.
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_ + kSpare)) {}

  // Where the next block goes: kBlockMax bytes, plus kSpare, are free from there.
  std::uint8_t* next() {
    settle();
    return room();
  }
  // Bytes of history before next().
  std::size_t size() const { return end_; }
  void grow(std::size_t count) { end_ += count; }

  // A raw block that lies in the caller's input and stays there while the frame is
  // decoded: it is copied here only when a later block is about to be written, which may
  // refer back to it, so a run of raw blocks at the end of a frame is copied once, to the
  // output, instead of twice.
  void defer(ByteView block) {
    if (deferred_.size() == kMaxDeferred) settle();
    deferred_.push_back(block);
  }

 private:
  static constexpr std::size_t kMaxDeferred = 64;

  std::uint8_t* room() {
    if (end_ + kBlockMax > capacity_) {
      std::memmove(bytes_.get(), bytes_.get() + end_ - keep_, keep_);
      end_ = keep_;
    }
    return bytes_.get() + end_;
  }

  void settle() {
    for (const ByteView block : deferred_) {
      std::memcpy(room(), block.data(), block.size());
      end_ += block.size();
    }
    deferred_.clear();
  }

  std::vector<ByteView> deferred_;
  std::size_t keep_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t end_ = 0;
};

// 32 bytes that may overlap nothing, as one move where the processor has 32-byte moves
// (the compiler splits a 32-byte memcpy between two pointers in two), as two elsewhere.
// The bytes pass through a vector value: a pointer to a vector type would claim an
// alignment these addresses do not have.
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
VANTREL_ZSTD_HOT void copy32(std::uint8_t* to, const std::uint8_t* from) {
  Bytes32 bytes;
  std::memcpy(&bytes, from, 32);
  std::memcpy(to, &bytes, 32);
}

// Copies in 16 and then 32-byte steps: writes and reads up to 31 bytes past the end, and
// at least 16. Most literal runs take one step.
inline void copyLiterals(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
  std::memcpy(to, from, 16);
  if (length <= 16) return;
  std::memcpy(to + 16, from + 16, 16);
  for (std::size_t i = 32; i < length; i += 32) copy32(to + i, from + i);
}

// For an offset below 8, a distance that is a multiple of the offset and at least 8.
constexpr std::array<std::size_t, 8> kPatternDistance = {0, 8, 8, 9, 8, 10, 12, 14};
// For an offset below 16, a multiple of it from 16 to 30: once 32 bytes of a match are
// written, the rest repeats them 16 bytes at a time from that far back.
constexpr std::array<std::size_t, 16> kPatternDistance16 = {0,  16, 16, 18, 16, 20, 18, 21,
                                                            16, 18, 20, 22, 24, 26, 28, 30};

// Copies `length` bytes from `offset` bytes back, with the result of a byte-by-byte copy
// when the match overlaps its own output: each step reads only bytes that are already
// final. Writes up to 31 bytes past the end.
inline void copyMatch(std::uint8_t* to, std::size_t offset, std::size_t length) {
  const std::uint8_t* from = to - offset;
  if (offset >= 32) {
    // 32 bytes a step from the first, whatever the length: a branch on lengths up to 16,
    // which many matches of text have and many do not, would be mispredicted often.
    for (std::size_t i = 0; i < length; i += 32) copy32(to + i, from + i);
  } else if (offset >= 16) {
    for (std::size_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
  } else {
    // The first 32 bytes (or fewer) 8 at a time, each step reading only final bytes.
    const std::size_t head = std::min<std::size_t>(length, 32);
    if (offset >= 8) {
      for (std::size_t i = 0; i < head; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
      for (std::size_t i = 0; i < 8; ++i) to[i] = from[i];
      const std::size_t distance = kPatternDistance[offset];
      for (std::size_t i = 8; i < head; i += 8) std::memcpy(to + i, to + i - distance, 8);
    }
    // Long runs of a short pattern: 16 bytes a step from inside the match itself.
    const std::size_t distance = kPatternDistance16[offset];
    for (std::size_t i = 32; i < length; i += 16) std::memcpy(to + i, to + i - distance, 16);
  }
}

inline void decodeSymbol(BackwardBits& bits, const Cell* cells, unsigned log, std::uint8_t*& out) {
  const Cell cell = cells[bits.peek(log)];
  bits.skip(cell.bits);
  *out++ = cell.symbol;
}

// The same from a full container's window: `shift` is 64 minus the table's log.
inline void decodeSymbol(std::uint64_t& window, unsigned& used, const Cell* cells, unsigned shift, std::uint8_t*& out) {
  const Cell cell = cells[window >> shift];
  window <<= cell.bits;
  used += cell.bits;
  *out++ = cell.symbol;
}

// One or two symbols from a full container's window, by the two-symbol table; writes
// two bytes.
inline void decodePair(std::uint64_t& window, const PairCell* pairs, unsigned shift, std::uint8_t*& out) {
  const PairCell cell = pairs[window >> shift];
  std::memcpy(out, cell.symbols.data(), 2);
  out += cell.count;
  window <<= cell.bits;
}

// Five symbols from a full container: five codes of at most 11 bits fit in its 57 bits.
inline void decodeFive(BackwardBits& bits, const Cell* cells, unsigned shift, std::uint8_t*& out) {
  std::uint64_t window = bits.window();
  unsigned used = 0;
  for (int i = 0; i < 5; ++i) decodeSymbol(window, used, cells, shift, out);
  bits.skip(used);
}

// Decodes Huffman-coded literals from `out` to `end`; the stream must then be used up
// exactly.
VANTREL_ZSTD_HOT void finishStream(BackwardBits& bits, const Table& table, std::uint8_t* out, std::uint8_t* end) {
  const Cell* cells = table.cells.data();
  const auto log = static_cast<unsigned>(table.log);
  while (end - out >= 5) {
    bits.refill();
    if (!bits.full()) break;
    decodeFive(bits, cells, 64 - log, out);
  }
  while (out < end) {
    bits.refill();
    decodeSymbol(bits, cells, log, out);
  }
  if (!bits.finished()) throw Bad(Bad::Reason::bitstream);
}

// Four streams behind a jump table of the first three sizes: the first three give
// (size + 3) / 4 literals each, the fourth the rest.
struct FourStreams {
  BackwardBits one, two, three, four;
  std::size_t segment;
};

inline FourStreams openFourStreams(ByteView data, std::size_t size) {
  Cursor in(data, kCursorDamaged);
  const std::size_t size1 = in.u16le();
  const std::size_t size2 = in.u16le();
  const std::size_t size3 = in.u16le();
  // A braced list is evaluated in order, so the streams are cut from the front one by one.
  FourStreams streams{BackwardBits(in.bytes(size1)), BackwardBits(in.bytes(size2)), BackwardBits(in.bytes(size3)),
                      BackwardBits(in.rest()), (size + 3) / 4};
  if (3 * streams.segment > size) throw Bad(Bad::Reason::section);
  return streams;
}

// Four streams of few literals, decoded side by side by the Huffman table itself: building
// the two-symbol table would cost more than it saves.
VANTREL_ZSTD_HOT void decodeFewInFourStreams(ByteView data, const Table& table, std::uint8_t* out, std::size_t size) {
  auto [bits1, bits2, bits3, bits4, segment] = openFourStreams(data, size);
  const Cell* cells = table.cells.data();
  const unsigned shift = 64 - static_cast<unsigned>(table.log);
  std::uint8_t* out1 = out;
  std::uint8_t* out2 = out + segment;
  std::uint8_t* out3 = out + 2 * segment;
  std::uint8_t* out4 = out + 3 * segment;
  std::uint8_t* const end = out + size;
  // Five symbols from each stream a round, side by side, while every stream has five
  // bytes of its share left and a full container.
  while (out + segment - out1 >= 5 && out + 2 * segment - out2 >= 5 && out + 3 * segment - out3 >= 5 &&
         end - out4 >= 5) {
    bits1.refill();
    bits2.refill();
    bits3.refill();
    bits4.refill();
    if (!(bits1.full() && bits2.full() && bits3.full() && bits4.full())) break;
    std::uint64_t window1 = bits1.window(), window2 = bits2.window(), window3 = bits3.window(),
                  window4 = bits4.window();
    unsigned used1 = 0, used2 = 0, used3 = 0, used4 = 0;
    for (int i = 0; i < 5; ++i) {
      decodeSymbol(window1, used1, cells, shift, out1);
      decodeSymbol(window2, used2, cells, shift, out2);
      decodeSymbol(window3, used3, cells, shift, out3);
      decodeSymbol(window4, used4, cells, shift, out4);
    }
    bits1.skip(used1);
    bits2.skip(used2);
    bits3.skip(used3);
    bits4.skip(used4);
  }
  finishStream(bits1, table, out1, out + segment);
  finishStream(bits2, table, out2, out + 2 * segment);
  finishStream(bits3, table, out3, out + 3 * segment);
  finishStream(bits4, table, out4, end);
}

// Four streams decoded side by side through the two-symbol table.
VANTREL_ZSTD_HOT void decodeFourStreams(ByteView data, const Table& table, const PairCell* pairs, std::uint8_t* out,
                                        std::size_t size) {
  auto [bits1, bits2, bits3, bits4, segment] = openFourStreams(data, size);

  const unsigned shift = 64 - kPairLog;
  std::uint8_t* out1 = out;
  std::uint8_t* out2 = out + segment;
  std::uint8_t* out3 = out + 2 * segment;
  std::uint8_t* out4 = out + 3 * segment;
  std::uint8_t* const end = out + size;
  // Five look-ups take at most 55 bits, less than 7 bytes, from each stream, and give at
  // most ten symbols, each written two bytes at a time: as many rounds as every stream
  // has 7 bytes and ten bytes of its share for run without checks, and then again for
  // what is left, which shrinks each time.
  const auto roundsLeft = [&]() VANTREL_ZSTD_LAMBDA {
    return std::min(
        {bits1.bytesBefore() / 7, bits2.bytesBefore() / 7, bits3.bytesBefore() / 7, bits4.bytesBefore() / 7,
         static_cast<std::size_t>(out + segment - out1) / 10, static_cast<std::size_t>(out + 2 * segment - out2) / 10,
         static_cast<std::size_t>(out + 3 * segment - out3) / 10, static_cast<std::size_t>(end - out4) / 10});
  };
  // Five pairs from each stream, its bits refilled before. Each window's lowest bit is
  // set as a marker, which the look-ups never reach (they take at most 55 bits): the
  // zero bits shifted in below it count the bits used.
  const auto round = [&]() VANTREL_ZSTD_LAMBDA {
    std::uint64_t window1 = bits1.window() | 1, window2 = bits2.window() | 1, window3 = bits3.window() | 1,
                  window4 = bits4.window() | 1;
    for (int i = 0; i < 5; ++i) {
      decodePair(window1, pairs, shift, out1);
      decodePair(window2, pairs, shift, out2);
      decodePair(window3, pairs, shift, out3);
      decodePair(window4, pairs, shift, out4);
    }
    bits1.skip(static_cast<unsigned>(std::countr_zero(window1)));
    bits2.skip(static_cast<unsigned>(std::countr_zero(window2)));
    bits3.skip(static_cast<unsigned>(std::countr_zero(window3)));
    bits4.skip(static_cast<unsigned>(std::countr_zero(window4)));
  };
  for (std::size_t rounds = roundsLeft(); rounds > 0; rounds = roundsLeft()) {
    for (std::size_t done = 0; done < rounds; ++done) {
      bits1.refillInside();
      bits2.refillInside();
      bits3.refillInside();
      bits4.refillInside();
      round();
    }
  }
  // The rest with checks: ten bytes left in every stream's share keep its writes inside.
  while (out + segment - out1 >= 10 && out + 2 * segment - out2 >= 10 && out + 3 * segment - out3 >= 10 &&
         end - out4 >= 10) {
    bits1.refill();
    bits2.refill();
    bits3.refill();
    bits4.refill();
    if (!(bits1.full() && bits2.full() && bits3.full() && bits4.full())) break;
    round();
  }
  finishStream(bits1, table, out1, out + segment);
  finishStream(bits2, table, out2, out + 2 * segment);
  finishStream(bits3, table, out3, out + 3 * segment);
  finishStream(bits4, table, out4, end);
}

// Below this many literals, four streams are decoded without the two-symbol table unless
// it is there already: building its 2048 entries would take longer than it saves.
constexpr std::size_t kFewLiterals = 4096;

// Room for one field's cells in the frame's shared array of sequence cells.
constexpr std::size_t kSequenceCells = 512;

// The table of one sequence field, kept from block to block for repeat mode. Its cells
// lie at `first` in an array shared by the three fields, and their states count from the
// array's start: one base address serves all three look-ups, which leaves the decoding
// loop two more registers.
class SequenceTable {
 public:
  SequenceTable(Alphabet alphabet, const Table& predefined, std::span<const Code> codes, std::span<SequenceCell> shared,
                std::size_t first)
      : alphabet_(alphabet),
        predefined_(predefined),
        codes_(codes),
        cells_(shared.subspan(first, kSequenceCells)),
        first_(static_cast<std::uint16_t>(first)) {}

  // Takes the table a compression mode asks for: the predefined one, one symbol (RLE),
  // one described in the block (FSE), or the previous one (repeat). Its cells are built
  // in the shared array, the predefined ones only when they are not there already.
  void select(Cursor& in, unsigned mode) {
    switch (mode) {
      case 0:
        if (holds_ == Holds::predefined) return;
        log_ = predefined_.log;
        maxExtra_ = 0;
        for (std::size_t i = 0; i < predefined_.cells.size(); ++i) {
          const Cell cell = predefined_.cells[i];
          const Code code = codes_[cell.symbol];
          maxExtra_ = std::max(maxExtra_, code.bits);
          cells_[i] = {code.base, static_cast<std::uint8_t>(code.bits), cell.bits,
                       static_cast<std::uint16_t>(cell.base + first_)};
        }
        holds_ = Holds::predefined;
        return;
      case 1: {
        const std::uint8_t symbol = in.u8();
        if (symbol > alphabet_.maxSymbol) throw Bad(Bad::Reason::table);
        const Code code = codes_[symbol];
        log_ = 0;
        maxExtra_ = code.bits;
        cells_[0] = {code.base, static_cast<std::uint8_t>(code.bits), 0, first_};
        holds_ = Holds::own;
        return;
      }
      case 2: {
        Counts counts;
        in.skip(readFSECounts(in.rest(), alphabet_, counts));
        log_ = counts.log;
        maxExtra_ = buildSequenceTable(counts.used(), counts.log, codes_, first_, cells_.data());
        holds_ = Holds::own;
        return;
      }
      default:
        if (holds_ == Holds::nothing) throw Bad(Bad::Reason::table);
        return;
    }
  }

  unsigned log() const { return static_cast<unsigned>(log_); }
  // The most extra bits any of the table's codes takes.
  unsigned maxExtra() const { return maxExtra_; }
  // Where the table's states start in the shared array.
  std::size_t first() const { return first_; }

 private:
  enum class Holds { nothing, predefined, own };

  Alphabet alphabet_;
  const Table& predefined_;
  std::span<const Code> codes_;
  std::span<SequenceCell> cells_;
  std::uint16_t first_;
  Holds holds_ = Holds::nothing;
  int log_ = 0;
  unsigned maxExtra_ = 0;
};

// A decoded sequence, not yet checked.
struct Sequence {
  std::size_t literalLength;
  std::size_t matchLength;
  std::uint64_t offset;
};

// Sequences are decoded a batch at a time and then copied: two short loops keep their
// values in registers where one long one would not, and the matches' bytes can be fetched
// ahead.
constexpr std::size_t kBatch = 32;

// What decoding sequences carries from one batch to the next.
struct SequenceState {
  BackwardBits bits;
  const SequenceCell* cells;  // the three fields' tables; states index it
  std::size_t literalState = 0;
  std::size_t offsetState = 0;
  std::size_t matchState = 0;
  std::array<std::uint64_t, 3> repeat{};
  // The last batch's literal lengths and its literal and match lengths, added up.
  std::size_t batchLiterals = 0;
  std::size_t batchOutput = 0;
};

// Where copying stands within a block.
struct CopyState {
  const std::uint8_t* literal;
  const std::uint8_t* literalEnd;
  const std::uint8_t* start;  // the oldest byte of history
  std::uint8_t* op;
  std::uint8_t* outEnd;
};

// A sequence cell read with one load and kept in one register, its fields cut out when
// they are used: the decoding loop then holds three words instead of twelve fields, which
// left it too few registers.
class CellWord {
 public:
  explicit CellWord(const SequenceCell* cell) {
    if constexpr (std::endian::native == std::endian::little) {
      static_assert(sizeof(SequenceCell) == 8 && offsetof(SequenceCell, extra) == 4 &&
                    offsetof(SequenceCell, bits) == 5 && offsetof(SequenceCell, next) == 6);
      std::memcpy(&word_, cell, 8);
    } else {
      word_ = cell->base | std::uint64_t{cell->extra} << 32 | std::uint64_t{cell->bits} << 40 |
              std::uint64_t{cell->next} << 48;
    }
  }
  std::uint32_t base() const { return static_cast<std::uint32_t>(word_); }
  unsigned extra() const { return static_cast<unsigned>(word_ >> 32) & 0xFF; }
  unsigned bits() const { return static_cast<unsigned>(word_ >> 40) & 0xFF; }
  std::size_t next() const { return static_cast<std::size_t>(word_ >> 48); }

 private:
  std::uint64_t word_;
};

// Decodes `size` sequences into `batch`; the states are updated after every sequence but
// the block's `last`. `op` is where the batch's output will start.
template <bool kInside, bool kNarrow>
VANTREL_ZSTD_HOT void decodeBatch(SequenceState& state, Sequence* batch, std::size_t size, bool last,
                                  const std::uint8_t* op) {
  BackwardBits bits = state.bits;
  const SequenceCell* const cells = state.cells;
  std::size_t literalState = state.literalState, offsetState = state.offsetState, matchState = state.matchState;
  std::uint64_t repeat0 = state.repeat[0], repeat1 = state.repeat[1], repeat2 = state.repeat[2];
  // Where each match will be read from, followed so that its bytes are fetched while the
  // batch is decoded: far matches miss the caches. A damaged sequence gives a meaningless
  // address, which a prefetch never faults on.
  auto position = reinterpret_cast<std::uintptr_t>(op);
  std::size_t literals = 0;
  const auto refill = [&]() VANTREL_ZSTD_LAMBDA {
    if constexpr (kInside) {
      bits.refillInside();
    } else {
      bits.refill();
    }
  };

  const auto decode = [&](Sequence& sequence, bool update) VANTREL_ZSTD_LAMBDA {
    // A refill leaves 57 bits: enough for the extra bits of an offset (at most 31) and a
    // match length (16), and, unless the three extra fields take more than 31, also for
    // the literal length's and the state updates (at most 26).
    refill();
    const CellWord literalCell(cells + literalState);
    const CellWord offsetCell(cells + offsetState);
    const CellWord matchCell(cells + matchState);
    const std::uint64_t offsetValue = offsetCell.base() + bits.read(offsetCell.extra());
    const std::size_t matchLength = matchCell.base() + bits.read(matchCell.extra());
    if (!kNarrow && offsetCell.extra() + matchCell.extra() + literalCell.extra() > 31) [[unlikely]]
      refill();
    const std::size_t literalLength = literalCell.base() + bits.read(literalCell.extra());
    if (update) {
      literalState = literalCell.next() + bits.read(literalCell.bits());
      matchState = matchCell.next() + bits.read(matchCell.bits());
      offsetState = offsetCell.next() + bits.read(offsetCell.bits());
    }

    // Offset values 1-3 name the repeat offsets, shifted by one when there are no
    // literals (the third then meaning the first minus one); a used repeat offset moves
    // to the front.
    if (offsetValue > 3) {
      repeat2 = repeat1;
      repeat1 = repeat0;
      repeat0 = offsetValue - 3;
    } else {
      const std::uint64_t index = offsetValue - 1 + (literalLength == 0 ? 1 : 0);
      if (index != 0) {
        const std::uint64_t offset = index == 1 ? repeat1 : index == 2 ? repeat2 : repeat0 - 1;
        if (index != 1) repeat2 = repeat1;
        repeat1 = repeat0;
        repeat0 = offset;
      }
    }
    sequence = {literalLength, matchLength, repeat0};
    literals += literalLength;
    position += literalLength;
    __builtin_prefetch(reinterpret_cast<const void*>(position - repeat0));
    position += matchLength;
  };
  // The block's last sequence leaves the states as they are; the others run without
  // asking whether they are the last.
  Sequence* const end = batch + size - (last ? 1 : 0);
  for (Sequence* sequence = batch; sequence != end; ++sequence) decode(*sequence, true);
  if (last) decode(*end, false);

  state.bits = bits;
  state.literalState = literalState;
  state.offsetState = offsetState;
  state.matchState = matchState;
  state.repeat = {repeat0, repeat1, repeat2};
  state.batchLiterals = literals;
  state.batchOutput = position - reinterpret_cast<std::uintptr_t>(op);
}

// Copies the literals and matches of `size` sequences. Each sequence is checked before
// its copies, which then may run up to 31 bytes past their end: into the literals
// buffer's spare bytes when reading, the history's when writing. Without kChecked, the
// caller has made sure that the batch's literals and output fit, and only offsets are
// checked.
template <bool kChecked>
VANTREL_ZSTD_HOT void copyBatch(CopyState& state, const Sequence* batch, std::size_t size) {
  const std::uint8_t* literal = state.literal;
  const std::uint8_t* const literalEnd = state.literalEnd;
  const std::uint8_t* const start = state.start;
  std::uint8_t* op = state.op;
  std::uint8_t* const outEnd = state.outEnd;
  for (std::size_t i = 0; i < size; ++i) {
    const auto [literalLength, matchLength, offset] = batch[i];
    if constexpr (kChecked) {
      if (literalLength > static_cast<std::size_t>(literalEnd - literal)) throw Bad(Bad::Reason::sequence);
      if (literalLength + matchLength > static_cast<std::size_t>(outEnd - op)) throw Bad(Bad::Reason::tooLarge);
    }
    // An offset of 0 wraps round to fail here too.
    if (offset - 1 >= static_cast<std::uint64_t>(op + literalLength - start)) throw Bad(Bad::Reason::sequence);
    copyLiterals(op, literal, literalLength);
    op += literalLength;
    literal += literalLength;
    copyMatch(op, static_cast<std::size_t>(offset), matchLength);
    op += matchLength;
  }
  state.literal = literal;
  state.op = op;
}

// What a frame carries from block to block.
class Frame {
 public:
  Frame() : literals_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockMax + kSpare)) {}
  // The sequence tables refer into the frame's own array.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Decodes one compressed block into `out`, which has `history` bytes of earlier output
  // before it; returns the bytes it produced.
  std::size_t decodeBlock(ByteView block, std::uint8_t* out, std::size_t history) {
#ifdef VANTREL_ZSTD_DISPATCH
    if (fastProcessor()) return decodeBlockFast(block, out, history);
#endif
    return decodeBlockAnywhere(block, out, history);
  }

 private:
#ifdef VANTREL_ZSTD_DISPATCH
  VANTREL_ZSTD_FAST std::size_t decodeBlockFast(ByteView block, std::uint8_t* out, std::size_t history) {
    return blockBody(block, out, history);
  }
#endif
  std::size_t decodeBlockAnywhere(ByteView block, std::uint8_t* out, std::size_t history) {
    return blockBody(block, out, history);
  }

  VANTREL_ZSTD_HOT std::size_t blockBody(ByteView block, std::uint8_t* out, std::size_t history) {
    Cursor in(block, kCursorDamaged);
    const std::size_t literalCount = decodeLiterals(in);
    const std::size_t first = in.u8();
    std::size_t count = first;
    if (first == 255) {
      count = 0x7F00 + std::size_t{in.u16le()};
    } else if (first >= 128) {
      count = ((first - 128) << 8) + in.u8();
    }
    if (count == 0) {
      // Without sequences the block ends right after their count.
      if (!in.atEnd()) throw Bad(Bad::Reason::section);
      std::memcpy(out, literals_.get(), literalCount);
      return literalCount;
    }
    // Bits 1-0 of the modes are not examined.
    const std::uint8_t modes = in.u8();
    literalLengths_.select(in, modes >> 6);
    offsets_.select(in, (modes >> 4) & 3);
    matchLengths_.select(in, (modes >> 2) & 3);
    return executeSequences(in.rest(), count, literalCount, out, history);
  }

  // Leaves the block's literals in literals_ and returns how many there are.
  VANTREL_ZSTD_HOT std::size_t decodeLiterals(Cursor& in) {
    const std::uint8_t first = in.u8();
    const unsigned type = first & 3;
    const unsigned format = (first >> 2) & 3;
    if (type < 2) {
      // Raw or RLE: a 5, 12 or 20-bit size.
      std::size_t size = first >> 3;
      if (format == 1) {
        size = (first >> 4) + (std::size_t{in.u8()} << 4);
      } else if (format == 3) {
        size = (first >> 4) + (std::size_t{in.u16le()} << 4);
      }
      if (size > kBlockMax) throw Bad(Bad::Reason::tooLarge);
      if (type == 0) {
        const ByteView raw = in.bytes(size);
        std::memcpy(literals_.get(), raw.data(), size);
      } else {
        std::memset(literals_.get(), in.u8(), size);
      }
      return size;
    }

    // Huffman-coded (type 2, with its tree) or treeless (type 3, the frame's last tree):
    // two 10, 14 or 18-bit sizes in a 3, 4 or 5-byte header.
    const std::size_t headerBytes = format < 2 ? 3 : format + 2;
    const unsigned fieldBits = format < 2 ? 10 : 4 * format + 6;
    std::uint64_t header = first;
    for (std::size_t i = 1; i < headerBytes; ++i) header |= std::uint64_t{in.u8()} << (8 * i);
    const std::uint64_t mask = (std::uint64_t{1} << fieldBits) - 1;
    const auto size = static_cast<std::size_t>((header >> 4) & mask);
    const auto compressedSize = static_cast<std::size_t>((header >> (4 + fieldBits)) & mask);
    if (size > kBlockMax) throw Bad(Bad::Reason::tooLarge);
    ByteView data = in.bytes(compressedSize);
    if (type == 2) {
      data = data.subspan(readHuffmanTable(data, huffman_));
      hasHuffman_ = true;
      pairsBuilt_ = false;
    } else if (!hasHuffman_) {
      throw Bad(Bad::Reason::table);
    }
    if (format == 0) {
      BackwardBits bits(data);
      finishStream(bits, huffman_, literals_.get(), literals_.get() + size);
    } else if (size < kFewLiterals && !pairsBuilt_) {
      decodeFewInFourStreams(data, huffman_, literals_.get(), size);
    } else {
      if (!pairsBuilt_) {
        buildPairs(huffman_, pairs_);
        pairsBuilt_ = true;
      }
      decodeFourStreams(data, huffman_, pairs_.data(), literals_.get(), size);
    }
    return size;
  }

  // Decodes the sequences and copies their literals and matches after `history` bytes of
  // earlier output; returns the bytes the block produced.
  VANTREL_ZSTD_HOT std::size_t executeSequences(ByteView stream, std::size_t count, std::size_t literalCount,
                                                std::uint8_t* out, std::size_t history) {
    SequenceState state{BackwardBits(stream), sequenceCells_.data()};
    state.literalState = literalLengths_.first() + state.bits.read(literalLengths_.log());
    state.offsetState = offsets_.first() + state.bits.read(offsets_.log());
    state.matchState = matchLengths_.first() + state.bits.read(matchLengths_.log());
    state.repeat = repeat_;
    CopyState copy{literals_.get(), literals_.get() + literalCount, out - history, out, out + kBlockMax};

    // Tables whose codes together never take more than 31 extra bits never need the
    // refill within a sequence.
    const bool narrow = literalLengths_.maxExtra() + offsets_.maxExtra() + matchLengths_.maxExtra() <= 31;
    std::array<Sequence, kBatch> batch;
    for (std::size_t done = 0; done < count;) {
      const std::size_t size = std::min(kBatch, count - done);
      done += size;
      // A sequence reads at most 89 bits, in two refills that move back at most 8 bytes
      // each: a batch that has that much room for each of its sequences needs no check
      // for the stream's start.
      const bool last = done == count;
      if (state.bits.bytesBefore() < 16 * size + 8) {
        decodeBatch<false, false>(state, batch.data(), size, last, copy.op);
      } else if (narrow) {
        decodeBatch<true, true>(state, batch.data(), size, last, copy.op);
      } else {
        decodeBatch<true, false>(state, batch.data(), size, last, copy.op);
      }
      // A batch whose literals and output fit as a whole needs no check of either at
      // each sequence; one that does not is copied with them, to find the one at fault.
      if (state.batchLiterals <= static_cast<std::size_t>(copy.literalEnd - copy.literal) &&
          state.batchOutput <= static_cast<std::size_t>(copy.outEnd - copy.op)) {
        copyBatch<false>(copy, batch.data(), size);
      } else {
        copyBatch<true>(copy, batch.data(), size);
      }
    }
    if (!state.bits.finished()) throw Bad(Bad::Reason::bitstream);

    const auto literalsLeft = static_cast<std::size_t>(copy.literalEnd - copy.literal);
    if (literalsLeft > static_cast<std::size_t>(copy.outEnd - copy.op)) throw Bad(Bad::Reason::tooLarge);
    std::memcpy(copy.op, copy.literal, literalsLeft);
    repeat_ = state.repeat;
    return static_cast<std::size_t>(copy.op + literalsLeft - out);
  }

  std::unique_ptr<std::uint8_t[]> literals_;
  Table huffman_;
  bool hasHuffman_ = false;
  // The two-symbol form of huffman_, built when four streams first use it.
  std::vector<PairCell> pairs_;
  bool pairsBuilt_ = false;
  std::array<SequenceCell, 3 * kSequenceCells> sequenceCells_{};
  SequenceTable literalLengths_{kLiteralLengths, predefined().literalLengths, kLiteralLengthCodes, sequenceCells_, 0};
  SequenceTable offsets_{kOffsets, predefined().offsets, kOffsetCodes, sequenceCells_, kSequenceCells};
  SequenceTable matchLengths_{kMatchLengths, predefined().matchLengths, kMatchLengthCodes, sequenceCells_,
                              2 * kSequenceCells};
  std::array<std::uint64_t, 3> repeat_ = {1, 4, 8};
};

// Reads the frame header and returns the window size.
std::uint64_t readFrameHeader(Input& input) {
  const ByteView start = input.read(5);
  if (littleEndian(start.first(4)) != kMagic) throw Bad(Bad::Reason::header);  // skippable frames too
  const std::uint8_t descriptor = start[4];
  if ((descriptor & 0x08) != 0) throw Bad(Bad::Reason::header);  // reserved bit
  const bool singleSegment = (descriptor & 0x20) != 0;

  std::uint64_t window = 0;
  if (!singleSegment) {
    const auto byte = static_cast<unsigned>(littleEndian(input.read(1)));
    window = std::uint64_t{8 + (byte & 7)} << ((byte >> 3) + 7);
  }
  // The dictionary identifier is skipped: no dictionary is ever used.
  constexpr std::array<std::size_t, 4> kDictionaryIdBytes = {0, 1, 2, 4};
  input.read(kDictionaryIdBytes[descriptor & 3]);
  // The content size counts only as the window of a single-segment frame; the output is
  // never checked against it.
  constexpr std::array<std::size_t, 4> kContentSizeBytes = {0, 2, 4, 8};
  std::size_t sizeBytes = kContentSizeBytes[descriptor >> 6];
  if (sizeBytes == 0 && singleSegment) sizeBytes = 1;
  const std::uint64_t contentSize = littleEndian(input.read(sizeBytes)) + (sizeBytes == 2 ? 256 : 0);
  if (singleSegment) window = contentSize;

  if (window > kWindowMax) throw Bad(Bad::Reason::header);
  return window;
}

}  // namespace

void decodeFrame(const std::vector<ByteView>& segments, const std::function<void(ByteView)>& consumer) {
  Input input(segments);
  History history(readFrameHeader(input));
  Frame frame;
  for (bool last = false; !last;) {
    const auto header = static_cast<std::uint32_t>(littleEndian(input.read(3)));
    last = (header & 1) != 0;
    const unsigned type = (header >> 1) & 3;
    const std::size_t size = header >> 3;
    if (type == 3) throw Bad(Bad::Reason::header);  // reserved
    if (type < 2 && size > kBlockMax) throw Bad(Bad::Reason::tooLarge);
    if (const auto raw = type == 0 ? input.inPlace(size, 0) : std::nullopt) {
      history.defer(*raw);
      if (!raw->empty()) consumer(*raw);
      continue;
    }
    std::uint8_t* out = history.next();
    std::size_t produced = size;
    if (type == 0) {
      input.copy(out, size);
    } else if (type == 1) {  // RLE: one byte, repeated `size` times
      std::memset(out, static_cast<int>(littleEndian(input.read(1))), size);
    } else {
      const ByteView block = input.readBlock(size);
      produced = damagedAsBad([&] { return frame.decodeBlock(block, out, history.size()); });
    }
    history.grow(produced);
    if (produced > 0) consumer({out, produced});
  }
  // A content checksum, when the header announces one, follows the last block; it is
  // neither read nor checked, and nothing after it is read.
}

}  // namespace vantrel::Zstd
