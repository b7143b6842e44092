// Building the report of a large check from its shared scan, as the application does
// once a check ends: 4,000 gzip-compressed Premiere projects with 100 links each, a
// tenth of them to files that exist nowhere (51 places). The scan is made once; only the
// report is timed, on one thread against one per core, in the same run.
//
// Measured (6 of 8 cores, shared with other builds, load 3.8-4.8): one thread 175 ms, every
// core 150 ms (medians of 5); side by side the time on every core over one thread is 0.86
// (median of 30 rounds, 5 times: 0.84-0.88), 0.92 at load 4.8. Of one thread's time, about
// half goes to numbering the links' files and a sixth to grouping them, both in link order;
// gathering the 51 places took about 35 ms and is what the threads share. An earlier run
// at load 3.2: 165 ms against 140 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "tests/support/CheckFolder.h"

namespace {

using Folder = vantrel::testing::CheckFolder;

std::shared_ptr<const vantrel::Scan::Result> scanned() {
  static const std::unique_ptr<Folder> made = Folder::make({.projects = 4000, .links = 100, .missingPercent = 10});
  static const auto result = std::make_shared<const vantrel::Scan::Result>(vantrel::Scan(made->root).run());
  return result;
}

// state.range(0): the threads (0: one per core).
void reportBuild(benchmark::State& state) {
  const auto scan = scanned();
  for (auto _ : state) {
    vantrel::Report report(scan, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(report.places.data());
  }
  state.counters["links"] = static_cast<double>(scan->links.size());
}
BENCHMARK(reportBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two side by side, round after round, as a busy machine's medians taken apart can
// disagree by more than the gain: each round's time on every core over one thread.
void reportBuildSideBySide(benchmark::State& state) {
  const auto scan = scanned();
  std::vector<double> ratios;
  const auto timed = [&](unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    vantrel::Report report(scan, threads);
    benchmark::DoNotOptimize(report.places.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    const double one = timed(1);
    ratios.push_back(timed(0) / one);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["allOverOne"] = ratios[ratios.size() / 2];
}
BENCHMARK(reportBuildSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
