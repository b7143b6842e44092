// A verified copy of a 1 GiB file on the disk against the least a copy that proves
// itself must do: read the source in 4 MiB chunks through SHA-256, write them, fsync,
// read the copy back once past the cache through SHA-256, compare. Both start with the
// source out of the cache and end with the copy removed (untimed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench/BigFile.h"
#include "bench/ProvedCopy.h"
#include "bench/RatioReporter.h"
#include "core/files/Sameness.h"
#include "core/files/VerifiedCopy.h"
#include "core/platform/FileHandle.h"

namespace {

using vantrel::bench::BigFile;

const BigFile& source() {
  static const auto made = std::make_unique<BigFile>(vantrel::bench::kGiB);
  return *made;
}

std::string destination() { return source().dir / "copy.mov"; }

void plainCopy(const std::string& from, const std::string& to) { vantrel::bench::plainProvedCopy(from, to); }

template <typename Copy>
void run(benchmark::State& state, Copy copy) {
  const std::string from = source().path;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(destination().c_str());
    BigFile::dropCached(from);
    state.ResumeTiming();
    copy(from, destination());
  }
  ::unlink(destination().c_str());
  state.SetBytesProcessed(state.iterations() * vantrel::bench::kGiB);
}

void copyVerified(benchmark::State& state) {
  run(state, [](const std::string& from, const std::string& to) { vantrel::copyVerified(from, to); });
}

void plainCopyReadBack(benchmark::State& state) { run(state, plainCopy); }

void settings(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(copyVerified)->Apply(settings);
BENCHMARK(plainCopyReadBack)->Apply(settings);

}  // namespace

int main(int argc, char** argv) {
  return vantrel::bench::runWithRatio(argc, argv, "copyVerified", "plainCopyReadBack", 1.1);
}
