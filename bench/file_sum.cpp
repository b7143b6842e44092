// The content sum of a 1 GiB file on the disk against one read of it from the disk in
// 4 MiB chunks through SHA-256. Both start with the file out of the cache.
#include <benchmark/benchmark.h>

#include "bench/BigFile.h"
#include "bench/RatioReporter.h"
#include "core/files/SafeMoves.h"
#include "core/files/Sameness.h"
#include "core/platform/FileHandle.h"

namespace {

using vantrel::bench::BigFile;

const BigFile& file() {
  static const auto made = std::make_unique<BigFile>(vantrel::bench::kGiB);
  return *made;
}

std::string plainSum(const std::string& path) {
  vantrel::FileHandle in = vantrel::FileHandle::openRegular(path);
  vantrel::Sha256 hasher;
  vantrel::Bytes chunk(4'194'304);
  for (std::size_t got = 0; (got = in.read(chunk)) > 0;) hasher.add(vantrel::ByteView(chunk).first(got));
  return vantrel::sha256Hex(hasher.finish());
}

template <typename Sum>
void run(benchmark::State& state, Sum sum) {
  const std::string path = file().path;
  static const std::string expected = plainSum(path);
  for (auto _ : state) {
    state.PauseTiming();
    BigFile::dropCached(path);
    state.ResumeTiming();
    if (sum(path) != expected) state.SkipWithError("a wrong sum");
  }
  state.SetBytesProcessed(state.iterations() * vantrel::bench::kGiB);
}

void fileSum(benchmark::State& state) {
  run(state, [](const std::string& path) { return vantrel::fileSum(path); });
}

void plainReadHashed(benchmark::State& state) { run(state, plainSum); }

void settings(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(fileSum)->Apply(settings);
BENCHMARK(plainReadHashed)->Apply(settings);

}  // namespace

int main(int argc, char** argv) { return vantrel::bench::runWithRatio(argc, argv, "fileSum", "plainReadHashed", 1.05); }
