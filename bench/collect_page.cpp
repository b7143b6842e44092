// Figures (8 cores shared with other builds, load 14-24; medians of 5 openings per run):
//   before: the page opened in 1.26-2.18 s against a check of 0.28-0.52 s, 4.0-6.2x
//     (3.2-4.4x once this wait stopped spinning a core); the rows' counts took
//     0.65-1.09 s, then the plan 0.48-0.95 s, one after the other.
//   after (the plan beside the counts): 0.81-1.17 s against 0.33-0.50 s, 1.8-3.2x
//     (runs of 2.36, 2.42, 1.83, 2.93, 2.42, 3.24, 3.11); cpuMs 1,195-1,674 against the
//     check's 496-544. Counts and plan each take 0.6-1.1 s beside each other; offering the
//     rows 11-30 ms, the hop to the GUI thread under 1 ms, filling the page 1-2 ms.
//   gapMs while opening: 20-34 ms (40-52 ms before). collectCopy: 17-25 ms run alone;
//     in whole runs under load 37-82 ms before and 55-70 ms after (the copy is unchanged).
//   Where the GUI thread's long gaps went (its time on a core and its wait for one, from
//     /proc's schedstat, beside the longest event it handled): each progress report of the
//     copy, ten a second, made the whole page again, 4-5 ms of drawing; every other long
//     gap was a wait for a core, mostly behind the application's own workers. Now the
//     reports redraw only the foot (GUI thread CPU over the copy 574-890 ms -> 142-255 ms)
//     and the workers run five nice steps below the GUI thread. Whole runs, 3 each:
//       no added load (other builds, load 4-15): collectCopy 489, 12.0, 10.5 ms before ->
//         9.1, 10.8, 12.7 ms; opening (median of 5) 32.6, 12.0, 8.4 -> 10.3, 8.3, 8.6 ms.
//       beside 8 busy loops in another session: collectCopy 39.7, 18.5, 16.1 ms; opening
//         16.1, 28.8, 20.1 ms (with the redraw alone, workers not lowered: 30.0-59.0 and
//         32.0-45.8 ms).
//     collectCopy alone beside 8 busy loops in the same session, which the GUI thread
//       shares its cores with at its own priority: 51-276 ms before (3 runs), 37-109 ms
//       with the redraw alone (5), 327 ms in the one run with both; all but a few ms of
//       each a wait for a core with nothing of ours to do.
//   longListOpen 114-152 ms against longListDraw 2.2-3.1 ms; heldMB 22.8.
//   Kept threads grown past the busy ones (load 8-13, 3 runs each before and after): the
//     page opened in 268-559 ms against a check of 80-187 ms, 2.74-3.35x before, and in
//     327-477 ms against 116-191 ms, 2.04-2.96x after; cpuMs 890-1,100 against 320-420.
//     Timed inside the planning job after it: the rows' counts 108-205 ms, the plan beside
//     them 194-395 ms and the whole job 291-402 ms, so the plan, not the counts, is what
//     the page now waits for; offering the rows 6-14 ms. Yet the counts slow the plan
//     down by taking the cores: with the counts left out (an experiment, not kept) the
//     page opened in 206-226 ms against 310-345 ms in the same runs (1.89-2.24x against
//     2.71-3.13x), cpuMs 420-460 against 920-1,060. Leaving the plan one core of its own
//     (the counts on one thread fewer) gave no gain beyond the noise (303-459 ms against
//     351-539 ms, ratios 2.55-3.17x against 2.14-2.83x) and was not kept.
//   Next to the projects the plan's own thread now takes each project's links in the
//     order learnt on every core, leaves the records' writes to the helpers and keeps
//     its clash answers while nothing they rest on changes; the counts keep no paths
//     they never read. 3 runs side by side, load 8-9: before 396 / 455 / 374 ms against
//     a check of 193 / 210 / 166 ms (2.05 / 2.17 / 2.24x), cpuMs 859 / 894 / 894; after
//     345 / 280 / 309 ms against 208 / 203 / 146 ms (1.66 / 1.38 / 2.12x), cpuMs 830 /
//     754 / 812; gapMs 11-18 in both. Timed inside the planning job (a probe, not
//     kept): the plan's loop over the projects 158-403 ms before, 59-92 ms alone after
//     and 134-272 ms beside the counts, which take the cores from it; the counts
//     102-239 ms (CPU 432-635 ms, 504-652 before). Neither is clearly the longer now:
//     the plan's loop slowed by the counts, the counts' 100,000 small plannings (about
//     33 allocations per link) are what is left to win.
//   The placing of each link now reads its path's parts in place and the tree's keys are
//     made once: the counts make 2,268,798 allocations instead of 3,258,885 and take
//     458-659 ms of CPU instead of 524-837 ms (old and new in turn, load 8-9). The page's
//     wait moved within the noise: 3 runs in turn at load 6-8, before 277 / 286 / 275 ms
//     against a check of 132 / 133 / 124 ms (2.09 / 2.15 / 2.22x), cpuMs 843 / 849 / 766;
//     after 217 / 287 / 268 ms against 90 / 129 / 133 ms (2.42 / 2.21 / 2.01x), cpuMs
//     691 / 816 / 775; gapMs 9-13. Each alone (a probe, not kept): the plan 152-243 ms,
//     the counts 154-309 ms (mostly about 200); beside each other they share the cores,
//     and both begin by grouping the check's 100,000 links by project on their own.
//   One grouping handed to both (tried, not kept), the builds in turn at load 8-12:
//     as it is 1.67-2.36x (median 1.89x, 18 runs), the page in 194-370 ms against a
//     check of 84-210 ms, cpuMs 785-1,023; grouped once before the plan and the counts
//     start 1.65-2.48x (median 2.12x, 8 runs); grouped while the rows are offered
//     1.60-3.42x (median 2.07x, 14 runs), the page in 202-352 ms, cpuMs 865-1,003. Each
//     grouping is about 7% of the plan alone (10-17 ms), under the runs' spread (30-50 ms).
//   What the plan and the counts learn of the check's links (groups, families, the
//     files' facts) learnt once for both (with the counts' plans finding the destination
//     listings their thread asked for before without the index's shared lock, since
//     dropped: see below). The builds
//     in turn, 5 runs at load 6-7: before 244 / 239 / 225 / 165 / 150 ms against a check
//     of 116 / 140 / 107 / 48 / 52 ms, cpuMs 747 / 680 / 681 / 672 / 775; after 231 / 211 /
//     202 / 146 / 152 ms against 153 / 124 / 100 / 62 / 51 ms, cpuMs 688 / 607 / 578 /
//     588 / 713. Six runs after, load 5.5-5.8: 152-189 ms against 76-96 ms, 1.70-2.28x
//     (median 2.0x), cpuMs 530-659 against the check's 262-338. The counts' own learning
//     went from 22% to 8% of their time.
//     Timed inside the plan (a probe, not kept): learning 19-22 ms, the ticked projects'
//     facts 7-9 ms, the placing loop 45-65 ms, the drive checks and last fills 11-25 ms;
//     the counts now end 5-40 ms before the plan, which is what the page waits for.
//     Tried and not kept: six fillers beside the placing loop instead of three (the plan
//     beside the counts 97 / 106 / 154 ms against 92 / 90 / 146 ms), the counts on six
//     threads of eight (137 / 137 / 146 / 153 ms against 131 / 136 / 143 / 164 ms), and
//     malloc's top pad raised so that new arena heaps are writable at once (30,000 page-
//     sized mprotect calls gone, no change in time outside a trace), and each thread
//     keeping the destination listings it found (the counts' CPU alone 382-389 -> 354-358
//     ms, their real time 60-62 -> 56-59 ms, the page's time unchanged: the plan is what
//     it waits for).
//   Every earlier opening's page and plan were kept (80 MB more held after each: with no
//     event loop of its own the benchmark never ran the deletions the application runs
//     when a page is replaced), so each opening wrote to fresh memory: some 18,000 page
//     faults an opening, and the plan alone slower by half (its placing loop 55 ms
//     against 31 ms beside a plan made the same way in a bare thread). The deletions now
//     run, unmeasured, before each click. Quiet machine (load under 1, 8 cores), before:
//     the page in 180-237 ms against a check of 52-62 ms, 3.1-3.6x, cpuMs 790-970; after:
//     128-169 ms against 53-60 ms, 2.4-3.1x, cpuMs 580-600; gapMs 7-10 in both.
//   The deletion showed the GUI thread freeing the replaced controller's plan itself,
//     24-38 ms each time (dropMs, the longest of the five); the plan now goes to a
//     worker: dropMs 0.5-2.3.
//   Most counts told without planning (next to the projects, where every file a project
//     reaches is one plain copy into a media folder not yet made), the builds in turn,
//     quiet machine: before 153-215 ms (median 171) against a check of 59-67 ms, cpuMs
//     720-730; after 136-154 ms (median 153) against 61-77 ms, cpuMs 460-490. The counts
//     now end 15-20 ms after the learning they share with the plan; the page waits for
//     the plan (placing loop 35-100 ms from one opening to the next, the drive checks
//     9-16 ms, the tail of filling and freeing 10-20 ms).
//   Early answers next to the projects too (a link to a file placed already takes its
//     place at once; its clash check, the folder's tree included, runs on the helpers
//     once the planning is done), each file's check queued again only when a
//     destination of its name was registered since or the area changed (5,000 queued
//     instead of 95,000, whose growing list cost 1,800 page faults). The builds in turn,
//     6 runs, load 2: before 140-154 ms (median 145) against a check of 55-67 ms;
//     after 113-158 ms (median 135) against 53-62 ms. The plan alone (40 plans per run,
//     4 runs in turn): median 77-113 ms before, 69-84 ms after.
//   Then, each measured in its own commit: the drive checks and the copies' free names
//     asked of the planner's folder listings instead of the disk (7,000 status calls a
//     plan, 5 us or more each on this virtual machine), the planning's books freed on a
//     worker after the plan is handed over, and no per-link copy of what was learnt.
//     The page (6-12 runs of each build in turn, 8 cores, load about 2): 130-145 ms
//     before these, 98-128 ms (median 107) after, against a check of 52-64 ms (1.8-2.1x).
//   Where the page's time goes now (a probe, not kept; the best of ten openings, then a
//     typical one): the job starts and offers the rows 5-9 ms after the click; learning
//     the links 15-25; the ticked projects' facts 6-15; the placing loop 29-35 ms when
//     its memory is warm, 46-91 ms when the system hands out its pages anew (1,000-2,500
//     page faults, at 10-20 us each here); the drive checks 8-16; the rest of the
//     records' filling 1-30; the hop to the GUI thread and the drawing 4-5 ms.
//   The whole benchmark (every function, in the order it picks), 6 runs: 1.29, 1.33,
//     1.45, 1.51, 1.79 and 1.96x; the three under 1.5x are the runs in which collectCopy
//     or longListOpen came before the openings (page 79-83 ms, cpuMs 270-300): a process
//     whose heap grew before plans without the page faults. Opened alone (this filter
//     with checkFolder), 1.7-2.1x. gapMs while opening 6.2-6.5 ms, collectCopy 7.5-8.3 ms.
//
// Opening the Collect page of a large folder, as the user waits for it: 1,000 Premiere
// projects with 100 links each over 5,000 media files, checked a moment ago. The folder
// checked is the one of the projects, beside the footage, so that every project reaches
// out and the page lists all of them, each with its own counts. Measured
// from the click on the sidebar row until the page shows its rows and the plan (the
// planning runs in the background, the page is drawn on the GUI thread); the reference is
// the check of the same folder, which always comes first. Each opening is a new
// controller, as after a new check.
//
// Alongside, a timer on the GUI thread ticks every 5 ms: "gapMs" is the longest time
// between two ticks while the page opens (planning) and, in collectCopy, while the whole
// plan is copied into a chosen folder, so the GUI thread is seen never to wait on the
// disk or a big copy.
//
// longListOpen against longListDraw: the page of a folder offering 100,000 projects
// (made-up rows; no planning), drawn at 2x as on a dense screen. Opening it (the page
// made, laid out and drawn once; "heldMB", the heap it keeps) against drawing the same
// page again: what the lines in sight cost.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/ui/CollectView.h"
#include "app/ui/ReportView.h"
#include "bench/CheckAgain.h"
#include "bench/GapWatch.h"
#include "bench/RatioReporter.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

