// The check of a planned move, as the user waits for it on the Check a move page: the
// checked folder "Job" (1,000 Premiere projects with 100 links each) moves to an archive
// folder, and the index of other folders holds 4,000 Premiere projects with 100 links each
// in 40 folders; the projects of 4 of those folders use Job's footage with 10 of their
// links, the rest only media of their own. The reference is the check of Job itself,
// which always comes before the page, in the same run.
//
// checkFolder: Scan(Job).run(), until its result is there.
// checkMove: the move check as the user meets it in the application. At its start the
// application reads others.json once for the Other folders page (here: an OtherFolders
// controller reads it through the keeper the move checks share, before any timing); then
// the user checks: a new controller from a fresh report of Job, the plan given, run()
// until the page (a MoveView on the controller) shows the answer: others.json looked at
// (the index the application holds is taken while the store is the file it was read
// from), Job's projects and every indexed project that names Job resolved before and
// after the move, the projects that lose files listed (real time; the check reuses the
// fresh report's scan, as it does within a minute of a check). "guiMs" is the longest the
// GUI thread was busy with one event, "lost" the number of links the move breaks.
// readIndex, brokenByMove, usersOfLost: the parts of the move check, for where its time
// goes; readIndex is a cold read of others.json (what the application does once at its
// start and again after the store changed under it), "heldMiB" the memory the read index
// takes, which the application keeps.
//
// "peakMiB": the process's peak resident memory after the benchmark (the folder's check
// and the page are held throughout).
//
// Measured on the 8-core build machine while other builds ran (load 14 to 18), 3 runs,
// medians of 9 (the parts: of 3), real time, with the index read each time by the check
// (before) and held by the application (after), the two programs run in turn:
//                 before                        after
//   checkMove     1297 ms  1477 ms  1205 ms     872 ms  879 ms  883 ms
//   checkFolder   431 ms   413 ms   390 ms      432 ms  473 ms  397 ms
//   ratio         3.01     3.57     3.09        2.02    1.86    2.23    (target at most 0.5: not met)
//   CPU ratio     1.68     1.73     1.73        1.27    1.24    1.38
//   peakMiB       425      399      360         332     436     451     (checkMove's; heldMiB 55)
//   readIndex     305 ms   332 ms   305 ms      273 ms  268 ms  310 ms
//   brokenByMove  911 ms   899 ms   710 ms      779 ms  770 ms  937 ms
//   usersOfLost   40 ms    29 ms    41 ms       36 ms   31 ms   36 ms
// At load 7 to 10 the same pair gave checkMove 475, 349, 351 ms before and 271, 265,
// 198 ms after (CPU ratio 1.81, 1.91, 1.76 and 1.32, 1.23, 1.20). A cold read of this
// 34 MB store is some 35 ms of reading the file, 30 ms of finding each project's text in
// one pass and 20 ms of reading the projects side by side; advising huge pages for the
// read buffer gained nothing measurable here.
// Since the checked folder's links are weighed against its own records and both sides
// of the move are resolved over one memo, slotted side by side (load 7 to 8, 3 runs beside
// the build before, same session): brokenByMove 97, 86, 101 ms against 182, 193, 155 ms;
// usersOfLost 4.6, 5.1, 5.5 ms against 10.9, 9.6, 12.0 ms (target for the two: 35 ms, not met).
// Earlier (load 8 to 9): checkMove 313, 345, 339 ms against checkFolder 101, 120, 116 ms,
// readIndex 71 to 88 ms, brokenByMove 178 to 194 ms. Before others.json was read without
// a DOM and Others::broken resolved each distinct link of a folder's projects once, on the
// operation's threads, three runs beside the first of those changes (load 11 to 12) gave
// checkMove 4.9 s, 6.7 s, 6.1 s against 0.26 s, 0.28 s, 0.24 s (19.0, 24.2, 25.0),
// readIndex 0.60 s, 1.29 s, 0.63 s and brokenByMove 3.8 s, 4.6 s, 4.0 s. What is left is
// the core's: the links of 1,400 projects resolved as they are and as they will be, where
// the check reads 1,000 projects on every core and resolves their links once.
// Since the controller frees what the move's check worked with after handing over the
// answer (load 6 to 9, 3 runs, the build before and after taking turns): checkMove 77.5,
// 74.5, 90.6 ms against checkFolder 88.3, 65.7, 94.2 ms (0.88, 1.13, 0.96 real time),
// before 97.8, 98.6, 79.6 ms against 91.7, 76.0, 66.9 ms (1.07, 1.30, 1.19). Target not met.
// Since the page prepares what does not depend on where the folder goes (the projects
// that may lose links, their distinct links, how the indexed ones are found now) while the
// user picks that, and a check hands on the names it met in its folder (load 2 to 5, 3
// runs, this build and the one before in turn):
//                      before                   after
//   checkMove          72.6   63.1   71.1 ms    22.1   24.9   25.3 ms   (the click once prepared)
//   checkMoveAtOnce    -                        56.1   52.7   55.7 ms   (the click at once)
//   checkFolder        69.6   63.9   63.8 ms    64.8   58.6   61.8 ms
//   ratio              1.04   0.99   1.11       0.34   0.42   0.41      (at once: 0.87, 0.90, 0.90)
//   peakMiB            338    286    357        388    355    340
// The user cannot click at once: the plan cannot be checked until it has a destination,
// typed or chosen, and the preparing takes some 30 ms of the page's first moments.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "app/state/Background.h"
#include "app/state/MoveCheck.h"
#include "app/state/OtherFolders.h"
#include "app/ui/MoveView.h"
#include "bench/CheckAgain.h"
#include "bench/FreshPeak.h"
#include "bench/OtherJobs.h"
#include "bench/RatioReporter.h"
#include "bench/TimedEvents.h"
#include "core/check/Others.h"
#include "core/check/OthersKeeper.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

