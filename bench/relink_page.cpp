// The Relink page of a large folder, as the user waits for it: 1,000 Premiere projects
// with 100 links each, 30 % of them to files that moved into "Recovered" inside the
// checked folder, under the same names. The reference is the check of the same folder,
// which always comes before the page, in the same run.
//
// relinkPlan: the plan once the look has found the moved files (the candidates of a look
// of the checked folder in its options), as the controller makes it, on every core;
// relinkPlanOneThread: the same plan on one thread, what the cores gain.
// openRelinkPage: a new controller from a fresh report until it shows its plan: the look
// of the checked folder for the missing names and the plan, as the user waits (real time).
// tickReplan: one group ticked on or off and planned again in the background until the
// page shows the new plan; "guiMs" is the longest the GUI thread was busy with one event
// or with the tick itself, which must stay under 50 ms.
//
// "peakMiB": the process's peak resident memory after the benchmark (the folder's check
// is held throughout).
//
// Measured 2026-12-17 on 8 cores shared with other work (load average 10-11), three runs,
// medians of 9 repetitions, real time:
//   relinkPlan     120 / 153 / 114 ms, ratio to checkFolder (217 / 292 / 263 ms) 0.55 / 0.52 / 0.43
//                  (CPU 0.50 / 0.45 / 0.48); the plan before it used several threads, same
//                  machine: ratio 0.48 / 0.63 / 0.72
//   openRelinkPage 187 / 219 / 179 ms, ratio 0.86 / 0.75 / 0.68
//   tickReplan     273 / 316 / 201 ms, guiMs 1.7 / 4.6 / 2.3
//   peakMiB        0.74-2.0 GiB after the whole program, depending on which benchmarks the
//                  interleaving ran first (the same range before the plan used threads).
// relinkPlan, relinkPlanOneThread and checkFolder alone, three more runs (load 11-12):
//   relinkPlan 139 / 139 / 74 ms against one thread 166 / 263 / 176 ms: 0.84 / 0.53 / 0.42
//   in real time, 1.67 / 1.16 / 1.82 in CPU time; against checkFolder 0.52 / 0.54 / 0.57;
//   peakMiB 168-192.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "app/state/Background.h"
#include "app/state/Relinker.h"
#include "bench/CheckAgain.h"
#include "bench/FreshPeak.h"
#include "bench/RatioReporter.h"
#include "bench/TimedEvents.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/platform/Env.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

// Times every event the GUI thread handles.
using TimedApplication = bench::TimedEvents<QCoreApplication>;

TimedApplication* application() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

struct Made {
  std::unique_ptr<testing::CheckFolder> folder;
  std::shared_ptr<const Scan::Result> scan;
  Relink::Options looked;  // the options after a look of the checked folder
};

const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    const testing::CheckFolder::Shape shape{.missingPercent = 30};
    out->folder = testing::CheckFolder::make(shape);
    for (int clip = 0; clip < shape.reels * shape.clipsPerReel; ++clip) {
      out->folder->disk.file("Job/Recovered/" + testing::CheckFolder::clipPath(clip, shape, true), "found again");
    }
    out->scan = std::make_shared<const Scan::Result>(Scan(out->folder->root).run());
    out->looked.places = Relink::look(out->folder->root, *out->scan);
    return out;
  }();
  return *once;
}

void waitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double peakMiB() { return static_cast<double>(bench::maxResidentKiB()) / 1024.0; }

void checkFolder(benchmark::State& state) {
  const Made& m = made();
  bench::checkAgain(state, m.folder->root, m.scan->links.size());
  state.counters["peakMiB"] = peakMiB();
}

void planOn(benchmark::State& state, unsigned threads) {
  const Made& m = made();
  Relink::Options options = m.looked;
  Env env;
  env.threads = threads;
  options.env = &env;
  for (auto _ : state) {
    Relink plan(*m.scan, options);
    if (plan.groups.empty()) state.SkipWithError("the plan went wrong");
    bench::freeUnmeasured(state, plan);
  }
  state.counters["peakMiB"] = peakMiB();
}

void relinkPlan(benchmark::State& state) { planOn(state, 0); }
void relinkPlanOneThread(benchmark::State& state) { planOn(state, 1); }

Report freshReport() {
  Report report(made().scan);
  report.checked = now();
  return report;
}

void openRelinkPage(benchmark::State& state) {
  const testing::TempDir data;
  Background background;
  std::size_t groups = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Report report = freshReport();
    state.ResumeTiming();

    auto c = Relinker::make(background, report, {}, Relinker::Services{.data = data.path()});
    waitUntil([&] { return c->ready(); });

    state.PauseTiming();
    groups = c->plan()->groups.size();
    c.reset();
    background.waitForDone();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["peakMiB"] = peakMiB();
}

void tickReplan(benchmark::State& state) {
  const testing::TempDir data;
  Background background;
  auto c = Relinker::make(background, freshReport(), {}, Relinker::Services{.data = data.path()});
  waitUntil([&] { return c->ready(); });
  const std::string id = c->plan()->groups.front().id();
  bool on = false;
  qint64 longest = 0;
  for (auto _ : state) {
    on = !on;
    application()->longest = 0;
    QElapsedTimer tick;
    tick.start();
    c->setTick(id, on);
    const qint64 called = tick.nsecsElapsed();
    waitUntil([&] { return !c->stale(); });
    longest = std::max({longest, called, application()->longest});
    if (c->plan()->groups.front().on != on) state.SkipWithError("the tick went wrong");
  }
  state.counters["guiMs"] = static_cast<double>(longest) / 1e6;
  state.counters["writes"] = static_cast<double>(c->writes().size());
  state.counters["peakMiB"] = peakMiB();
  c.reset();
  background.waitForDone();
}

void repeatedReal(benchmark::internal::Benchmark* run) { bench::repeated(run->UseRealTime()->MeasureProcessCPUTime()); }

BENCHMARK(checkFolder)->Apply(repeatedReal);
BENCHMARK(relinkPlan)->Apply(repeatedReal);
BENCHMARK(relinkPlanOneThread)->Apply(repeatedReal);
BENCHMARK(openRelinkPage)->Apply(repeatedReal);
BENCHMARK(tickReplan)->Apply(repeatedReal);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  // As in scan_run: keep freed memory for the next round, as a long-running application does.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  vantrel::TimedApplication app(argc, argv);
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"relinkPlan", "checkFolder", 1.0},
                                        {"relinkPlan", "relinkPlanOneThread", 0},
                                        {"openRelinkPage", "checkFolder", 0},
                                        {"tickReplan", "checkFolder", 0}});
}