struct Made {
  std::unique_ptr<testing::CheckFolder> folder;
  std::string root;  // Job/Projects
  std::unique_ptr<Report> report;
};

const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    out->folder = testing::CheckFolder::make({});
    out->root = out->folder->root + "/Projects";
    out->report = std::make_unique<Report>(Scan(out->root).run());
    return out;
  }();
  return *once;
}

class NoDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return answer; }
  std::optional<std::string> answer;
};

struct Live {
  testing::TempDir data;
  Background background;
  NoDialogs dialogs;
  Checker app{background, dialogs, data.path()};
  std::unique_ptr<ReportView> view;
  Live() {
    app.defaults = std::make_shared<MemoryDefaults>();
    Report report = *made().report;
    report.checked = now();
    app.setShown(std::make_shared<const Report>(std::move(report)));
    view = std::make_unique<ReportView>(app);
    view->resize(1120, 700);
    view->show();
    QCoreApplication::processEvents();
  }
  CollectView* page() const { return dynamic_cast<CollectView*>(view->page(Page::collect)); }
  bool shown() const {
    auto* collect = page();
    return collect != nullptr && std::holds_alternative<Collector::Ready>(collect->collector()->state());
  }
  // Sleeps between events: a loop that polls would take a core from the planning it
  // waits for. The slow timer only bounds the wait should the condition change without
  // an event of its own.
  void waitUntil(const std::function<bool()>& done) {
    QTimer wake;
    wake.start(50);
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
  }
};

