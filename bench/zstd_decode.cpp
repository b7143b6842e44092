// Decoding speed of our Zstandard decoder against the reference library, on the same
// frames in one run: the reference decoding a whole frame into one buffer, and streaming
// it out 2 MiB at a time. Prints the throughput ratios at the end, from the medians of
// each one's repetitions; on a busy machine add --benchmark_enable_random_interleaving=true
// so that both sides meet the same load.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/formats/zstd/Zstd.h"
#include "tests/support/ZstdReference.h"

namespace {

using vantrel::Bytes;
using vantrel::ByteView;

constexpr std::size_t kSize = 4 << 20;

struct Subject {
  std::string name;
  Bytes input;
  Bytes frame;
};

std::vector<Subject>& subjects() {
  static std::vector<Subject> all = [] {
    using vantrel::testing::ZstdSettings;
    const Bytes text = vantrel::testing::textSample(kSize, 11);
    const Bytes repetitive = vantrel::testing::repetitiveSample(kSize, 12);
    const Bytes random = vantrel::testing::randomSample(kSize, 13);
    const Bytes literals = vantrel::testing::sixteenSymbolSample(kSize, 14);
    std::vector<Subject> made;
    const auto add = [&](std::string name, const Bytes& input, const ZstdSettings& settings) {
      made.push_back({std::move(name), input, vantrel::testing::referenceFrame(input, settings)});
    };
    add("text level 1", text, {.level = 1});
    add("text level 3", text, {.level = 3});
    add("text level 9", text, {.level = 9});
    add("text level 19", text, {.level = 19});
    add("text level 3 raw literals", text, {.level = 3, .literalCompression = false});
    add("repetitive level 3", repetitive, {.level = 3});
    add("repetitive level 19", repetitive, {.level = 19});
    add("random level 3", random, {.level = 3});
    add("sixteen symbols level 3", literals, {.level = 3});
    return made;
  }();
  return all;
}

void ours(benchmark::State& state, const Subject* subject) {
  Bytes output;
  output.reserve(vantrel::Zstd::kHandOff + (1 << 18));
  for (auto _ : state) {
    output.clear();
    // The consumer drops what it is given, as a reader that has scanned it would.
    vantrel::Zstd::decodeFrame({subject->frame}, output, [](Bytes& buffer) { buffer.clear(); });
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject->input.size()));
}

void reference(benchmark::State& state, const Subject* subject) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  Bytes output(subject->input.size());
  for (auto _ : state) {
    const std::size_t size =
        ZSTD_decompressDCtx(context, output.data(), output.size(), subject->frame.data(), subject->frame.size());
    if (size != subject->input.size()) state.SkipWithError("reference failed");
    benchmark::DoNotOptimize(output.data());
  }
  ZSTD_freeDCtx(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject->input.size()));
}

// The reference library's streaming decoder, handing out 2 MiB at a time as ours does:
// it too keeps its own window and copies out of it.
void referenceStream(benchmark::State& state, const Subject* subject) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  Bytes output(vantrel::Zstd::kHandOff);
  for (auto _ : state) {
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    ZSTD_inBuffer in{subject->frame.data(), subject->frame.size(), 0};
    std::size_t total = 0;
    for (std::size_t left = 1; left != 0;) {
      ZSTD_outBuffer out{output.data(), output.size(), 0};
      left = ZSTD_decompressStream(context, &out, &in);
      if (ZSTD_isError(left)) {
        state.SkipWithError("reference failed");
        break;
      }
      total += out.pos;
      benchmark::DoNotOptimize(output.data());
    }
    if (total != subject->input.size()) state.SkipWithError("reference failed");
  }
  ZSTD_freeDCtx(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * subject->input.size()));
}

// Keeps each run's throughput to print the ratios after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions, the median counts: the machine may be shared.
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found == run.counters.end()) continue;
      speeds_[run.run_name.function_name].push_back(found->second.value);
    }
  }

  void printRatios() const {
    std::printf("\n%-28s %10s %14s %8s %14s %8s\n", "MB/s", "ours", "libzstd whole", "ratio", "libzstd stream",
                "ratio");
    for (const Subject& subject : subjects()) {
      const double ours = speed(subject.name + "/vantrel");
      const double whole = speed(subject.name + "/libzstd");
      const double stream = speed(subject.name + "/libzstd stream");
      std::printf("%-28s %10.0f %14.0f %8.2f %14.0f %8.2f\n", subject.name.c_str(), ours / 1e6, whole / 1e6,
                  ours / whole, stream / 1e6, ours / stream);
    }
  }

 private:
  double speed(const std::string& name) const {
    const auto found = speeds_.find(name);
    if (found == speeds_.end() || found->second.empty()) return 0;
    std::vector<double> speeds = found->second;
    const auto middle = speeds.begin() + static_cast<std::ptrdiff_t>(speeds.size() / 2);
    std::nth_element(speeds.begin(), middle, speeds.end());
    return *middle;
  }

  std::map<std::string, std::vector<double>> speeds_;
};

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRepetitions = 9;
  for (const Subject& subject : subjects()) {
    benchmark::RegisterBenchmark((subject.name + "/vantrel").c_str(), ours, &subject)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark((subject.name + "/libzstd").c_str(), reference, &subject)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions);
    benchmark::RegisterBenchmark((subject.name + "/libzstd stream").c_str(), referenceStream, &subject)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
