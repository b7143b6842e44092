#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vantrel::bench {

// The console table, followed by the ratio of one benchmark's time to a reference's,
// taken from the medians when the runs are repeated: in CPU time (what the work costs,
// even on a machine busy with other work) and in real time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // One benchmark's time against a reference's, with the target it should stay under
  // (0: shown for comparison only).
  struct Ratio {
    std::string measured;
    std::string reference;
    double target;
  };

  RatioReporter(std::string measured, std::string reference, double target)
      : ratios_{{std::move(measured), std::move(reference), target}} {}
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name.empty() || run.aggregate_name == "median") {
        real_[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, reference, target] : ratios_) {
      if (!real_.count(measured) || !real_.count(reference)) continue;
      std::printf("%s / %s: %.2f in CPU time, %.2f in real time", measured.c_str(), reference.c_str(),
                  cpu_[measured] / cpu_[reference], real_[measured] / real_[reference]);
      if (target > 0) std::printf(" (target at most %.2f)", target);
      std::printf("\n");
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

// The settings of the benchmarks a ratio compares: each is repeated, and the ratio is
// taken from the medians. Used as BENCHMARK(name)->Apply(repeated).
inline void repeated(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(9)->ReportAggregatesOnly();
}

// Runs the benchmarks named on the command line (all by default) with the reporter. The
// repetitions of the two are interleaved, so that a machine busy with other work slows
// both alike rather than one of them.
inline int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

inline int runWithRatio(int argc, char** argv, const char* measured, const char* reference, double target) {
  return runWithRatios(argc, argv, {{measured, reference, target}});
}

}  // namespace vantrel::bench