// The CPU time of the whole process, every thread: the GUI thread sleeps while the work
// it waits for runs on others.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void checkFolder(benchmark::State& state) {
  const Made& m = made();
  const double before = processCpuMs();
  bench::checkAgain(state, m.root, m.report->scan->links.size());
  state.counters["cpuMs"] = (processCpuMs() - before) / static_cast<double>(state.iterations());
}

void openCollectPage(benchmark::State& state) {
  Live live;
  bench::GapWatch gaps(5);
  std::size_t rows = 0;
  double cpu = 0;
  double dropMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    live.app.setPage(Page::links);
    // A new check of the folder: the page gets a new controller.
    Report report = *live.app.shown();
    report.checked = now();
    live.app.setShown(std::make_shared<const Report>(std::move(report)));
    QCoreApplication::processEvents();
    // The application's event loop deletes the page and controller just replaced, and
    // their plan is freed long before a user can click; without an event loop of its
    // own the benchmark has to say so, or it keeps every earlier opening's page and plan.
    // "dropMs": the GUI thread's longest time deleting them.
    const auto dropping = std::chrono::steady_clock::now();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dropMs = std::max(dropMs,
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - dropping).count());
    live.background.waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    gaps.start();
    const double before = processCpuMs();
    state.ResumeTiming();

    live.app.setPage(Page::collect);
    live.waitUntil([&] { return live.shown(); });

    state.PauseTiming();
    cpu += processCpuMs() - before;
    gaps.stop();
    rows = live.page()->collector()->rows().size();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["cpuMs"] = cpu / static_cast<double>(state.iterations());
  state.counters["gapMs"] = gaps.longestMs();
  state.counters["dropMs"] = dropMs;
}

