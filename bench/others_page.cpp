// A search of other folders from the Other folders page, as the user follows it: the
// listed folder holds the 4,000 gzip-compressed Premiere projects with 100 links each, in
// 40 folders, of bench/move_check. The reference is the check of its checked folder "Job"
// (1,000 such projects), in the same run.
//
// firstSearch: "Search now" over an index that lists the folder but has read nothing, until
// the page shows the search ended: every project is read, others.json is written as the
// search goes and at its end, and the page follows the progress.
// searchAgain: the same over an index already up to date (the nightly case: nothing is
// opened again).
// "guiMs" is the longest the GUI thread was kept from answering the user during a search:
// the longest event it handled (the page's redraws included) or the longest gap between two
// ticks of a 5 ms timer; it must stay under 50 ms. "peakMiB": the process's peak resident
// memory after the benchmark.
//
// Measured on the 8-core build machine while other builds ran (load 1.9 to 5.2), 3 runs,
// medians of 3 repetitions (the benchmark makes 9), real time:
//   firstSearch   1.05 s   1.49 s   1.29 s   guiMs 5.5 / 7.2 / 6.1   peakMiB 597 / 563 / 525
//   searchAgain   1.03 s   1.45 s   1.20 s   guiMs 5.7 / 6.2 / 5.3
//   checkFolder   85 ms    86 ms    83 ms
//   ratio (first / again) 12.4 / 12.2   17.3 / 16.8   15.5 / 14.4   (CPU time: 6.2 / 5.4, 6.6 / 5.8, 5.9 / 4.9)
// Before others.json was written without a DOM and only at points spaced by the size of
// the index, the same runs side by side gave firstSearch 11.5 s, 8.9 s, 12.7 s and
// searchAgain 16.3 s, 16.8 s, 23.2 s (peakMiB up to 1,175): a search wrote the whole store
// after every 200 projects, at a cost that grew with the square of the index.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/state/Background.h"
#include "app/state/Dialogs.h"
#include "app/state/OtherFolders.h"
#include "app/ui/OthersView.h"
#include "bench/CheckAgain.h"
#include "bench/FreshPeak.h"
#include "bench/GapWatch.h"
#include "bench/OtherJobs.h"
#include "bench/RatioReporter.h"
#include "bench/TimedEvents.h"
#include "core/check/Others.h"
#include "core/check/Scan.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

// Times every event the GUI thread handles.
using TimedApplication = bench::TimedEvents<QApplication>;

TimedApplication* application() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

class NoQuestions : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

struct Made {
  std::unique_ptr<testing::CheckFolder> folder;  // Job, the checked folder
  std::string other;                             // the listed folder
  std::size_t projects = 0;
  std::size_t links = 0;
};

// The folders of bench/move_check: Job, and 40 folders of projects beside it.
const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    out->folder = testing::CheckFolder::make({});
    out->other = bench::OtherJobs::make(*out->folder);
    out->projects = bench::OtherJobs::kProjects;
    out->links = Scan(out->folder->root).run().links.size();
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
  bench::checkAgain(state, m.folder->root, m.links);
  state.counters["peakMiB"] = peakMiB();
}

// Searches from the page over `store`, fresh (listing the folder, nothing read) before
// each round when `fresh`, else as the last round left it.
void searchFromPage(benchmark::State& state, bool fresh) {
  const Made& m = made();
  const testing::TempDir data;
  const std::string store = data / "others.json";
  const auto list = [&] {
    std::filesystem::remove(store);
    Others::change(store, [&](Others& index) { index.add(m.other); });
  };
  list();
  Background background;
  NoQuestions dialogs;
  OtherFolders o(background, store, {});
  waitUntil([&] { return o.loaded(); });
  if (!fresh) {
    o.search(OtherFolders::Kind::byHand);
    waitUntil([&] { return !o.now(); });
  }
  OthersView page(o, {}, dialogs);
  page.resize(887, 661);
  page.show();
  QCoreApplication::processEvents();
  bench::GapWatch gaps(5);
  qint64 longest = 0;
  double gapMs = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      list();
      o.edit([](Others&) {});  // the page shows the fresh store
      waitUntil([&] { return o.searched() == std::nullopt && !o.rows().empty() && o.rows()[0].projects == 0; });
      state.ResumeTiming();
    }
    application()->longest = 0;
    gaps.start();
    o.search(OtherFolders::Kind::byHand);
    waitUntil([&] { return !o.now(); });
    gaps.stop();
    longest = std::max(longest, application()->longest);
    gapMs = std::max(gapMs, gaps.longestMs());
    if (o.projectCount() != static_cast<std::int64_t>(m.projects)) {
      state.SkipWithError("the search went wrong");
    }
  }
  state.counters["guiMs"] = std::max(static_cast<double>(longest) / 1e6, gapMs);
  state.counters["projects"] = static_cast<double>(o.projectCount());
  state.counters["peakMiB"] = peakMiB();
  background.waitForDone();
}

void firstSearch(benchmark::State& state) { searchFromPage(state, true); }
void searchAgain(benchmark::State& state) { searchFromPage(state, false); }

void repeatedReal(benchmark::internal::Benchmark* run) { bench::repeated(run->UseRealTime()->MeasureProcessCPUTime()); }

BENCHMARK(checkFolder)->Apply(repeatedReal);
BENCHMARK(firstSearch)->Apply(repeatedReal);
BENCHMARK(searchAgain)->Apply(repeatedReal);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  // As in scan_run: keep freed memory for the next round, as a long-running application does.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  vantrel::TimedApplication app(argc, argv);
  return vantrel::bench::runWithRatios(argc, argv,
                                       {{"firstSearch", "checkFolder", 0}, {"searchAgain", "checkFolder", 0}});
}
