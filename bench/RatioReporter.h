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
  RatioReporter(std::string measured, std::string reference, double target)
      : measured_(std::move(measured)), reference_(std::move(reference)), target_(target) {}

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
    if (real_.count(measured_) && real_.count(reference_)) {
      std::printf("%s / %s: %.2f in CPU time, %.2f in real time (target at most %.2f)\n", measured_.c_str(),
                  reference_.c_str(), cpu_[measured_] / cpu_[reference_], real_[measured_] / real_[reference_],
                  target_);
    }
  }

 private:
  std::string measured_;
  std::string reference_;
  double target_;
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
inline int runWithRatio(int argc, char** argv, const char* measured, const char* reference, double target) {
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(measured, reference, target);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vantrel::bench
