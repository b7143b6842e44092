#include "core/formats/zstd/ZstdTable.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/formats/common/Cursor.h"
#include "core/formats/zstd/ZstdBad.h"
#include "core/formats/zstd/ZstdBits.h"
#include "core/formats/zstd/ZstdDispatch.h"

namespace vantrel::Zstd {
namespace {

// The largest FSE table: 2^9 cells.
constexpr std::size_t kMaxSpread = 512;

// Spreads normalised counts (-1 meaning "less than one") over 2^log cells, writing each
// cell's symbol to `symbols`, and sets `next` to each symbol's first successor state.
// "Less than one" symbols take the last cells; the others are spread with a fixed step
// that visits every remaining cell once. The symbols are first written out in order,
// each as often as its count and eight at a store, so that spreading is one loop over the
// cells without a branch at the end of each symbol.
VANTREL_ZSTD_HOT void spreadSymbols(std::span<const std::int16_t> counts, int log, std::uint8_t* symbols,
                                    std::array<std::uint32_t, 256>& next) {
  const std::size_t size = std::size_t{1} << log;
  std::size_t high = size - 1;
  // Counts add up to the table's size; the last store of a symbol may write 7 bytes
  // past its share, which the next symbol's or the spare bytes take.
  std::array<std::uint8_t, kMaxSpread + 8> inOrder;
  std::size_t placed = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == -1) {
      symbols[high--] = static_cast<std::uint8_t>(s);
      next[s] = 1;
    } else {
      next[s] = static_cast<std::uint32_t>(counts[s]);
      const std::uint64_t repeated = s * std::uint64_t{0x0101010101010101};
      const auto count = static_cast<std::size_t>(counts[s]);
      // Counts beyond the table's size, which no description readFSECounts accepts, would
      // not fit the list: refused rather than written past it.
      if (count > size - placed) throw Bad(Bad::Reason::table);
      for (std::size_t i = 0; i < count; i += 8) std::memcpy(inOrder.data() + placed + i, &repeated, 8);
      placed += count;
    }
  }
  const std::size_t step = (size >> 1) + (size >> 3) + 3;
  const std::size_t mask = size - 1;
  std::size_t position = 0;
  if (high == size - 1) {
    for (std::size_t i = 0; i < placed; ++i) {
      symbols[position] = inOrder[i];
      position = (position + step) & mask;
    }
    return;
  }
  for (std::size_t i = 0; i < placed; ++i) {
    symbols[position] = inOrder[i];
    do {
      position = (position + step) & mask;
    } while (position > high);
  }
}

// The k-th cell of a symbol with count c reads enough bits to reach a state in the range
// its successor x = c + k owns: the bits to read, and the state they are added to.
struct Successor {
  std::uint8_t bits;
  std::uint16_t base;
};
VANTREL_ZSTD_HOT Successor successor(std::uint32_t x, int log) {
  const int bits = log + 1 - static_cast<int>(std::bit_width(x));
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint16_t>((x << bits) - (std::uint32_t{1} << log))};
}

// Writes `count` copies of a 4-byte cell, four at a time from four on: runs of Huffman
// cells are powers of two, and most are short.
template <typename T>
inline void fillRun(T* out, std::size_t count, T value) {
  static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
  if (count < 4) {
    for (std::size_t i = 0; i < count; ++i) out[i] = value;
    return;
  }
  std::uint32_t one;
  std::memcpy(&one, &value, 4);
  const std::uint64_t two = one * std::uint64_t{0x0000000100000001};
  for (std::size_t i = 0; i < count; i += 4) {
    std::memcpy(static_cast<void*>(out + i), &two, 8);
    std::memcpy(static_cast<void*>(out + i + 2), &two, 8);
  }
}

constexpr int kMaxWeight = 12;
constexpr std::uint32_t kMaxWeightSum = 2047;
constexpr std::size_t kMaxListedWeights = 255;

// Baselines follow from the extra bits: each code starts where the previous one's
// 2^bits values end.
template <std::size_t N>
constexpr std::array<Code, N> codes(std::uint32_t first, const std::array<std::uint8_t, N>& bits) {
  std::array<Code, N> out{};
  std::uint32_t base = first;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = {base, bits[i]};
    base += std::uint32_t{1} << bits[i];
  }
  return out;
}

