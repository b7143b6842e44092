// Reading the links of a large Illustrator document against inflating its private data
// alone, in the same run. The document is generated: tens of MB of drawing text with a
// placed-file block every 40 KB or so, zlib-compressed and cut into 64 KiB streams.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "core/formats/illustrator/Illustrator.h"
#include "core/formats/illustrator/IllustratorBook.h"
#include "tests/support/IllustratorBuilder.h"

namespace {

using namespace vantrel;

// Drawing text with varied coordinates, so it compresses about as well as real artwork.
std::string drawing(std::size_t size, std::uint32_t& seed) {
  static const char* const kOps[] = {" m\n", " l\n", " L\n", " v\n", " c\n"};
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    seed = seed * 1'664'525u + 1'013'904'223u;
    out += std::to_string(seed % 1000) + "." + std::to_string((seed >> 10) % 100) + " ";
    out += std::to_string((seed >> 17) % 1000) + kOps[(seed >> 28) % 5];
    if ((seed & 0xFF) == 0) out += "0 0 0 1 k\n1 w 4 M\n";
  }
  return out;
}

const Bytes& document() {
  static const Bytes doc = [] {
    std::uint32_t seed = 7;
    std::string text = testing::privateText({});
    int n = 0;
    while (text.size() < 48'000'000) {
      text += drawing(40'000, seed);
      const std::string path = "/Users/ann/Job/Art/image-" + std::to_string(n++) + ".psd";
      text += testing::placedBlock({.path = path, .include = path, .relative = "../Art/"});
    }
    return testing::illustratorPdf({.privateData = testing::zlibPrivate(text)});
  }();
  return doc;
}

void linksOfLargeDocument(benchmark::State& state) {
  const Bytes& doc = document();
  for (auto _ : state) {
    auto links = Illustrator::links(doc);
    benchmark::DoNotOptimize(links);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

// The reference: the same private streams inflated into the same 256 KiB room, the output
// thrown away.
void inflateAlone(benchmark::State& state) {
  const Bytes& doc = document();
  const Book book(doc);
  const auto data = book.privateData();
  std::vector<std::uint8_t> room(262'144);
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    std::size_t total = 0;
    bool ended = false;
    for (const ByteView segment : data.segments) {
      z.next_in = const_cast<Bytef*>(segment.data());
      z.avail_in = static_cast<uInt>(segment.size());
      do {
        z.next_out = room.data();
        z.avail_out = static_cast<uInt>(room.size());
        ended = inflate(&z, Z_NO_FLUSH) == Z_STREAM_END;
        total += room.size() - z.avail_out;
      } while (!ended && z.avail_out == 0);
      if (ended) break;
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(inflateAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(linksOfLargeDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