// The whole plan copied into a chosen folder, once: the GUI thread's longest gap.
void collectCopy(benchmark::State& state) {
  Live live;
  bench::GapWatch gaps(5);
  for (auto _ : state) {
    state.PauseTiming();
    const testing::TempDir out;
    live.dialogs.answer = out.path();
    live.app.setPage(Page::collect);
    live.waitUntil([&] { return live.shown(); });
    const auto c = live.page()->collector();
    c->pickFolder();
    live.waitUntil([&] { return live.shown(); });
    if (!c->canCollect()) state.SkipWithError("the plan cannot run");
    gaps.start();
    state.ResumeTiming();

    c->collect();
    live.waitUntil([&] { return !c->copying(); });

    state.PauseTiming();
    gaps.stop();
    if (!std::holds_alternative<Collector::Done>(c->state())) state.SkipWithError("the copy failed");
    state.counters["files"] = static_cast<double>(c->plan()->copies);
    state.ResumeTiming();
  }
  state.counters["gapMs"] = gaps.longestMs();
}

constexpr int kLongList = 100'000;

// A controller showing kLongList offered projects, as after planning.
struct LongList {
  Background background{1};
  std::shared_ptr<Collector> c;
  std::vector<Collector::Row> rows;
  Collector::Plan plan;
  QImage screen{QSize(887, 661) * 2, QImage::Format_ARGB32_Premultiplied};