constexpr std::array<std::uint8_t, 36> kLiteralLengthBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::array<std::uint8_t, 53> kMatchLengthBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1, 1,
                                                           2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The default distributions of the three sequence codes.
constexpr std::int16_t kLiteralLengthCounts[] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,  1,  2,  2,
                                                 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr std::int16_t kOffsetCounts[] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1,  1,  1,  1,  1, 1,
                                          1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
constexpr std::int16_t kMatchLengthCounts[] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};

// Builds the 2^log cells of an FSE table from normalised counts that add up to 2^log.
void buildCells(std::span<const std::int16_t> counts, int log, Cell* cells) {
  const std::size_t size = std::size_t{1} << log;
  std::array<std::uint8_t, kMaxSpread> symbols;
  std::array<std::uint32_t, 256> next;
  spreadSymbols(counts, log, symbols.data(), next);
  for (std::size_t u = 0; u < size; ++u) {
    const std::uint8_t symbol = symbols[u];
    const auto [bits, base] = successor(next[symbol]++, log);
    cells[u] = {symbol, bits, base};
  }
}

// One turn of a state reading Huffman weights: its weight, then its next state. Returns
// false when the update read past the start of the stream.
inline bool weightTurn(BackwardBits& bits, const Cell* cells, std::size_t& state, std::uint8_t* weights,
                       std::size_t& count) {
  if (count == kMaxListedWeights) throw Bad(Bad::Reason::table);
  const Cell cell = cells[state];
  weights[count++] = cell.symbol;
  state = cell.base + bits.read(cell.bits);
  bits.refill();
  return !bits.overflowed();
}

// Weights of a Huffman tree description compressed with FSE: two states that share one
// table take turns, until a state update reads past the start of the stream; the other
// state then gives the last weight. A stream too short for the two first states is
// damaged. Returns the number of weights.
std::size_t readFSEWeights(ByteView data, std::array<std::uint8_t, 256>& weights) {
  Counts counts;
  const std::size_t used = readFSECounts(data, kHuffmanWeights, counts);
  // The table is small enough for the stack: no allocation for each tree.
  std::array<Cell, std::size_t{1} << kHuffmanWeights.maxLog> cells;
  buildCells(counts.used(), counts.log, cells.data());
  BackwardBits bits(data.subspan(used));
  const auto log = static_cast<unsigned>(counts.log);
  std::size_t even = bits.read(log);
  std::size_t odd = bits.read(log);
  if (bits.overflowed()) throw Bad(Bad::Reason::bitstream);
  std::size_t count = 0;
  // The other state gives the last weight.
  const auto finish = [&](std::size_t other) {
    if (count == kMaxListedWeights) throw Bad(Bad::Reason::table);
    weights[count++] = cells[other].symbol;
    return count;
  };
  // The two states are named rather than indexed by turn, so both stay in registers.
  for (;;) {
    if (!weightTurn(bits, cells.data(), even, weights.data(), count)) return finish(odd);
    if (!weightTurn(bits, cells.data(), odd, weights.data(), count)) return finish(even);
  }
}

}  // namespace

const std::array<Code, 36> kLiteralLengthCodes = codes(0, kLiteralLengthBits);
const std::array<Code, 53> kMatchLengthCodes = codes(3, kMatchLengthBits);
const std::array<Code, 32> kOffsetCodes = [] {
  std::array<Code, 32> out{};
  for (std::uint32_t n = 0; n < out.size(); ++n) out[n] = {std::uint32_t{1} << n, n};
  return out;
}();

