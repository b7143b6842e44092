#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/check/Result.h"
#include "core/check/Scan.h"

namespace vantrel::bench {

// The check of `root`, run again for each iteration: the reference that the plans built
// on a check are measured against. The check runs on every core, so register it with
// MeasureProcessCPUTime for a fair CPU figure.
inline void checkAgain(benchmark::State& state, const std::string& root, std::size_t links) {
  for (auto _ : state) {
    const auto result = Scan(root).run();
    if (result.links.size() != links) state.SkipWithError("the check went wrong");
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace vantrel::bench