  LongList() {
    Report report(Scan::Result{.root = "/Users/ann/Jobs/Spring"});
    report.scan.reset();
    c = Collector::make(background, report, {});
    rows.reserve(kLongList);
    for (int n = 0; n < kLongList; ++n) {
      const std::string name = "Edit " + std::to_string(n) + ".prproj";
      rows.push_back({.id = "/Users/ann/Jobs/Spring/Edits/" + name,
                      .name = name,
                      .place = "Edits",
                      .files = 100,
                      .bytes = 4'820'000'000});
      plan.projects.push_back(rows.back().id);
    }
    plan.copies = 100LL * kLongList;
    plan.bytes = 4'820'000'000LL * kLongList;
    c->showForPictures(rows, plan, Collector::Ready{}, {});
  }

  // What the event loop does before the user sees the page: every posted event (the
  // list's layout among them), then the page drawn.
  void draw(QWidget& page) {
    QCoreApplication::sendPostedEvents();
    page.layout()->activate();
    screen.setDevicePixelRatio(2);
    QPainter painter(&screen);
    page.render(&painter);
  }

  std::unique_ptr<CollectView> open() {
    auto page = std::make_unique<CollectView>(c, [](const std::vector<std::string>&) {});
    page->resize(887, 661);
    page->show();
    draw(*page);
    return page;
  }
};

// Made on first use and never destroyed: widgets must not outlive the application object.
LongList& longList() {
  static LongList* made = new LongList;
  return *made;
}

double heapBytes() {
  const struct mallinfo2 now = mallinfo2();
  return static_cast<double>(now.uordblks + now.hblkhd);
}

void longListOpen(benchmark::State& state) {
  LongList& list = longList();
  double held = 0;
  for (auto _ : state) {
    const double before = heapBytes();
    auto page = list.open();
    state.PauseTiming();
    held = heapBytes() - before;
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["heldMB"] = held / 1e6;
}

void longListDraw(benchmark::State& state) {
  LongList& list = longList();
  const auto page = list.open();
  for (auto _ : state) list.draw(*page);
}

// Each opening takes seconds: one per repetition, medians of five.
void once(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(checkFolder)->Apply(once);
BENCHMARK(openCollectPage)->Apply(once);
BENCHMARK(longListOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(longListDraw)->Apply(bench::repeated);
BENCHMARK(collectCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"openCollectPage", "checkFolder", 1.5}, {"longListOpen", "longListDraw", 0}});
}