std::size_t readFSECounts(ByteView data, Alphabet alphabet, Counts& out) {
  ForwardBits in(data);
  const int log = static_cast<int>(in.read(4)) + 5;
  if (log > alphabet.maxLog) throw Bad(Bad::Reason::table);

  // Each count is read with just enough bits for the values still possible: with
  // `remaining` points left, values run from 0 to `remaining` (a count plus one), and the
  // smallest of them take one bit less.
  std::array<std::int16_t, 256>& counts = out.values;
  counts.fill(0);
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  auto width = static_cast<unsigned>(log) + 1;
  int symbol = 0;
  while (remaining > 1) {
    if (symbol > alphabet.maxSymbol) throw Bad(Bad::Reason::table);
    const int shorter = 2 * threshold - 1 - remaining;
    const std::uint32_t bits = in.peek(width);
    auto value = static_cast<int>(bits & static_cast<std::uint32_t>(threshold - 1));
    if (value < shorter) {
      in.skip(width - 1);
    } else {
      value = static_cast<int>(bits & static_cast<std::uint32_t>(2 * threshold - 1));
      if (value >= threshold) value -= shorter;
      in.skip(width);
    }
    const int count = value - 1;
    counts[static_cast<std::size_t>(symbol++)] = static_cast<std::int16_t>(count);
    remaining -= count < 0 ? 1 : count;
    if (count == 0) {
      // Zero counts are followed by 2-bit repeat fields; 3 means another field follows.
      for (;;) {
        const std::uint32_t repeat = in.read(2);
        symbol += static_cast<int>(repeat);
        if (symbol > alphabet.maxSymbol + 1) throw Bad(Bad::Reason::table);
        if (repeat < 3) break;
      }
    }
    while (remaining < threshold) {
      --width;
      threshold >>= 1;
    }
  }
  out.log = log;
  out.symbols = static_cast<std::size_t>(symbol);
  return in.consumedBytes();
}

std::size_t readFSETable(ByteView data, Alphabet alphabet, Table& table) {
  Counts counts;
  const std::size_t used = readFSECounts(data, alphabet, counts);
  buildTable(counts.used(), counts.log, table);
  return used;
}

void buildTable(std::span<const std::int16_t> counts, int log, Table& table) {
  const std::size_t size = std::size_t{1} << log;
  table.log = log;
  table.cells.resize(size);
  buildCells(counts, log, table.cells.data());
}

namespace {

VANTREL_ZSTD_HOT unsigned sequenceTableBody(std::span<const std::int16_t> counts, int log, std::span<const Code> codes,
                                            std::uint16_t firstState, SequenceCell* cells) {
  const std::size_t size = std::size_t{1} << log;
  std::array<std::uint8_t, kMaxSpread> symbols;
  std::array<std::uint32_t, 256> next;
  spreadSymbols(counts, log, symbols.data(), next);
  unsigned maxExtra = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] != 0) maxExtra = std::max(maxExtra, codes[s].bits);
  }
  if constexpr (std::endian::native == std::endian::little) {
    // Each cell is written as one 8-byte word, as the decoder reads it: the code's half is
    // made once per symbol, the state's half at each cell.
    static_assert(sizeof(SequenceCell) == 8 && offsetof(SequenceCell, extra) == 4 &&
                  offsetof(SequenceCell, bits) == 5 && offsetof(SequenceCell, next) == 6);
    std::array<std::uint64_t, 256> codeHalf;
    for (std::size_t s = 0; s < counts.size(); ++s) codeHalf[s] = codes[s].base | std::uint64_t{codes[s].bits} << 32;
    for (std::size_t u = 0; u < size; ++u) {
      const std::uint8_t symbol = symbols[u];
      const auto [bits, base] = successor(next[symbol]++, log);
      const std::uint64_t cell = codeHalf[symbol] | std::uint64_t{bits} << 40 |
                                 std::uint64_t{static_cast<std::uint16_t>(base + firstState)} << 48;
      std::memcpy(static_cast<void*>(cells + u), &cell, 8);
    }
  } else {
    for (std::size_t u = 0; u < size; ++u) {
      const std::uint8_t symbol = symbols[u];
      const auto [bits, base] = successor(next[symbol]++, log);
      const Code code = codes[symbol];
      cells[u] = {code.base, static_cast<std::uint8_t>(code.bits), bits, static_cast<std::uint16_t>(base + firstState)};
    }
  }
  return maxExtra;
}

#ifdef VANTREL_ZSTD_DISPATCH
VANTREL_ZSTD_FAST unsigned sequenceTableFast(std::span<const std::int16_t> counts, int log, std::span<const Code> codes,
                                             std::uint16_t firstState, SequenceCell* cells) {
  return sequenceTableBody(counts, log, codes, firstState, cells);
}
#endif

}  // namespace

