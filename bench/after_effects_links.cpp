// Reading the links of a large After Effects project, against a plain pass over its
// bytes (a checksum loop). Reading should cost at most 1.5 times that pass.
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <string>

#include "bench/RatioReporter.h"
#include "core/formats/AfterEffects.h"
#include "tests/support/AfterEffectsBuilder.h"

namespace {

namespace aep = vantrel::testing::aep;
using vantrel::Bytes;

// The sizes multiply: 300 compositions of 30 layers with 12 properties give 108,000 property
// lists, while only the 4,000 footage items and 60 outputs count as links.
constexpr int kFootage = 4000;
constexpr int kCompositions = 300;
constexpr int kLayers = 30;
constexpr int kProperties = 12;
constexpr int kOutputs = 60;

Bytes noise(std::mt19937& random, std::size_t size) {
  Bytes bytes(size);
  // Keeps the low 8 bits of each draw and moves the shared generator on, so adding or reordering
  // calls changes all the bytes made after them.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

std::string footagePath(int i) {
  // Spreads the shots over nine folders, and the shot number keeps each path distinct: 10 gives
  // "Day 1/Shot 10.mov".
  return "/Volumes/Media/Jobs/Ad/Footage/Day " + std::to_string(i % 9) + "/Shot " + std::to_string(i) + ".mov";
}

// A layer as a project keeps it: its data, then property groups whose properties each
// hold a few small chunks and their keyframe values.
aep::Chunk layer(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> values(8, 1200);
  std::vector<aep::Chunk> properties;
  for (int p = 0; p < kProperties; ++p) {
    // A braced list is evaluated from left to right, so the draws from the generator come in a
    // fixed order.
    properties.push_back(
        aep::list("tdbs", {aep::leaf("tdsb", noise(random, 4)), aep::leaf("tdsn", "ADBE Position " + std::to_string(p)),
                           aep::leaf("tdb4", noise(random, 124)), aep::leaf("cdat", noise(random, values(random)))}));
  }
  return aep::list("Layr", {aep::leaf("ldta", noise(random, 128)), aep::leaf("Utf8", "Shot layer"),
                            aep::list("tdgp", std::move(properties))});
}

// Footage items, compositions of layers, "btdk" text data and a render queue.
const Bytes& project() {
  // Built on the first call and kept until the program ends, so the benchmarks all read the same
  // bytes; the fixed seed repeats the generator's sequence on the next run.
  static const Bytes bytes = [] {
    std::mt19937 random(11);
    aep::File file;
    file.top.push_back(aep::leaf("head", noise(random, 20)));
    file.top.push_back(aep::leaf("nhed", noise(random, 64)));
    std::vector<aep::Chunk> items;
    for (int i = 0; i < kFootage; ++i) {
      items.push_back(aep::footage(aep::recordJson({.fullpath = footagePath(i), .base = 3, .target = 4})));
    }
    for (int c = 0; c < kCompositions; ++c) {
      std::vector<aep::Chunk> layers;
      for (int l = 0; l < kLayers; ++l) layers.push_back(layer(random));
      layers.push_back(aep::list("btdk", {aep::leaf("tdbs", noise(random, 2000))}));
      items.push_back(aep::list("Item", {aep::leaf("idta", noise(random, 96)), aep::list("Comp", std::move(layers))}));
    }
    file.top.push_back(aep::list("Fold", std::move(items)));
    std::vector<aep::Chunk> outputs;
    for (int o = 0; o < kOutputs; ++o) {
      outputs.push_back(aep::renderOutput(aep::recordJson(
          {.fullpath = "/Volumes/Media/Jobs/Ad/Renders/out " + std::to_string(o) + ".mov", .base = 3, .target = 3})));
    }
    file.top.push_back(aep::list("LRdr", std::move(outputs)));
    return aep::write(file);
  }();
  return bytes;
}

std::size_t chunks() {
  std::size_t count = 0;
  // A std::function rather than a plain lambda, because it has to call itself for the children.
  // Lists and leaves both count.
  const std::function<void(const std::vector<aep::Chunk>&)> add = [&](const std::vector<aep::Chunk>& run) {
    for (const auto& chunk : run) {
      ++count;
      add(chunk.children);
    }
  };
  add(aep::read(project()).top);
  return count;
}

// A plain pass over every byte.
void Checksum(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : project()) sum += byte;
    // Keeps the sum in use, so the compiler cannot drop the loop being measured.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project().size()));
}

void AfterEffectsLinks(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto links = vantrel::AfterEffects::links(project());
    found = links.size();
    // Anything but 4,000 + 60 = 4,060 links reports an error, so a reader that misses links cannot
    // pass as a fast one.
    if (found != kFootage + kOutputs) state.SkipWithError("wrong number of links");
    benchmark::DoNotOptimize(links.data());
  }
  state.counters["links"] = static_cast<double>(found);
  state.counters["MB"] = static_cast<double>(project().size()) / 1e6;
  // Parses the whole project again, which is why it stands after the timed loop.
  state.counters["chunks"] = static_cast<double>(chunks());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project().size()));
}

// The chunk walk alone, aliases counted but not read.
void AfterEffectsWalk(benchmark::State& state) {
  // Taken before the loop, so only the walk is timed; it leaves out the first 12 bytes.
  const vantrel::ByteView run = vantrel::ByteView(project()).subspan(12);
  for (auto _ : state) {
    std::size_t aliases = 0;
    vantrel::AfterEffects::walkChunks(run, vantrel::Link::Use::media, 0,
                                      [&aliases](vantrel::ByteView, vantrel::Link::Use) { ++aliases; });
    benchmark::DoNotOptimize(aliases);
  }
  // Uses the full project size, as the other two do, so that the throughputs can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project().size()));
}

BENCHMARK(Checksum)->Apply(vantrel::bench::repeated);
BENCHMARK(AfterEffectsLinks)->Apply(vantrel::bench::repeated);
BENCHMARK(AfterEffectsWalk)->Apply(vantrel::bench::repeated);

}  // namespace

int main(int argc, char** argv) {
  // The names must match the benchmark functions, because the reporter prints no ratio for a name
  // it has no times for. The target of 1.5 is only printed beside the ratio: missing it does not
  // change the exit code. AfterEffectsWalk appears in the table alone.
  return vantrel::bench::runWithRatio(argc, argv, "AfterEffectsLinks", "Checksum", 1.5);
}
