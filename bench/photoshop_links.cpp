// Reading the links of a large document must skip the layer and image data without
// touching it: compared with one plain pass over the document's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/formats/photoshop/Photoshop.h"
#include "tests/support/PsdBuilder.h"

namespace {

namespace psd = vantrel::testing::psd;

// A large-format document of about 300 MB: four 4096 × 4096 layers of four channels, each
// with a linked smart object, and a few more linked files at the document's level.
const vantrel::Bytes& document() {
  static const vantrel::Bytes bytes = [] {
    psd::Document document;
    document.format = psd::Format::psb;
    document.width = 4096;
    document.height = 4096;
    for (int i = 0; i < 4; ++i) {
      psd::Layer layer;
      layer.name = "Layer " + std::to_string(i);
      layer.width = 4096;
      layer.height = 4096;
      layer.blocks = {psd::Block{
          "lnkD", psd::linkedFile({"/Volumes/Media/layer" + std::to_string(i) + ".png"})}};
      document.layers.push_back(std::move(layer));
    }
    document.blocks = {psd::Block{
        "lnk2",
        psd::linkedData({psd::entry({.descriptor = psd::externalFileLink({"/Users/me/a.png"})}),
                         psd::entry({.descriptor = psd::externalFileLink({"/Users/me/b.png"})})}),
        "8B64", true}};
    return psd::build(document).bytes;
  }();
  return bytes;
}

void links(benchmark::State& state) {
  const auto& bytes = document();
  for (auto _ : state) {
    auto found = vantrel::Photoshop::links(bytes);
    if (found.size() != 6) state.SkipWithError("wrong number of links");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The reference: one pass that reads every byte.
void byteSum(benchmark::State& state) {
  const auto& bytes = document();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : bytes) sum += byte;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(byteSum)->Unit(benchmark::kMicrosecond);
BENCHMARK(links)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