unsigned buildSequenceTable(std::span<const std::int16_t> counts, int log, std::span<const Code> codes,
                            std::uint16_t firstState, SequenceCell* cells) {
#ifdef VANTREL_ZSTD_DISPATCH
  if (fastProcessor()) return sequenceTableFast(counts, log, codes, firstState, cells);
#endif
  return sequenceTableBody(counts, log, codes, firstState, cells);
}

std::size_t readHuffmanTable(ByteView data, Table& table) {
  Cursor in(data, kCursorDamaged);
  const std::uint8_t header = in.u8();
  std::array<std::uint8_t, 256> weights{};
  std::size_t count;
  if (header >= 128) {
    // Weights as 4-bit values, high nibble first.
    count = header - 127u;
    const ByteView packed = in.bytes((count + 1) / 2);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t byte = packed[i / 2];
      weights[i] = i % 2 == 0 ? byte >> 4 : byte & 15;
    }
  } else {
    count = readFSEWeights(in.bytes(header), weights);
  }

  // The last symbol's weight is implied: it fills the code up to the next power of two.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (weights[i] > kMaxWeight) throw Bad(Bad::Reason::table);
    if (weights[i] > 0) sum += std::uint32_t{1} << (weights[i] - 1);
  }
  if (sum == 0 || sum > kMaxWeightSum) throw Bad(Bad::Reason::table);
  const int log = std::bit_width(sum);
  const std::uint32_t rest = (std::uint32_t{1} << log) - sum;
  if (!std::has_single_bit(rest)) throw Bad(Bad::Reason::table);
  weights[count++] = static_cast<std::uint8_t>(std::bit_width(rest));

  // Codes go to weights from 1 upwards and, within one weight, to symbols in order; a
  // symbol of weight w owns 2^(w-1) consecutive cells. The symbols are first listed by
  // weight, so that the cells are then written weight after weight, each run as long as
  // the one before it: a branch on every symbol's weight and run would be mispredicted
  // often in a tree of many symbols.
  std::array<std::uint32_t, kMaxWeight + 2> symbolsBefore{};
  for (std::size_t s = 0; s < count; ++s) ++symbolsBefore[weights[s] + 1u];
  for (std::size_t w = 1; w < symbolsBefore.size(); ++w) symbolsBefore[w] += symbolsBefore[w - 1];
  std::uint32_t size = 0;
  for (std::size_t w = 1; w <= kMaxWeight; ++w) size += (symbolsBefore[w + 1] - symbolsBefore[w]) << (w - 1);
  if (size != std::uint32_t{1} << log) throw Bad(Bad::Reason::table);
  std::array<std::uint8_t, 256> byWeight;
  std::array<std::uint32_t, kMaxWeight + 2> next = symbolsBefore;
  for (std::size_t s = 0; s < count; ++s) byWeight[next[weights[s]]++] = static_cast<std::uint8_t>(s);
  table.log = log;
  table.cells.resize(size);
  Cell* out = table.cells.data();
  for (std::size_t w = 1; w <= kMaxWeight; ++w) {
    const std::size_t run = std::size_t{1} << (w - 1);
    const auto bits = static_cast<std::uint8_t>(log + 1 - static_cast<int>(w));
    for (std::uint32_t i = symbolsBefore[w]; i < symbolsBefore[w + 1]; ++i) {
      fillRun(out, run, Cell{byWeight[i], bits, 0});
      out += run;
    }
  }
  return in.offset();
}

