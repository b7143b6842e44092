// A search of other folders from the Other folders page, as the user follows it: one
// listed folder of 1,000 gzip-compressed Premiere projects with 100 links each. The
// reference is the check of the same folder, in the same run.
//
// firstSearch: "Search now" over an index that lists the folder but has read nothing, until
// the page shows the search ended: every project is read, merged into others.json every
// 200 projects, and the page follows the progress.
// searchAgain: the same over an index already up to date (the nightly case: nothing is
// opened again).
// "guiMs" is the longest the GUI thread was kept from answering the user during a search:
// the longest event it handled (the page's redraws included) or the longest gap between two
// ticks of a 5 ms timer; it must stay under 50 ms. "peakMiB": the process's peak resident
// memory after the benchmark.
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
  std::unique_ptr<testing::CheckFolder> folder;
  std::size_t links = 0;
};

const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    out->folder = testing::CheckFolder::make({.projects = 1000, .links = 100});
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
    Others::change(store, [&](Others& index) { index.add(m.folder->root); });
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
    if (o.projectCount() != static_cast<std::int64_t>(m.folder->projects.size())) {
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
