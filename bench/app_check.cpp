// A check of a large folder as the user waits for it in the application: 4,000 Premiere
// projects with 100 links each, checked through the real Checker from the click until the
// panel shows the result, with four large reports already in the recent list (read from
// recent.json at the start). The reference is the core's own check of the same folder in
// the same run: the scan and the report built from it.
//
// Alongside, a timer on the GUI thread ticks every 10 ms: "gapMs" is the longest time
// between two ticks during the check, so the GUI thread is seen never to wait on the
// check, the report or the stores. Memory, in MiB over what the process held before:
// "peakMiB" is the core check's highest resident size, "holdMiB" what the application
// holds once a check is shown (with nothing else recent, and with the four), and "liveMiB"
// the heap in use then, which tells what is held from what the allocator keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/state/RecentStore.h"
#include "app/ui/PanelView.h"
#include "bench/GapWatch.h"
#include "bench/RatioReporter.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

constexpr int kProjects = 4000;

struct Made {
  std::unique_ptr<testing::CheckFolder> folder;
  std::string root;  // Job/Projects
  std::size_t links = 0;
  testing::TempDir full;  // a data folder whose recent.json holds four reports of this size
};

const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    out->folder = testing::CheckFolder::make({.projects = kProjects});
    out->root = out->folder->root + "/Projects";
    const auto scan = std::make_shared<const Scan::Result>(Scan(out->root).run());
    out->links = scan->links.size();
    // The same scan under four other roots: one report per root in the list.
    std::vector<Report> four;
    for (int n = 1; n <= 4; ++n) {
      Scan::Result other = *scan;
      other.root = out->folder->root + "/Earlier " + std::to_string(n);
      four.emplace_back(std::move(other));
    }
    RecentStore::write(out->full / "recent.json", four, stores::Found::nothing);
    return out;
  }();
  return *once;
}

// The process's resident size, and its highest since the last reset, in MiB.
double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  }
  return 0;
}
double residentMiB() {
  malloc_trim(0);
  return statusMiB("VmRSS:");
}
double liveMiB() {
  const auto info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1048576.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class NoDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};


void waitUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QCoreApplication::sendPostedEvents();
}

// The application over a data folder, with the panel shown, once recent.json is read.
struct Live {
  explicit Live(const std::string& data) : app(background, dialogs, data) {
    panel.show();
    waitUntil([&] { return app.recentRead(); });
    background.waitForDone();
  }
  Background background;
  NoDialogs dialogs;
  Checker app;
  PanelView panel{&app};
};

void coreCheck(benchmark::State& state) {
  const Made& m = made();
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = residentMiB();
    resetPeak();
    state.ResumeTiming();
    auto report = std::make_unique<const Report>(Scan(m.root).run());
    state.PauseTiming();
    peak = std::max(peak, statusMiB("VmHWM:") - before);
    if (report->scan->links.size() != m.links) state.SkipWithError("the check went wrong");
    report.reset();
    state.ResumeTiming();
  }
  state.counters["peakMiB"] = peak;
}

// One check from the click until the panel shows its result.
void checkIn(benchmark::State& state, const std::string& data) {
  const Made& m = made();
  const double before = residentMiB();
  const double liveBefore = liveMiB();
  Live live(data);
  bench::GapWatch gaps(10);
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The stores written after the last check are not part of this one.
    live.background.waitForDone();
    live.app.stop();
    QCoreApplication::processEvents();
    gaps.start();
    state.ResumeTiming();

    live.app.check(m.root);
    waitUntil([&] { return live.panel.findChild<QWidget*>(QStringLiteral("done")) != nullptr; });

    state.PauseTiming();
    gaps.stop();
    longest = std::max(longest, gaps.longestMs());
    if (live.app.state().done()->scan->links.size() != m.links) state.SkipWithError("the check went wrong");
    state.ResumeTiming();
  }
  live.background.waitForDone();
  QCoreApplication::processEvents();
  state.counters["gapMs"] = longest;
  state.counters["holdMiB"] = residentMiB() - before;
  state.counters["liveMiB"] = liveMiB() - liveBefore;
  state.counters["recent"] = static_cast<double>(live.app.recent().size());
}

void appCheck(benchmark::State& state) { checkIn(state, made().full.path()); }

void appCheckAlone(benchmark::State& state) {
  const testing::TempDir empty;
  checkIn(state, empty.path());
}

// Each check takes seconds: one per repetition, medians of three.
void once(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(coreCheck)->Apply(once);
BENCHMARK(appCheck)->Apply(once);
BENCHMARK(appCheckAlone)->Apply(once);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return vantrel::bench::runWithRatios(argc, argv, {{"appCheck", "coreCheck", 1.2}});
}