namespace {

VANTREL_ZSTD_HOT void pairsBody(const Table& huffman, std::vector<PairCell>& pairs) {
  const auto log = static_cast<unsigned>(huffman.log);
  const unsigned drop = kPairLog - log;  // a Huffman table's log is at most kPairLog
  const std::size_t cellCount = std::size_t{1} << log;
  const Cell* cells = huffman.cells.data();
  pairs.resize(std::size_t{1} << kPairLog);
  // A first code of b bits owns 2^(11-b) entries, in which the bits after it run through
  // the look-ups of the second code in order; what those entries hold beyond the first
  // symbol depends only on b. So the second halves are laid out once for each code
  // length, in `seconds` at 2^(11-b), and every first code's entries are that run with
  // its own symbol and bits added: one add per entry, which the compiler does several at
  // a time. An entry packs symbols, bits and count in the little-endian order of PairCell.
  static_assert(sizeof(PairCell) == 4 && offsetof(PairCell, bits) == 2 && offsetof(PairCell, count) == 3);
  std::array<std::uint32_t, 2 << kPairLog> seconds;
  unsigned laidOut = 0;  // bit r set when the run for 11-r bit first codes is laid out
  const auto pack = [](std::uint8_t first, std::uint8_t second, unsigned bits, unsigned count) {
    return std::uint32_t{first} | std::uint32_t{second} << 8 | bits << 16 | count << 24;
  };
  // Codes lie in the table longest first, each aligned to its own size, so a second code
  // short enough to fit owns a whole aligned run of a first code's entries, and one too
  // long for them covers less than one, leaving that entry a single symbol.
  const auto layOut = [&](unsigned rest) {
    std::uint32_t* run = seconds.data() + (std::size_t{1} << rest);
    const std::size_t entries = std::size_t{1} << rest;
    for (std::size_t j = 0; j < entries;) {
      const Cell second = cells[(j << (kPairLog - rest)) >> drop];
      if (second.bits <= rest) {
        const std::size_t length = std::size_t{1} << (rest - second.bits);
        std::fill_n(run + j, length, pack(0, second.symbol, second.bits, 2));
        j += length;
      } else {
        run[j++] = pack(0, 0, 0, 1);
      }
    }
    laidOut |= 1u << rest;
  };
  for (std::size_t cell = 0; cell < cellCount;) {
    const Cell first = cells[cell];
    const unsigned rest = kPairLog - first.bits;
    if ((laidOut & (1u << rest)) == 0) layOut(rest);
    const std::uint32_t* run = seconds.data() + (std::size_t{1} << rest);
    const std::uint32_t own = pack(first.symbol, 0, first.bits, 0);
    PairCell* out = pairs.data() + (cell << drop);
    const std::size_t entries = std::size_t{1} << rest;
    if (entries == 1) {
      const std::uint32_t entry = run[0] + own;
      std::memcpy(static_cast<void*>(out), &entry, 4);
    } else if (entries < 8) {
      // Two entries an add: no byte of one overflows into the next.
      const std::uint64_t ownTwice = own * std::uint64_t{0x0000000100000001};
      for (std::size_t j = 0; j < entries; j += 2) {
        std::uint64_t two;
        std::memcpy(&two, run + j, 8);
        two += ownTwice;
        std::memcpy(static_cast<void*>(out + j), &two, 8);
      }
    } else {
      // Eight entries an add, in one vector register where the processor has 32-byte ones.
      using Words8 = std::uint32_t __attribute__((vector_size(32)));
      const Words8 ownEight = {own, own, own, own, own, own, own, own};
      for (std::size_t j = 0; j < entries; j += 8) {
        Words8 eight;
        std::memcpy(&eight, run + j, 32);
        eight += ownEight;
        std::memcpy(static_cast<void*>(out + j), &eight, 32);
      }
    }
    cell += std::size_t{1} << (log - first.bits);
  }
}

#ifdef VANTREL_ZSTD_DISPATCH
VANTREL_ZSTD_FAST void pairsFast(const Table& huffman, std::vector<PairCell>& pairs) { pairsBody(huffman, pairs); }
#endif

}  // namespace

void buildPairs(const Table& huffman, std::vector<PairCell>& pairs) {
#ifdef VANTREL_ZSTD_DISPATCH
  if (fastProcessor()) return pairsFast(huffman, pairs);
#endif
  pairsBody(huffman, pairs);
}

const Predefined& predefined() {
  static const Predefined tables = [] {
    Predefined built;
    buildTable(kLiteralLengthCounts, 6, built.literalLengths);
    buildTable(kOffsetCounts, 5, built.offsets);
    buildTable(kMatchLengthCounts, 6, built.matchLengths);
    return built;
  }();
  return tables;
}

}  // namespace vantrel::Zstd
