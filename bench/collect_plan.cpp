// Planning a collect at the size users have, against the check that always comes before
// it, in the same run.
//
// collectInit: the plan that collects every project of a checked folder of 1,000
// Premiere projects (100 links each over 5,000 media files) into a chosen folder, with
// the default ticks of the Collect page; the reference is the check of the same folder.
// offered shows how much of it the page's list of projects takes. CPU time is the
// whole process's: the check reads and resolves on every core.
// Both are timed until their result is there; what they made is freed unmeasured.
//
// speedDevices: the planner with each of its speed devices off, against all on, in one
// run and interleaved. Measured on 17 December 2026 on a shared 8-core machine that seven
// other builds kept busy (load 26 to 30), so the noise is large; median seconds of the
// plan, all on against all on again showing the noise:
//
//                              run 1 (5 rounds)   run 2 (9 rounds)
//   all on                     0.341              0.362
//   all on again (noise)       -                  0.379  (+5%)
//   no hand prefetching        0.319  (-7%)       0.376  (+4%)    within the noise: removed
//   no batch hand-over         0.329  (-4%)       0.389  (+7%)    within the noise: removed
//   no early answers           0.394  (+15%)      0.462  (+27%)   kept
//   no helpers while planning  0.533  (+56%)      0.522  (+44%)   kept
//
// The same run: collectInit / scanRun 0.60 in CPU time, 0.65 in real time (target at
// most 1). With the two removed (9 rounds): all on 0.327, all on again 0.352 (+8%), no
// early answers 0.409 (+25%), no helpers while planning 0.452 (+38%); collectInit /
// scanRun 0.66 in CPU time, 0.83 in real time. The sort of a record's tables still asks for its texts ahead
// (byteOrder); it runs on the helpers and was not measured apart.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/CheckAgain.h"
#include "bench/RatioReporter.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/collect/Collect.h"
#include "core/collect/CollectPlanner.h"
#include "tests/support/CheckFolder.h"

namespace {

struct Check {
  std::unique_ptr<vantrel::testing::CheckFolder> folder;
  vantrel::Scan::Result scan;
  std::string out;
};

const Check& check() {
  static const std::unique_ptr<Check> made = [] {
    auto out = std::make_unique<Check>();
    out->folder = vantrel::testing::CheckFolder::make({});
    out->scan = vantrel::Scan(out->folder->root).run();
    out->out = out->folder->disk.folder("Out");
    return out;
  }();
  return *made;
}

void scanRun(benchmark::State& state) {
  const Check& made = check();
  vantrel::bench::checkAgain(state, made.folder->root, made.scan.links.size());
}

void offered(benchmark::State& state) {
  const Check& made = check();
  for (auto _ : state) {
    const auto ready = vantrel::Collect::ready(made.scan, vantrel::Collect::HandOff::yes);
    if (ready.size() != made.folder->projects.size()) state.SkipWithError("the offer went wrong");
    benchmark::DoNotOptimize(ready);
  }
}

void collectInit(benchmark::State& state) {
  const Check& made = check();
  for (auto _ : state) {
    // New options each time: the destination index is built afresh, as for a new page.
    vantrel::Collect::Options options;
    options.folder = made.out;
    vantrel::Collect plan(made.scan, vantrel::Collect::ready(made.scan, vantrel::Collect::HandOff::yes), options);
    if (plan.projects.size() != made.folder->projects.size() || plan.copies.size() != made.folder->media.size() ||
        !plan.stops.empty()) {
      state.SkipWithError("the plan went wrong");
    }
    vantrel::bench::freeUnmeasured(state, plan);
  }
}

// Each speed device of the planner switched off in turn, against the planner with all of
// them on, in one run and interleaved (on, off, on, off …): the machine's load changes
// between runs, so only figures of one run compare. Counters: the median seconds of
// each, over the rounds; one iteration holds every round.
void speedDevices(benchmark::State& state) {
  const Check& made = check();
  const std::vector<std::string> ticked = vantrel::Collect::ready(made.scan, vantrel::Collect::HandOff::yes);
  struct Variant {
    const char* name;
    vantrel::PlannerSpeed speed;
  };
  const std::vector<Variant> variants = {
      {"allOn", {}},
      {"allOnAgain", {}},  // the run-to-run noise: all on against all on
      {"noEarlyAnswers", {.earlyAnswers = false}},
      {"noHelpersWhilePlanning", {.helpersWhilePlanning = false}},
  };
  const auto timeOne = [&](const vantrel::PlannerSpeed& speed) {
    vantrel::Collect::Options options;
    options.folder = made.out;
    const auto start = std::chrono::steady_clock::now();
    vantrel::Collect plan = vantrel::CollectPlanner::make(made.scan, ticked, options, speed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (plan.projects.size() != made.folder->projects.size() || !plan.stops.empty()) {
      state.SkipWithError("the plan went wrong");
    }
    return seconds;
  };
  const auto median = [](std::vector<double> times) {
    std::ranges::sort(times);
    return times[times.size() / 2];
  };
  const int rounds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::vector<double>> times(variants.size());
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t at = 1; at < variants.size(); ++at) {
        times[0].push_back(timeOne(variants[0].speed));
        times[at].push_back(timeOne(variants[at].speed));
      }
    }
    for (std::size_t at = 0; at < variants.size(); ++at) state.counters[variants[at].name] = median(times[at]);
  }
}

BENCHMARK(scanRun)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(offered)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(collectInit)->Apply(vantrel::bench::repeated)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(speedDevices)->Arg(9)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // As in scan_run: keep freed memory for the next round, as a long-running application does.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return vantrel::bench::runWithRatios(argc, argv, {{"collectInit", "scanRun", 1.0}});
}
