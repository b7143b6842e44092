#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/platform/Bytes.h"

// Decoding tables of the Zstandard decoder: FSE tables for sequences and Huffman weights,
// and Huffman tables for literals.
namespace vantrel::Zstd {

struct Cell {
  std::uint8_t symbol = 0;
  std::uint8_t bits = 0;   // bits to read
  std::uint16_t base = 0;  // added to the bits read to give the next state (FSE only)
};

// 2^log cells. A sequence table in RLE mode has log 0 and one cell holding the symbol.
struct Table {
  int log = 0;
  std::vector<Cell> cells;
};

// What an FSE table of one kind may use: its largest accuracy log and symbol.
struct Alphabet {
  int maxLog;
  int maxSymbol;
};
inline constexpr Alphabet kLiteralLengths{9, 35};
inline constexpr Alphabet kOffsets{8, 31};
inline constexpr Alphabet kMatchLengths{9, 52};
inline constexpr Alphabet kHuffmanWeights{6, 255};

// The normalised counts an FSE table description gives its symbols, -1 meaning "less
// than one"; they add up to 2^log, a -1 counting as one.
struct Counts {
  int log = 0;
  std::size_t symbols = 0;
  std::array<std::int16_t, 256> values{};
  std::span<const std::int16_t> used() const { return std::span(values).first(symbols); }
};

// Reads an FSE table description from the front of `data` into `counts` and returns the
// bytes it took. `data` must be followed by 8 readable bytes (see ZstdBits.h).
std::size_t readFSECounts(ByteView data, Alphabet alphabet, Counts& counts);

// The same, building the table from the counts.
std::size_t readFSETable(ByteView data, Alphabet alphabet, Table& table);

// Spreads normalised counts (-1 meaning "less than one") over the 2^log cells of
// `table`. The counts must add up to 2^log, a -1 counting as one.
void buildTable(std::span<const std::int16_t> counts, int log, Table& table);

// Reads a Huffman tree description from the front of `data` into `table` and returns
// the bytes it took. `data` must be followed by 8 readable bytes.
std::size_t readHuffmanTable(ByteView data, Table& table);

// An entry of a Huffman table that decodes two symbols per look-up when both their
// codes lie within its kPairLog bits, else one.
struct PairCell {
  std::array<std::uint8_t, 2> symbols{};
  std::uint8_t bits = 0;   // bits of the codes it holds
  std::uint8_t count = 0;  // symbols it holds: 1 or 2
};

// Two-symbol tables look up 11 bits, the longest code, however short the codes are: a
// tree of short codes still gives two symbols a look-up.
inline constexpr int kPairLog = 11;

// The 2^kPairLog entries of the two-symbol table for a Huffman table.
void buildPairs(const Table& huffman, std::vector<PairCell>& pairs);

// A sequence code: its baseline and the extra bits added to it. An offset code n stands
// for the offset value 2^n plus n extra bits.
struct Code {
  std::uint32_t base;
  std::uint32_t bits;
};

// A sequence table's cell with its code's baseline and extra bits folded in, so that
// decoding a field takes one look-up.
struct SequenceCell {
  std::uint32_t base;  // the code's baseline
  std::uint8_t extra;  // the code's extra bits
  std::uint8_t bits;   // bits to read for the next state
  std::uint16_t next;  // added to them to give the next state
};

// Builds the 2^log cells of a sequence table from normalised counts straight into
// `cells`, each symbol's code taken from `codes`, with `firstState` added to every next
// state. Returns the most extra bits any code of the table takes.
unsigned buildSequenceTable(std::span<const std::int16_t> counts, int log, std::span<const Code> codes,
                            std::uint16_t firstState, SequenceCell* cells);

// Tables shared by every frame, built once on first use.
struct Predefined {
  Table literalLengths;
  Table offsets;
  Table matchLengths;
};
const Predefined& predefined();

extern const std::array<Code, 36> kLiteralLengthCodes;
extern const std::array<Code, 53> kMatchLengthCodes;
extern const std::array<Code, 32> kOffsetCodes;

}  // namespace vantrel::Zstd
