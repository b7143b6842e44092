// Writes the fuzzers' seed corpora, made by the test builders, into the folder given:
// <folder>/links-<kind>/ for each reader, <folder>/relink/ and <folder>/zstd/.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ProjectSamples.h"
#include "tests/support/ZstdFrame.h"
#include "tests/support/ZstdReference.h"

namespace {

using vantrel::Bytes;
namespace fs = std::filesystem;

void put(const fs::path& folder, int number, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / std::to_string(number), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("can't write " + (folder / std::to_string(number)).string());
}

// Frames made by the reference library from several kinds of input and settings, and
// hand-made frames with raw and RLE blocks. Each comes as is (mode 0) and as its blocks
// behind the fuzzer's own plain header (mode 1); then inputs for the reference to compress
// (mode 2).
void zstdSeeds(const fs::path& folder) {
  using namespace vantrel::testing;
  std::vector<Bytes> frames;
  const std::vector<ZstdSettings> settings = {{},
                                              {.level = 1, .checksum = true},
                                              {.level = 19, .windowLog = 17},
                                              {.literalCompression = false},
                                              {.contentSize = false, .streamed = true}};
  std::uint32_t seed = 1;
  for (const auto& each : settings) {
    frames.push_back(referenceFrame(textSample(3000, seed), each));
    frames.push_back(referenceFrame(repetitiveSample(5000, seed + 1), each));
    frames.push_back(referenceFrame(sixteenSymbolSample(2000, seed + 2), each));
    seed += 3;
  }
  frames.push_back(referenceFrame(randomSample(600, 99), {}));
  const Bytes hello{'h', 'e', 'l', 'l', 'o'};
  frames.push_back(ZstdFrame().raw(hello).rle('x', 300).last());
  frames.push_back(ZstdFrame({.singleSegment = true, .contentSizeBytes = 1, .contentSize = 5}).raw(hello).last());

  int number = 0;
  for (const auto& frame : frames) {
    Bytes asIs{0};
    asIs.insert(asIs.end(), frame.begin(), frame.end());
    put(folder, number++, asIs);
    // The blocks start after the magic number, the descriptor and its optional fields.
    const std::size_t header = ZSTD_frameHeaderSize(frame.data(), frame.size());
    if (ZSTD_isError(header)) continue;
    Bytes blocks{1};
    blocks.insert(blocks.end(), frame.begin() + static_cast<std::ptrdiff_t>(header), frame.end());
    put(folder, number++, blocks);
  }
  // Content for the reference to compress (mode 2), with a byte of settings.
  for (std::uint8_t choice : {0x00, 0x13, 0x67, 0xA4}) {
    Bytes content{2, choice};
    const Bytes text = choice % 2 == 0 ? textSample(2000, choice) : repetitiveSample(3000, choice);
    content.insert(content.end(), text.begin(), text.end());
    put(folder, number++, content);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrel::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  int relinkNumber = 0;
  for (std::size_t kind = 0; kind < std::size(kProjectKinds); ++kind) {
    int number = 0;
    for (const auto& sample : projectSamples(kProjectKinds[kind])) {
      put(folder / ("links-" + std::string(name(kProjectKinds[kind]))), number++, sample);
      // The relink fuzzer's first byte chooses the writer, its second the new places.
      Bytes relink{static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(number)};
      relink.insert(relink.end(), sample.begin(), sample.end());
      put(folder / "relink", relinkNumber++, relink);
    }
  }
  zstdSeeds(folder / "zstd");
  return 0;
}