// Times every event the GUI thread handles.
using TimedApplication = bench::TimedEvents<QApplication>;

TimedApplication* application() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

struct Made {
  std::unique_ptr<testing::CheckFolder> folder;
  std::shared_ptr<const Scan::Result> scan;
  std::string data;  // holds others.json
  std::string archive;
};

const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    out->folder = testing::CheckFolder::make({});
    auto& disk = out->folder->disk;
    out->data = disk.folder("data");
    out->archive = disk.folder("Archive");
    const std::string other = bench::OtherJobs::make(*out->folder);
    const std::string store = out->data + "/others.json";
    Others::change(store, [&](Others& index) { index.add(other); });
    Others index = Others::from(store);
    index.search();
    index.merge(store);
    out->scan = std::make_shared<const Scan::Result>(Scan(out->folder->root).run());
    return out;
  }();
  return *once;
}

// Sleeps between events as the application's event loop does: with a time limit,
// processEvents would not wait and the GUI thread would spin on a core the check needs.
// Every change of state that ends a wait comes as an event.
void waitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Bytes the allocator has handed out and not taken back, over every arena.
std::size_t allocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double peakMiB() { return static_cast<double>(bench::maxResidentKiB()) / 1024.0; }

void checkFolder(benchmark::State& state) {
  const Made& m = made();
  bench::checkAgain(state, m.folder->root, m.scan->links.size());
  state.counters["peakMiB"] = peakMiB();
}

