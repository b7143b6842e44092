#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>

#include "core/check/Result.h"
#include "core/check/Scan.h"

namespace vantrel::bench {

// Frees what a measured step made with the clock stopped. The user waits for a check's
// result or a plan until it is there; the application keeps it and frees it long after.
template <typename Made>
void freeUnmeasured(benchmark::State& state, Made& made) {
  benchmark::DoNotOptimize(made);
  state.PauseTiming();
  { const Made gone = std::move(made); }
  state.ResumeTiming();
}

// The check of `root`, run again for each iteration: the reference that the plans built
// on a check are measured against, each until its result is there (freeUnmeasured). The
// check runs on every core, so register it with MeasureProcessCPUTime for a fair CPU
// figure.
inline void checkAgain(benchmark::State& state, const std::string& root, std::size_t links) {
  for (auto _ : state) {
    auto result = Scan(root).run();
    if (result.links.size() != links) state.SkipWithError("the check went wrong");
    freeUnmeasured(state, result);
  }
}

}  // namespace vantrel::bench
