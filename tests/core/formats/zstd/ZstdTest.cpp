#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <bit>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "core/files/ReadError.h"
#include "core/formats/zstd/Zstd.h"
#include "core/formats/zstd/ZstdTable.h"
#include "tests/support/ZstdFrame.h"
#include "tests/support/ZstdReference.h"

namespace vantrel {
namespace {

using testing::ZstdBlockType;
using testing::ZstdFrame;
using testing::ZstdHeader;
using testing::ZstdSettings;
using namespace testing::zstd;
using namespace std::literals;

// Decodes a frame given in segments: what the consumer was given, in order.
Bytes decode(const std::vector<ByteView>& segments) {
  Bytes taken;
  Zstd::decodeFrame(segments, [&](ByteView piece) { taken.insert(taken.end(), piece.begin(), piece.end()); });
  return taken;
}

Bytes decode(ByteView frame) { return decode(std::vector<ByteView>{frame}); }

// `frame` in pieces of `size` bytes, each followed by an empty segment.
std::vector<ByteView> cut(ByteView frame, std::size_t size) {
  std::vector<ByteView> segments;
  for (std::size_t at = 0; at < frame.size(); at += size) {
    segments.push_back(frame.subspan(at, std::min(size, frame.size() - at)));
    segments.push_back({});
  }
  return segments;
}

Bytes cat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }
Bytes repeated(char byte, std::size_t count) { return Bytes(count, static_cast<std::uint8_t>(byte)); }

Bytes sample(const std::string& kind, std::size_t size) {
  if (kind == "random") return testing::randomSample(size, 1);
  if (kind == "text") return testing::textSample(size, 2);
  if (kind == "repetitive") return testing::repetitiveSample(size, 3);
  if (kind == "sixteen symbols") return testing::sixteenSymbolSample(size, 7);
  // Incompressible, text, a run of one byte and repetitive data, in blocks of each.
  const std::size_t part = size / 4;
  return cat({testing::randomSample(part, 4), testing::textSample(part, 5), repeated('\0', part),
              testing::repetitiveSample(size - 3 * part, 6)});
}

// Distinct bytes for matches to reach back into.
const Bytes kHistory = bytes("0123456789abcdefghij");

// A frame of a raw block of kHistory, then `blocks` as compressed blocks.
Bytes afterHistory(std::initializer_list<ByteView> blocks) {
  ZstdFrame frame;
  frame.raw(kHistory);
  for (const ByteView block : blocks) frame.compressed(block);
  return frame.last();
}

// A sequence by its values, for lengths whose codes take no extra bits (literal lengths
// below 16, match lengths 3 to 34). Offset values 1-3 name the repeat offsets; 3 + n is
// the offset n.
Sequence sequence(std::uint8_t literalLength, std::uint8_t matchLength, std::uint32_t offsetValue) {
  Sequence s;
  s.literalCode = literalLength;
  s.matchCode = static_cast<std::uint8_t>(matchLength - 3);
  s.offsetCode = static_cast<std::uint8_t>(std::bit_width(offsetValue) - 1);
  s.offsetExtra = offsetValue - (1u << s.offsetCode);
  return s;
}

TEST(Zstd, MatchesTheReferenceLibrary) {
  struct Case {
    const char* kind;
    std::size_t size;
    ZstdSettings settings;
  };
  const Case cases[] = {
      {"text", 0, {.level = 3}},
      {"random", 1, {.level = 1}},
      {"text", 100, {.level = 19}},
      {"text", 70'000, {.level = 1}},
      {"text", 3 << 20, {.level = 3}},
      {"text", 1 << 20, {.level = 9, .checksum = true}},
      {"text", 1 << 20, {.level = 19}},
      {"text", 2 << 20, {.level = 3, .literalCompression = false}},
      {"text", 1 << 20, {.level = 3, .windowLog = 27, .streamed = true}},
      {"repetitive", 4 << 20, {.level = 1}},
      {"repetitive", 1 << 20, {.level = 9, .windowLog = 10}},
      {"repetitive", 1 << 20, {.level = 19, .windowLog = 17, .checksum = true}},
      {"repetitive", 2 << 20, {.level = 19, .literalCompression = false}},
      {"random", 3 << 20, {.level = 3}},
      {"sixteen symbols", 500'000, {.level = 3}},
      {"random", 300'000, {.level = 19, .checksum = true, .contentSize = false}},
      {"mixed", 5 << 20, {.level = 3, .windowLog = 23, .longDistance = true}},
      {"mixed", 1 << 20, {.level = 9, .windowLog = 12, .streamed = true}},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const Bytes input = sample(c.kind, c.size);
    const Bytes frame = testing::referenceFrame(input, c.settings);
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size) + " level " + std::to_string(c.settings.level));
    EXPECT_TRUE(decode(frame) == input);
    seen.merge(testing::zstdFeatures(frame));
  }
  // Between them the frames use every block type, literals type and table mode.
  for (const char* feature : {"block raw",
                              "block rle",
                              "block compressed",
                              "literals raw",
                              "literals 1 stream",
                              "literals 4 streams",
                              "literals treeless",
                              "weights direct",
                              "weights fse",
                              "ll predefined",
                              "ll rle",
                              "ll fse",
                              "ll repeat",
                              "of predefined",
                              "of fse",
                              "of repeat",
                              "ml predefined",
                              "ml rle",
                              "ml fse",
                              "ml repeat"}) {
    EXPECT_TRUE(seen.contains(feature)) << feature;
  }
}

TEST(Zstd, SegmentedInputDecodesLikeOneSegment) {
  struct Case {
    const char* kind;
    std::size_t size;
    ZstdSettings settings;
    std::size_t piece;
  };
  const Case cases[] = {
      {"text", 120'000, {.level = 19}, 1},
      {"mixed", 200'000, {.level = 3, .checksum = true}, 1},
      {"repetitive", 3 << 20, {.level = 3}, 997},
      {"mixed", 2 << 20, {.level = 19, .literalCompression = false}, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " in pieces of " + std::to_string(c.piece));
    const Bytes input = sample(c.kind, c.size);
    const Bytes frame = testing::referenceFrame(input, c.settings);
    EXPECT_TRUE(decode(cut(frame, c.piece)) == input);
  }
  // Empty segments before the frame, and nothing but empty segments.
  const Bytes frame = testing::referenceFrame(bytes("hello"), {});
  EXPECT_EQ(decode({{}, {}, frame}), bytes("hello"));
  EXPECT_THROW(decode({{}, {}}), Zstd::Bad);
}

TEST(Zstd, DecodesOnSeveralThreadsAtOnce) {
  // Each call has its own state; the shared tables are built once, by whichever is first.
  const Bytes input = sample("mixed", 600'000);
  const Bytes frame = testing::referenceFrame(input, {.level = 1});
  std::vector<int> matches(4, 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < matches.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 3; ++i) matches[t] += decode(frame) == input ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(matches, std::vector<int>(4, 3));
}

TEST(Zstd, HandsEachBlockOnWhereItLies) {
  // 12 MiB at level 1 has a small window, so the history moves its last window to the
  // front several times: every view must still show its block's bytes.
  const Bytes input = sample("text", 12 << 20);
  const Bytes frame = testing::referenceFrame(input, {.level = 1});
  Bytes taken;
  std::size_t calls = 0;
  Zstd::decodeFrame({frame}, [&](ByteView piece) {
    EXPECT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), 131'072u);
    taken.insert(taken.end(), piece.begin(), piece.end());
    ++calls;
  });
  EXPECT_TRUE(taken == input);
  EXPECT_GE(calls, input.size() / 131'072);

  // A raw block that lies whole in the input is handed as it lies there, and is still the
  // history the next block's match refers to; an empty block is not handed at all.
  const Bytes letters = bytes("abracadabra");
  const Bytes mixed = ZstdFrame()
                          .raw(letters)
                          .raw({})
                          .compressed(cat({rawLiterals(bytes("!")), rleSequences({sequence(1, 11, 3 + 12)})}))
                          .last();
  std::vector<ByteView> views;
  Bytes copied;
  Zstd::decodeFrame({mixed}, [&](ByteView piece) {
    views.push_back(piece);
    copied.insert(copied.end(), piece.begin(), piece.end());
  });
  ASSERT_EQ(views.size(), 2u);
  EXPECT_GE(views[0].data(), mixed.data());
  EXPECT_LT(views[0].data(), mixed.data() + mixed.size());
  EXPECT_TRUE(copied == cat({letters, bytes("!abracadabra")}));
}

TEST(Zstd, ConsumerErrorsPassThroughUnchanged) {
  const Bytes frame = testing::referenceFrame(sample("repetitive", 3 << 20), {.level = 1});
  struct Stop {
    int code;
  };
  try {
    Zstd::decodeFrame({frame}, [](ByteView) { throw Stop{7}; });
    FAIL() << "no error";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.code, 7);
  }
  // Also the error the decoder itself maps to Bad when its own reading runs short.
  try {
    Zstd::decodeFrame({frame}, [](ByteView) { throw ReadError::unreadable("Stopped."); });
    FAIL() << "no error";
  } catch (const ReadError& error) {
    EXPECT_STREQ(error.what(), "Stopped.");
  }
}

// Resident memory of this process, from /proc/self/statm.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0;
  std::size_t resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(Zstd, LargestWindowCostsOnlyWhatIsWritten) {
  // A 256 MiB window means a history buffer of over 512 MiB; it is not filled, so only the
  // pages the output reaches become resident.
  ZstdFrame frame({.windowDescriptor = 0x90});
  for (int i = 0; i < 17; ++i) frame.rle('x', 131'072);
  const Bytes bytes = frame.last();
  const std::size_t before = residentBytes();
  std::size_t during = 0;
  Zstd::decodeFrame({bytes}, [&](ByteView) { during = std::max(during, residentBytes()); });
  ASSERT_GT(during, 0u);
  EXPECT_LT(during - std::min(during, before), std::size_t{64} << 20);
}

TEST(Zstd, ChecksumAndTrailingBytesAreNotRead) {
  const Bytes input = sample("text", 50'000);
  const Bytes frame = testing::referenceFrame(input, {.checksum = true});
  // Without its checksum, with a wrong one, and with bytes after the frame.
  EXPECT_TRUE(decode(ByteView(frame).first(frame.size() - 4)) == input);
  Bytes wrong = frame;
  wrong.back() ^= 0xFF;
  EXPECT_TRUE(decode(wrong) == input);
  EXPECT_TRUE(decode({ByteView(frame), ByteView(frame)}) == input);
}

const Bytes kFseWeightsLiterals = {0, 2, 2, 0, 2, 0, 0};

// A frame of seven literals whose Huffman weights (1 for byte 0 and 0 for byte 1, which
// implies 1 for byte 2) are FSE-compressed in `weightBits`: the two states, then the bits
// of the first weight's state update.
Bytes fseWeightsFrame(const testing::BackwardStream& weightBits) {
  const HuffmanCode code({1, 0});
  // Weights 0, 1 and 3; state 24 gives 1 and reads two bits, state 0 gives 0.
  const Bytes weights = cat({fseDescription(5, {8, 8, 0, 16}), weightBits.bytes()});
  const Bytes payload =
      cat({Bytes{static_cast<std::uint8_t>(weights.size())}, weights, code.stream(kFseWeightsLiterals).bytes()});
  return ZstdFrame()
      .compressed(
          cat({codedLiterals(LiteralsType::huffman, 0, kFseWeightsLiterals.size(), payload), sequencesHeader(0)}))
      .last();
}

// Both states (24, then 0), and nine bits: too few for the second state.
const testing::BackwardStream kWeightStates = testing::BackwardStream().put(24, 5).put(0, 5);
const testing::BackwardStream kTooFewForTheStates = testing::BackwardStream().put(24, 5).put(6, 4);

// What the reference library makes of a frame: its content, or nothing where it refuses it.
std::optional<Bytes> referenceDecode(ByteView frame) {
  Bytes out(1024);
  const std::size_t size = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
  if (ZSTD_isError(size)) return std::nullopt;
  out.resize(size);
  return out;
}

TEST(Zstd, DecodesHandMadeFrames) {
  const Bytes letters = bytes("abracadabra abracadabra!");
  // Weights listed for symbols below 'r', whose weight 3 is implied: 16 + 4 + 4 * 2 + 4
  // make 32 cells.
  std::vector<std::uint8_t> weights('r', 0);
  weights['a'] = 5;
  weights['b'] = 3;
  for (const char c : " !cd"sv) weights[static_cast<std::uint8_t>(c)] = 2;
  const HuffmanCode code(weights);
  const Bytes oneStream = cat({code.description(), code.stream(letters).bytes()});
  const Bytes fourStreams = cat({code.description(), code.fourStreams(letters)});
  const Bytes treeless = code.fourStreams(letters);
  // Letters enough for the four streams to be decoded in rounds, and many more.
  const auto lettersTimes = [&](int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), letters.begin(), letters.end());
    return out;
  };
  const Bytes someLetters = lettersTimes(50);
  const Bytes someFourStreams = cat({code.description(), code.fourStreams(someLetters)});
  const Bytes someTreeless = code.fourStreams(someLetters);
  const Bytes longLetters = lettersTimes(1250);
  const Bytes longFourStreams = cat({code.description(), code.fourStreams(longLetters)});
  const Bytes longTreeless = code.fourStreams(longLetters);

  // Literal-length code 1 with all probability: every state decodes it and reads no bits
  // (but the first state is still read, 5 bits).
  // One sequence from the predefined tables, all three states 0: no literals, a match of
  // 3 at the second repeat offset. Between two of them, a block with its own (RLE) tables
  // and a match of 3 at offset 2; the second must not use those tables.
  const Bytes predefinedBlock = cat({rawLiterals({}), sequencesHeader(1), Bytes{0x00},
                                     testing::BackwardStream().put(0, 6).put(0, 5).put(0, 6).bytes()});
  const Bytes rleSequencesBlock = cat({rawLiterals({}), rleSequences({sequence(0, 3, 3 + 2)})});
  const Bytes literalLengthOne = fseDescription(5, {0, 32});

  struct Case {
    const char* name;
    Bytes frame;
    Bytes expected;
  };
  const Case cases[] = {
      {"empty frame", ZstdFrame().raw({}).last(), {}},
      {"RLE block of 131072 bytes", ZstdFrame().rle('x', 131'072).last(), repeated('x', 131'072)},
      {"window of exactly 256 MiB", ZstdFrame({.windowDescriptor = 0x90}).raw(letters).last(), letters},
      {"single segment of exactly 256 MiB",
       ZstdFrame({.singleSegment = true, .contentSizeBytes = 4, .contentSize = 268'435'456}).raw(letters).last(),
       letters},
      {"content size of 2 bytes (plus 256) in one segment",
       ZstdFrame({.singleSegment = true, .contentSizeBytes = 2, .contentSize = 0}).raw(letters).last(), letters},
      {"content size is not checked", ZstdFrame({.contentSizeBytes = 8, .contentSize = 3}).raw(letters).last(),
       letters},
      {"dictionary identifier is ignored", ZstdFrame({.dictionaryIdBytes = 4}).raw(letters).last(), letters},
      {"checksum flag without checksum", ZstdFrame({.checksum = true}).raw(letters).last(), letters},
      {"RLE literals and no sequences", ZstdFrame().compressed(cat({rleLiterals('q', 5), sequencesHeader(0)})).last(),
       repeated('q', 5)},
      {"raw literals and no sequences", ZstdFrame().compressed(cat({rawLiterals(letters), sequencesHeader(0)})).last(),
       letters},
      {"Huffman literals, one stream",
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 0, letters.size(), oneStream), sequencesHeader(0)}))
           .last(),
       letters},
      {"Huffman literals, weights compressed", fseWeightsFrame(kWeightStates), kFseWeightsLiterals},
      {"Huffman literals, four streams, then treeless",
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 1, letters.size(), fourStreams), sequencesHeader(0)}))
           .compressed(cat({codedLiterals(LiteralsType::treeless, 2, letters.size(), treeless), sequencesHeader(0)}))
           .last(),
       cat({letters, letters})},
      {"four streams of some and of many literals in turn, with a tree and treeless",
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 2, someLetters.size(), someFourStreams),
                            sequencesHeader(0)}))
           .compressed(cat({codedLiterals(LiteralsType::treeless, 3, longLetters.size(), longTreeless),
                            sequencesHeader(0)}))
           .compressed(cat({codedLiterals(LiteralsType::treeless, 2, someLetters.size(), someTreeless),
                            sequencesHeader(0)}))
           .compressed(cat({codedLiterals(LiteralsType::huffman, 3, longLetters.size(), longFourStreams),
                            sequencesHeader(0)}))
           .compressed(cat({codedLiterals(LiteralsType::huffman, 2, someLetters.size(), someFourStreams),
                            sequencesHeader(0)}))
           .last(),
       cat({someLetters, longLetters, someLetters, longLetters, someLetters})},
      {"offset 1, length 10, repeats the previous byte",
       ZstdFrame().compressed(cat({rawLiterals(bytes("a")), rleSequences({sequence(1, 10, 4)})})).last(),
       repeated('a', 11)},
      {"matches and trailing literals",
       afterHistory({cat({rawLiterals(bytes("XYZ")), rleSequences({sequence(1, 3, 4 + 3), sequence(1, 3, 4 + 3)})})}),
       cat({kHistory, bytes("XhijYhijZ")})},
      {"repeat mode keeps the last tables",
       afterHistory(
           {cat({rawLiterals({}), rleSequences({sequence(0, 4, 4 + 1)})}),
            cat({rawLiterals({}), sequencesHeader(1), Bytes{0xFC}, sequenceBits({sequence(0, 4, 4 + 1)}).bytes()})}),
       cat({kHistory, bytes("ijijijij")})},
      {"predefined tables again after a block's own",
       afterHistory({predefinedBlock, rleSequencesBlock, predefinedBlock}),
       cat({kHistory, bytes("ghihihihi")})},
      {"FSE-mode table",
       afterHistory({cat({rawLiterals(bytes("A")), sequencesHeader(1), Bytes{0x94}, literalLengthOne, Bytes{2, 0},
                          testing::BackwardStream().put(0, 5).put(0, 2).bytes()})}),
       cat({kHistory, bytes("AAAA")})},
      {"two-byte sequence count",
       afterHistory({cat({rawLiterals({}), rleSequences(std::vector<Sequence>(300, sequence(0, 3, 4)))})}),
       cat({kHistory, repeated('j', 900)})},
      {"three-byte sequence count",
       afterHistory({cat({rawLiterals({}), rleSequences(std::vector<Sequence>(0x7F00 + 5, sequence(0, 3, 4)))})}),
       cat({kHistory, repeated('j', 3 * (0x7F00 + 5))})},
      {"block output of exactly 131072 bytes",
       afterHistory({cat({rleLiterals('z', 131'069), rleSequences({sequence(0, 3, 4)})})}),
       cat({kHistory, repeated('j', 3), repeated('z', 131'069)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_TRUE(decode(c.frame) == c.expected);
    } catch (const Zstd::Bad&) {
      ADD_FAILURE() << "refused";
    }
  }
  // The hand-made compressed weights read the same in the reference library.
  EXPECT_EQ(referenceDecode(fseWeightsFrame(kWeightStates)), kFseWeightsLiterals);
}

TEST(Zstd, RepeatOffsets) {
  // One sequence per block, so that each one's literal length and offset value can
  // differ; the repeat offsets carry from block to block, starting as 1, 4 and 8.
  struct Step {
    std::uint8_t literalCount;
    std::uint32_t offsetValue;
    std::size_t offset;  // the offset it must resolve to
  };
  const Step steps[] = {
      {1, 1, 1},    // the first: (1 4 8)
      {0, 1, 4},    // no literals, so the second: (4 1 8)
      {0, 2, 8},    // no literals, so the third: (8 4 1)
      {0, 3, 7},    // no literals, so the first minus one: (7 8 4)
      {1, 2, 8},    // the second: (8 7 4)
      {1, 3, 4},    // the third: (4 8 7)
      {0, 13, 10},  // a new offset: (10 4 8)
      {1, 1, 10},   // the first: (10 4 8)
      {0, 3, 9},    // the first minus one: (9 10 4)
      {1, 2, 10},   // the second: (10 9 4)
      {0, 2, 4},    // no literals, so the third: (4 10 9)
  };
  ZstdFrame frame;
  frame.raw(kHistory);
  Bytes expected = kHistory;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    const std::uint8_t literal = static_cast<std::uint8_t>('A' + i);
    frame.compressed(cat({rawLiterals(Bytes(step.literalCount, literal)),
                          rleSequences({sequence(step.literalCount, 3, step.offsetValue)})}));
    if (step.literalCount == 1) expected.push_back(literal);
    for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - step.offset]);
  }
  EXPECT_TRUE(decode(frame.last()) == expected);
}

TEST(Zstd, SequencesWhoseBitsTakeMoreThanOneRefill) {
  // Each sequence reads 65 bits: a far offset (22 extra bits), a match length (10) and a
  // literal length (7), and state updates of 9, 9 and 8 bits. Its tables give each of
  // these codes one state, the last, which reads all of the table's bits and leads back
  // to itself. The second block keeps the tables in repeat mode. Eighty sequences a
  // block make streams long enough for the decoder's unchecked refills. Each match
  // starts among the distinct bytes at the front, 4 MiB back.
  ZstdFrame frame({.windowDescriptor = 0x68});  // 8 MiB
  frame.raw(kHistory);
  Bytes expected = kHistory;
  for (int i = 0; i < 33; ++i) frame.rle('x', 131'072);
  expected.resize(expected.size() + 33 * 131'072, 'x');

  const auto oneLastState = [](std::size_t code, int log) {
    std::vector<std::int16_t> counts(code + 1, 0);
    counts[0] = static_cast<std::int16_t>((1 << log) - 1);
    counts[code] = -1;
    return fseDescription(log, counts);
  };
  const Bytes tables = cat({oneLastState(26, 9), oneLastState(22, 8), oneLastState(46, 9)});
  constexpr std::size_t kCount = 80;
  for (const std::uint8_t modes : {std::uint8_t{0xA8}, std::uint8_t{0xFC}}) {  // FSE, then repeat
    testing::BackwardStream bits;
    bits.put(511, 9).put(255, 8).put(511, 9);
    std::size_t literalCount = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::size_t literalExtra = (i * 37) % 128;  // literal-length code 26: 128 plus 7 bits
      const std::size_t matchExtra = (i * 101) % 256;   // match-length code 46: 1027 plus 10 bits
      const std::size_t from = i % kHistory.size();
      const std::size_t offset = expected.size() + 128 + literalExtra - from;
      bits.put(offset + 3 - (1u << 22), 22).put(matchExtra, 10).put(literalExtra, 7);
      if (i + 1 < kCount) bits.put(511, 9).put(511, 9).put(255, 8);
      expected.resize(expected.size() + 128 + literalExtra, 'z');
      for (std::size_t k = 0; k < 1027 + matchExtra; ++k) expected.push_back(expected[from + k]);
      literalCount += 128 + literalExtra;
    }
    frame.compressed(cat({rleLiterals('z', literalCount), sequencesHeader(kCount), Bytes{modes},
                          modes == 0xA8 ? tables : Bytes{}, bits.bytes()}));
  }
  EXPECT_TRUE(decode(frame.last()) == expected);
}

// Counts are spread from a list of the table's size; counts adding up to more, which no
// description the decoder accepts gives, are refused instead of overrunning it.
TEST(Zstd, SequenceTablesRefuseCountsBeyondTheirSize) {
  std::array<Zstd::SequenceCell, 64> cells{};
  for (const std::vector<std::int16_t>& counts :
       {std::vector<std::int16_t>{40, 40}, std::vector<std::int16_t>{1, 64}, std::vector<std::int16_t>{-2, 1}}) {
    EXPECT_THROW(Zstd::buildSequenceTable(counts, 6, Zstd::kLiteralLengthCodes, 0, cells.data()), Zstd::Bad);
  }
  // Exactly the size is a table.
  const std::vector<std::int16_t> full = {-1, 31, 32};
  EXPECT_NO_THROW(Zstd::buildSequenceTable(full, 6, Zstd::kLiteralLengthCodes, 0, cells.data()));
}

TEST(Zstd, MatchesOverlappingTheirOwnOutput) {
  // Every short offset, with lengths on both sides of the steps a copy takes: 8, 16 and
  // 32 bytes, and long runs of the pattern. Each match follows 32 fresh distinct bytes,
  // so that a copy from the wrong distance shows.
  ZstdFrame frame;
  Bytes expected;
  std::uint8_t next = 0;
  for (std::uint32_t offset = 1; offset <= 31; ++offset) {
    for (const std::size_t length : {3, 8, 9, 16, 17, 31, 32, 33, 34, 131, 147, 258}) {
      Bytes fresh;
      for (int i = 0; i < 32; ++i) fresh.push_back(next++);
      frame.raw(fresh);
      expected.insert(expected.end(), fresh.begin(), fresh.end());
      Sequence s = sequence(0, 3, 3 + offset);
      if (length <= 34) {
        s.matchCode = static_cast<std::uint8_t>(length - 3);
      } else {
        // Match-length code 43: 131 plus 7 extra bits.
        s.matchCode = 43;
        s.matchExtra = static_cast<std::uint32_t>(length - 131);
      }
      frame.compressed(cat({rawLiterals({}), rleSequences({s})}));
      for (std::size_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - offset]);
    }
  }
  EXPECT_TRUE(decode(frame.last()) == expected);
}

TEST(Zstd, RefusesDamagedAndUnsupportedFrames) {
  const Bytes letters = bytes("abcdefgh");
  const Bytes valid = ZstdFrame().raw(letters).last();
  Bytes badMagic = valid;
  badMagic[3] = 0xFC;

  std::vector<std::uint8_t> weights(8, 1);  // 8 of weight 1 and an implied one of weight 4
  const HuffmanCode code(weights);
  const Bytes literals = bytes("\1\2\3\4\5\6\7\0\1\2\3\4"sv);
  const Bytes fourStreams = cat({code.description(), code.fourStreams(literals)});
  const Bytes stream1 = code.stream(ByteView(literals).first(3)).bytes();
  const Bytes stream4 = code.stream(ByteView(literals).last(3)).bytes();

  // Bits for a weight table with one symbol: it never runs out, so weights never end.
  const Bytes endlessWeights = cat({fseDescription(5, {32}), testing::BackwardStream().put(0, 5).put(0, 5).bytes()});
  const Bytes weightsTooPrecise = cat({fseDescription(7, {128}), Bytes{1}});

  const Bytes huffmanSection = codedLiterals(LiteralsType::huffman, 1, literals.size(), fourStreams);
  std::vector<std::int16_t> thirtyThreeSymbols(32, 0);
  thirtyThreeSymbols.push_back(32);

  const Bytes oneSequence = rleSequences({sequence(1, 3, 4)});
  Sequence longLiterals = sequence(0, 3, 4);  // 65536 + 65534 literals
  longLiterals.literalCode = 35;
  longLiterals.literalExtra = 65'534;
  Sequence longMatch = sequence(0, 3, 4);  // 65539 bytes from 1 back
  longMatch.matchCode = 52;
  Bytes zeroEnd = oneSequence;
  zeroEnd.push_back(0);

  using R = Zstd::Bad::Reason;
  struct Case {
    const char* name;
    Zstd::Bad::Reason why;  // the check that refuses it
    Bytes frame;
  };
  const Case cases[] = {
      {"no bytes", R::cutShort, {}},
      {"bad magic number", R::header, badMagic},
      {"skippable frame", R::header, Bytes{0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4}},
      {"reserved header bit", R::header, ZstdFrame({.reservedBit = true}).raw(letters).last()},
      {"window above 256 MiB", R::header, ZstdFrame({.windowDescriptor = 0x91}).raw(letters).last()},
      {"single segment above 256 MiB", R::header,
       ZstdFrame({.singleSegment = true, .contentSizeBytes = 4, .contentSize = 268'435'457}).raw(letters).last()},
      {"single segment of 2^40 bytes", R::header,
       ZstdFrame({.singleSegment = true, .contentSizeBytes = 8, .contentSize = 1ull << 40}).raw(letters).last()},
      {"header cut short", R::cutShort, ZstdFrame({.contentSizeBytes = 8}).bytes()},
      {"reserved block type", R::header, ZstdFrame().block(ZstdBlockType::reserved, 1, bytes("a")).last()},
      {"raw block of 131073 bytes", R::tooLarge, ZstdFrame().raw(repeated('a', 131'073)).last()},
      {"RLE block of 131073 bytes", R::tooLarge, ZstdFrame().rle('a', 131'073).last()},
      {"compressed block of 131073 bytes", R::tooLarge,
       ZstdFrame().compressed(cat({rawLiterals(repeated('a', 131'069)), sequencesHeader(0)})).last()},
      {"frame ends before its last block", R::cutShort, ZstdFrame().raw(letters).bytes()},
      {"raw block shorter than its size", R::cutShort, ZstdFrame().block(ZstdBlockType::raw, 9, letters).last()},
      {"RLE block without its byte", R::cutShort, ZstdFrame().block(ZstdBlockType::rle, 9, {}).last()},
      {"empty compressed block", R::section, ZstdFrame().compressed({}).last()},
      {"RLE literals above 131072", R::tooLarge,
       ZstdFrame()
           .compressed(cat({literalsHeader(LiteralsType::rle, 131'073), bytes("a"), sequencesHeader(0)}))
           .last()},
      {"raw literals longer than the block", R::section,
       ZstdFrame().compressed(cat({literalsHeader(LiteralsType::raw, 100), letters})).last()},
      {"Huffman literals above 131072", R::tooLarge,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 3, 131'073, fourStreams), sequencesHeader(0)}))
           .last()},
      {"Huffman literals longer than the block", R::section,
       ZstdFrame().compressed(ByteView(huffmanSection).first(huffmanSection.size() - 2)).last()},
      {"treeless literals before any tree", R::table,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::treeless, 1, literals.size(), code.fourStreams(literals)),
                            sequencesHeader(0)}))
           .last()},
      {"weight above 12", R::table,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 0, 1, Bytes{0x81, 0xD1, 0x01}), sequencesHeader(0)}))
           .last()},
      {"weights that do not complete a power of two", R::table,
       ZstdFrame()
           .compressed(
               cat({codedLiterals(LiteralsType::huffman, 0, 1, Bytes{0x82, 0x22, 0x10, 0x01}), sequencesHeader(0)}))
           .last()},
      {"all weights zero", R::table,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 0, 1, Bytes{0x80, 0x00, 0x01}), sequencesHeader(0)}))
           .last()},
      {"weights adding up past 2047", R::table,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 0, 1, Bytes{0x80, 0xC0, 0x01}), sequencesHeader(0)}))
           .last()},
      {"more weights than the tree description holds", R::section,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 0, 1, Bytes{0xFF, 0x11, 0x01}), sequencesHeader(0)}))
           .last()},
      {"weights table with accuracy 7", R::table,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 0, 1,
                                          cat({Bytes{static_cast<std::uint8_t>(weightsTooPrecise.size())},
                                               weightsTooPrecise, Bytes{1}})),
                            sequencesHeader(0)}))
           .last()},
      {"more than 255 weights", R::table,
       ZstdFrame()
           .compressed(cat(
               {codedLiterals(LiteralsType::huffman, 0, 1,
                              cat({Bytes{static_cast<std::uint8_t>(endlessWeights.size())}, endlessWeights, Bytes{1}})),
                sequencesHeader(0)}))
           .last()},
      {"compressed weights too short for their two states", R::bitstream, fseWeightsFrame(kTooFewForTheStates)},
      {"four streams with too few literals for four", R::section,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 1, 5, fourStreams), sequencesHeader(0)}))
           .last()},
      {"four streams with a jump table past the data", R::section,
       ZstdFrame()
           .compressed(cat(
               {codedLiterals(LiteralsType::huffman, 1, 12,
                              cat({code.description(), Bytes{200, 0, 2, 0, 2, 0}, stream1, stream1, stream1, stream4})),
                sequencesHeader(0)}))
           .last()},
      {"four streams with an empty fourth", R::bitstream,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 1, 12,
                                          cat({code.description(), jumpTable({stream1, stream1, stream1, {}})})),
                            sequencesHeader(0)}))
           .last()},
      {"stream ending in a zero byte", R::bitstream,
       ZstdFrame()
           .compressed(cat({codedLiterals(LiteralsType::huffman, 1, 12,
                                          cat({code.description(),
                                               jumpTable({stream1, cat({stream1, Bytes{0}}), stream1, stream4})})),
                            sequencesHeader(0)}))
           .last()},
      {"stream with bits left over", R::bitstream,
       ZstdFrame()
           .compressed(cat(
               {codedLiterals(LiteralsType::huffman, 0, 3,
                              cat({code.description(), code.stream(ByteView(literals).first(3)).put(1, 2).bytes()})),
                sequencesHeader(0)}))
           .last()},
      {"stream running out of bits", R::bitstream,
       ZstdFrame()
           .compressed(cat(
               {codedLiterals(LiteralsType::huffman, 0, 4, cat({code.description(), stream1})), sequencesHeader(0)}))
           .last()},
      {"no sequence count", R::section, afterHistory({rawLiterals(letters)})},
      {"sequence count cut short", R::section, afterHistory({cat({rawLiterals(letters), Bytes{0x80}})})},
      {"no compression modes", R::section, afterHistory({cat({rawLiterals(letters), Bytes{1}})})},
      {"repeat mode before any table", R::table, afterHistory({cat({rawLiterals({}), Bytes{1, 0xFC, 1}})})},
      {"RLE literal-length code above 35", R::table,
       afterHistory({cat({rawLiterals({}), Bytes{1, 0x54, 36, 2, 0, 1}})})},
      {"RLE offset code above 31", R::table, afterHistory({cat({rawLiterals({}), Bytes{1, 0x54, 0, 32, 0, 1}})})},
      {"RLE match-length code above 52", R::table, afterHistory({cat({rawLiterals({}), Bytes{1, 0x54, 0, 2, 53, 1}})})},
      {"literal-length table with accuracy 10", R::table,
       afterHistory({cat({rawLiterals({}), Bytes{1, 0x94}, fseDescription(10, {1024}), Bytes{2, 0, 1}})})},
      {"offset table with accuracy 9", R::table,
       afterHistory({cat({rawLiterals({}), Bytes{1, 0x64, 0}, fseDescription(9, {512}), Bytes{0, 1}})})},
      {"match-length table with accuracy 10", R::table,
       afterHistory({cat({rawLiterals({}), Bytes{1, 0x58, 0, 2}, fseDescription(10, {1024}), Bytes{1}})})},
      {"offset table with 33 symbols", R::table,
       afterHistory({cat({rawLiterals({}), Bytes{1, 0x64, 0}, fseDescription(5, thirtyThreeSymbols), Bytes{0, 1}})})},
      {"table description past the block", R::table,
       afterHistory({cat({rawLiterals({}), Bytes{1, 0x94},
                          ByteView(fseDescription(6, std::vector<std::int16_t>(35, 1))).first(3)})})},
      {"empty sequence stream", R::bitstream, afterHistory({cat({rawLiterals(bytes("a")), Bytes{1, 0x54, 1, 2, 0}})})},
      {"sequence stream ending in a zero byte", R::bitstream, afterHistory({cat({rawLiterals(bytes("a")), zeroEnd})})},
      {"sequence stream with bits left over", R::bitstream,
       afterHistory({cat({rawLiterals(bytes("a")), sequencesHeader(1), Bytes{0x54, 1, 2, 0},
                          sequenceBits({sequence(1, 3, 4)}).put(5, 3).bytes()})})},
      {"sequence stream running out of bits", R::bitstream,
       afterHistory({cat({rawLiterals(bytes("aa")), sequencesHeader(2), Bytes{0x54, 1, 3, 0},
                          sequenceBits({sequence(1, 3, 8)}).bytes()})})},
      {"offset 0 (first repeat offset 1, minus one)", R::sequence,
       afterHistory({cat({rawLiterals({}), rleSequences({sequence(0, 3, 3)})})})},
      {"offset before the start of the history", R::sequence,
       ZstdFrame().compressed(cat({rawLiterals(bytes("a")), rleSequences({sequence(1, 3, 4 + 1)})})).last()},
      {"offset far before the start of the history", R::sequence,
       afterHistory({cat({rawLiterals({}), rleSequences({sequence(0, 3, 4 + 20)})})})},
      {"literal length beyond the literals", R::sequence,
       afterHistory({cat({rawLiterals(bytes("ab")), rleSequences({sequence(3, 3, 4)})})})},
      {"block output above 131072", R::tooLarge,
       afterHistory({cat({rleLiterals('z', 131'070), rleSequences({longLiterals})})})},
      {"the fifth of five sequences beyond the literals", R::sequence,
       afterHistory({cat({rawLiterals(bytes("abcd")), rleSequences(std::vector<Sequence>(5, sequence(1, 3, 4)))})})},
      {"the second of three long matches above 131072", R::tooLarge,
       afterHistory({cat({rawLiterals({}), rleSequences(std::vector<Sequence>(3, longMatch))})})},
      {"block output above 131072 with the last literals", R::tooLarge,
       afterHistory({cat({rleLiterals('z', 131'070), rleSequences({sequence(1, 3, 4)})})})},
      {"bytes after a count of no sequences", R::section,
       ZstdFrame().compressed(cat({rawLiterals(letters), sequencesHeader(0), Bytes{0}})).last()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decode(c.frame);
      ADD_FAILURE() << "decoded";
    } catch (const Zstd::Bad& bad) {
      EXPECT_EQ(bad.reason, c.why);
    }
  }
}

TEST(Zstd, EveryTruncatedPrefixFails) {
  const Bytes letters = bytes("abracadabra");
  const std::vector<Bytes> frames = {
      testing::referenceFrame(sample("text", 1200), {.level = 3}),
      testing::referenceFrame(sample("repetitive", 1500), {.level = 19}),
      ZstdFrame({.singleSegment = true, .contentSizeBytes = 2, .dictionaryIdBytes = 2})
          .raw(letters)
          .rle('x', 5)
          .compressed(cat({rawLiterals(bytes("a")), rleSequences({sequence(1, 10, 4)})}))
          .last(),
  };
  for (const Bytes& frame : frames) {
    ASSERT_NO_THROW(decode(frame));
    for (std::size_t size = 0; size < frame.size(); ++size) {
      try {
        decode(ByteView(frame).first(size));
        ADD_FAILURE() << "prefix of " << size << " decoded";
      } catch (const Zstd::Bad& bad) {
        EXPECT_EQ(bad.reason, Zstd::Bad::Reason::cutShort) << "prefix of " << size;
      }
    }
  }
}

TEST(Zstd, SurvivesRandomMutations) {
  const std::vector<Bytes> frames = {
      testing::referenceFrame(sample("text", 20'000), {.level = 3}),
      testing::referenceFrame(sample("repetitive", 20'000), {.level = 19}),
      testing::referenceFrame(sample("mixed", 12'000), {.level = 9, .literalCompression = false}),
      testing::referenceFrame(sample("text", 300), {.level = 1, .checksum = true}),
  };
  std::mt19937 random(20240607);
  std::size_t refused = 0;
  std::size_t runs = 0;
  for (const Bytes& frame : frames) {
    for (int i = 0; i < 600; ++i, ++runs) {
      Bytes mutated = frame;
      const std::uint32_t changes = 1 + random() % 4;
      for (std::uint32_t k = 0; k < changes; ++k) {
        std::uint8_t& byte = mutated[random() % mutated.size()];
        if (random() % 2 == 0) {
          byte ^= static_cast<std::uint8_t>(1u << (random() % 8));
        } else {
          byte = static_cast<std::uint8_t>(random());
        }
      }
      if (random() % 8 == 0) mutated.resize(random() % mutated.size());
      try {
        decode(cut(mutated, 1 + random() % 64));
      } catch (const Zstd::Bad&) {
        ++refused;
      }
    }
  }
  // Most damage is noticed; none of it may crash or raise anything else.
  EXPECT_GT(refused, runs / 2);
}

}  // namespace
}  // namespace vantrel
