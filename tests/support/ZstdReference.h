#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/platform/Bytes.h"

// Frames made by the reference Zstandard library (test and benchmark use only), and the
// generated inputs they are made from.
namespace vantrel::testing {

struct ZstdSettings {
  int level = 3;
  int windowLog = 0;  // 0: the level's own
  bool checksum = false;
  bool literalCompression = true;
  bool longDistance = false;
  bool contentSize = true;
  // Compressed as a stream of unknown size: the window stays as set, however small the input.
  bool streamed = false;
};

// One frame of `input`, as the reference library compresses it with `settings`.
Bytes referenceFrame(ByteView input, const ZstdSettings& settings);

// Inputs generated from a fixed seed: random bytes, text-like words, repetitive data
// (repeated phrases with small changes and long runs of one byte).
Bytes randomSample(std::size_t size, std::uint32_t seed);
Bytes textSample(std::size_t size, std::uint32_t seed);
Bytes repetitiveSample(std::size_t size, std::uint32_t seed);
// Bytes of a 16-symbol alphabet, the small ones likelier: mostly literals, and a Huffman
// tree small enough to be described weight by weight.
Bytes sixteenSymbolSample(std::size_t size, std::uint32_t seed);

// The coding choices a frame uses, by name: "block raw", "block rle", "block compressed",
// "literals raw", "literals rle", "literals 1 stream", "literals 4 streams",
// "literals treeless", "weights direct", "weights fse", "sequences none", and
// "<ll|of|ml> <predefined|rle|fse|repeat>".
std::set<std::string> zstdFeatures(ByteView frame);

}  // namespace vantrel::testing