// `picked`: the click comes once the page has prepared what does not depend on where the
// folder goes, as when the user takes a moment (a few tens of milliseconds) to pick that;
// else at once, as soon as the plan can be checked.
void checkMoveClicked(benchmark::State& state, bool picked) {
  const Made& m = made();
  Background background;
  // As at the application's start: the Other folders controller reads others.json for its
  // page, and the move checks share what it read.
  const auto others = std::make_shared<OthersKeeper>(m.data + "/others.json");
  {
    OtherFolders folders(background, others->store(), OtherFolders::Services{.others = others});
    waitUntil([&] { return folders.loaded(); });
  }
  std::size_t lost = 0;
  qint64 longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Report report(m.scan);
    report.checked = now();
    auto c = MoveCheck::make(background, report, MoveCheck::Services{.data = m.data, .others = others});
    auto view = std::make_unique<MoveView>(c, [] {});
    c->setTo(c->steps().front().id, m.archive + "/Job");
    waitUntil([&] { return c->reviewed(); });
    if (picked) background.waitForDone();
    application()->longest = 0;
    state.ResumeTiming();

    c->run();
    waitUntil([&] { return std::holds_alternative<MoveCheck::Done>(c->state()); });

    state.PauseTiming();
    longest = std::max(longest, application()->longest);
    lost = std::get<MoveCheck::Done>(c->state()).lost.links.size();
    if (std::get<MoveCheck::Done>(c->state()).users.size() <
        bench::OtherJobs::kUsingJob * bench::OtherJobs::kPerFolder) {
      state.SkipWithError("the move check went wrong");
    }
    view.reset();
    c.reset();
    background.waitForDone();
    QCoreApplication::processEvents();
    // The controller goes by deleteLater, which the application's event loop carries out
    // and processEvents outside it does not.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["guiMs"] = static_cast<double>(longest) / 1e6;
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["peakMiB"] = peakMiB();
}

void checkMove(benchmark::State& state) { checkMoveClicked(state, true); }
void checkMoveAtOnce(benchmark::State& state) { checkMoveClicked(state, false); }

// Where the move check's time goes: the index read from others.json, and what the move
// breaks over the read index (the folder's own projects and every indexed project
// resolved before and after the move).
void readIndex(benchmark::State& state) {
  const Made& m = made();
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t before = allocatedBytes();  // walks every arena: not timed
    state.ResumeTiming();
    Others index = Others::from(m.data + "/others.json");
    if (index.projects.size() != bench::OtherJobs::kProjects) state.SkipWithError("the index went wrong");
    state.PauseTiming();
    held = static_cast<double>(allocatedBytes() - before) / (1024.0 * 1024.0);
    state.ResumeTiming();
    bench::freeUnmeasured(state, index);
  }
  state.counters["heldMiB"] = held;
}

void brokenByMove(benchmark::State& state) {
  const Made& m = made();
  const Others index = Others::from(m.data + "/others.json");
  const Moves moves({{m.folder->root, m.archive + "/Job"}}, Moves::Arrival::withThisMachine);
  for (auto _ : state) {
    auto lost = index.broken(moves, *m.scan);
    if (lost.links.empty()) state.SkipWithError("the move broke nothing");
    bench::freeUnmeasured(state, lost);
  }
}

void usersOfLost(benchmark::State& state) {
  const Made& m = made();
  const Others index = Others::from(m.data + "/others.json");
  const auto lost =
      index.broken(Moves({{m.folder->root, m.archive + "/Job"}}, Moves::Arrival::withThisMachine), *m.scan);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Report::users(lost.links, m.folder->root));
    benchmark::DoNotOptimize(moving::distinctFiles(lost.links));
  }
}

void repeatedReal(benchmark::internal::Benchmark* run) { bench::repeated(run->UseRealTime()->MeasureProcessCPUTime()); }

BENCHMARK(checkFolder)->Apply(repeatedReal);
BENCHMARK(checkMove)->Apply(repeatedReal);
BENCHMARK(checkMoveAtOnce)->Apply(repeatedReal);
BENCHMARK(readIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(brokenByMove)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(usersOfLost)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  // As in scan_run: keep freed memory for the next round, as a long-running application does.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  vantrel::TimedApplication app(argc, argv);
  return vantrel::bench::runWithRatios(argc, argv, {{"checkMove", "checkFolder", 0.5}, {"checkMoveAtOnce", "checkFolder", 0.5}});
}
