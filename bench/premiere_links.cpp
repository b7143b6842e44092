// Reading the links of a large Premiere project, against zlib inflating the same bytes
// alone. Reading should cost at most 1.5 times the bare inflate.
#define ZLIB_CONST
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/RatioReporter.h"
#include "core/formats/Premiere.h"
#include "tests/support/PremiereBuilder.h"

namespace {

using vantrel::Bytes;
using vantrel::testing::PremiereBuilder;

constexpr int kClips = 6000;

// Objects of the kinds that fill a real project between its media: sequences, track
// items and keyframes, with varied numbers so that it compresses as projects do.
std::string filler(std::mt19937& random, int index) {
  std::uniform_int_distribution<long long> ticks(0, 914457600000000LL);
  std::uniform_int_distribution<int> value(0, 99999);
  std::string xml = "\t<VideoClipTrackItem ObjectID=\"" + std::to_string(100000 + index) +
                    "\" ClassID=\"368b0406-29f6-4d07-9a2c-4ce7b4d2ef8e\" Version=\"8\">\n"
                    "\t\t<ClipTrackItem Version=\"8\">\n\t\t\t<ComponentOwner Version=\"1\">\n"
                    "\t\t\t\t<Components ObjectRef=\"" + std::to_string(200000 + index) + "\"/>\n"
                    "\t\t\t</ComponentOwner>\n\t\t\t<TrackItem Version=\"4\">\n"
                    "\t\t\t\t<Start>" + std::to_string(ticks(random)) + "</Start>\n"
                    "\t\t\t\t<End>" + std::to_string(ticks(random)) + "</End>\n"
                    "\t\t\t</TrackItem>\n\t\t\t<SubClip ObjectRef=\"" + std::to_string(300000 + index) + "\"/>\n"
                    "\t\t</ClipTrackItem>\n\t</VideoClipTrackItem>\n";
  for (int k = 0; k < 12; ++k) {
    xml += "\t<VideoComponentParam ObjectID=\"" + std::to_string(400000 + index * 16 + k) +
           "\" ClassID=\"fe47129e-7c25-4d4e-b5b4-e3b7a5d7d6a8\" Version=\"10\">\n"
           "\t\t<StartKeyframe>-91445760000000000," + std::to_string(value(random)) + "." +
           std::to_string(value(random)) + ",0,0,0,0,0,0</StartKeyframe>\n"
           "\t\t<Keyframes>" + std::to_string(ticks(random)) + "," + std::to_string(value(random)) + ";" +
           std::to_string(ticks(random)) + "," + std::to_string(value(random)) + "</Keyframes>\n"
           "\t\t<ParameterID>" + std::to_string(k + 1) + "</ParameterID>\n"
           "\t\t<Name>Param" + std::to_string(k) + "</Name>\n\t</VideoComponentParam>\n";
  }
  return xml;
}

const PremiereBuilder& project() {
  static const PremiereBuilder built = [] {
    PremiereBuilder project;
    std::mt19937 random(7);
    for (int i = 0; i < kClips; ++i) {
      const std::string name = "Shot " + std::to_string(i) + (i % 7 == 0 ? " & more.png" : ".mov");
      const std::string stream = std::to_string(50000 + i);
      project.stream({.id = stream, .isStill = i % 7 == 0});
      project.clip("/Volumes/Media/Jobs/Ad/Footage/Day " + std::to_string(i % 9) + "/" + name,
                   "../Footage/Day " + std::to_string(i % 9) + "/" + name, stream);
      project.raw(filler(random, i));
    }
    return project;
  }();
  return built;
}

const Bytes& compressed() {
  static const Bytes bytes = project().gzip();
  return bytes;
}

const std::string& text() {
  static const std::string xml = project().xml();
  return xml;
}

// zlib alone: one inflate into a buffer of the known size.
void BareInflate(benchmark::State& state) {
  std::string out(text().size(), '\0');
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, 15 + 32);
    stream.next_in = compressed().data();
    stream.avail_in = static_cast<uInt>(compressed().size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void PremiereLinks(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto links = vantrel::Premiere::links(compressed());
    found = links.size();
    if (found != kClips) state.SkipWithError("wrong number of links");
    benchmark::DoNotOptimize(links.data());
  }
  state.counters["links"] = static_cast<double>(found);
  state.counters["text MB"] = static_cast<double>(text().size()) / 1e6;
  state.counters["gzip MB"] = static_cast<double>(compressed().size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

// The same project uncompressed: the scanning alone, for reference.
void PremiereLinksPlain(benchmark::State& state) {
  const Bytes plain(text().begin(), text().end());
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::Premiere::links(plain).data());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

BENCHMARK(BareInflate)->Apply(vantrel::bench::repeated);
BENCHMARK(PremiereLinks)->Apply(vantrel::bench::repeated);
BENCHMARK(PremiereLinksPlain)->Apply(vantrel::bench::repeated);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runWithRatio(argc, argv, "PremiereLinks", "BareInflate", 1.5);
}
