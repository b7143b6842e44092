// The application's launch as the user waits for it: the whole process, started afresh
// each time, from its start until its first window is shown (the first Show event of a
// top-level widget, under QT_QPA_PLATFORM=offscreen, where there is no tray and the panel
// is a window). Measured with four 4,000 x 100 reports in recent.json (the scans of a
// folder of generated Premiere projects, under four roots) against the reference, the
// same launch over an empty data folder, the two taking turns in the same run.
//
// Each launch runs this program again as the application (the application's own launch
// with a watch on its events), with data, settings, cache and the single-instance socket
// in folders of its own. The child reports the moment and its peak resident memory
// through a pipe and ends there. "peakMiB" is that peak; "childCpuMs" the processor time the
// child used until then (the CPU column and the CPU ratio are this program's own waiting,
// not the application's: the real-time ratio is the one that counts).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/Launch.h"
#include "app/state/RecentStore.h"
#include "bench/FreshPeak.h"
#include "bench/RatioReporter.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

// The child writes its report to this descriptor.
constexpr int kReportFd = 3;

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// In the child: the first top-level widget shown ends the run.
class FirstShown : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      const std::string line = std::to_string(monotonicNs()) + " " + std::to_string(bench::maxResidentKiB()) + "\n";
      if (write(kReportFd, line.data(), line.size()) < 0) _exit(2);
      // Nothing after the first window is measured; the background reading dies with it.
      _exit(0);
    }
    return false;
  }
};

void watchFirstShown() { QCoreApplication::instance()->installEventFilter(new FirstShown); }

// A root with data/Vantrel/, config/, cache/, tmp/ and runtime/ for the child's environment.
struct Home {
  testing::TempDir dir;
  Home() {
    for (const char* name : {"data/Vantrel", "config", "cache", "tmp", "runtime"}) {
      std::filesystem::create_directories(dir / name);
    }
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  }
  std::string path(const char* name) const { return dir / name; }
};

const Home& emptyHome() {
  static const Home home;
  return home;
}

const Home& fullHome() {
  static const std::unique_ptr<Home> once = [] {
    auto home = std::make_unique<Home>();
    const auto folder = testing::CheckFolder::make({.projects = 4000});
    const Scan::Result scan = Scan(folder->root + "/Projects").run();
    std::vector<Report> four;
    for (int n = 1; n <= 4; ++n) {
      Scan::Result other = scan;
      other.root = folder->root + "/Earlier " + std::to_string(n);
      four.emplace_back(std::move(other));
    }
    RecentStore::write(home->path("data/Vantrel") + "/recent.json", four, stores::Found::nothing);
    return home;
  }();
  return *once;
}

struct Launched {
  double seconds = -1;
  double peakMiB = -1;
  double cpuSeconds = -1;  // the child's, user and system, all threads
};

// One launch of the application over `home`, until its first window.
Launched launchOver(const Home& home) {
  int out[2];
  if (pipe(out) != 0) return {};
  const long long start = monotonicNs();
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], kReportFd);
    if (out[0] != kReportFd) close(out[0]);
    if (out[1] != kReportFd) close(out[1]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_DATA_HOME", home.path("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path("config").c_str(), 1);
    setenv("XDG_CACHE_HOME", home.path("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path("runtime").c_str(), 1);
    // The single-instance socket lies there: no other Vantrel answers in its place.
    setenv("TMPDIR", home.path("tmp").c_str(), 1);
    execl("/proc/self/exe", "launch_window", "--as-application", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char text[64] = {};
  const ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  long long shown = 0;
  long kib = 0;
  if (got <= 0 || std::sscanf(text, "%lld %ld", &shown, &kib) != 2) return {};
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return {.seconds = static_cast<double>(shown - start) / 1e9,
          .peakMiB = static_cast<double>(kib) / 1024.0,
          .cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void launches(benchmark::State& state, const Home& home) {
  double peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    const Launched launched = launchOver(home);
    if (launched.seconds < 0) {
      state.SkipWithError("the application showed no window");
      break;
    }
    state.SetIterationTime(launched.seconds);
    peak = std::max(peak, launched.peakMiB);
    cpu += launched.cpuSeconds;
  }
  state.counters["peakMiB"] = peak;
  state.counters["childCpuMs"] =
      cpu * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void launchEmpty(benchmark::State& state) { launches(state, emptyHome()); }
void launchFour(benchmark::State& state) { launches(state, fullHome()); }

// One launch per repetition; the two take turns.
void turns(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly()->UseManualTime();
}

BENCHMARK(launchEmpty)->Apply(turns);
BENCHMARK(launchFour)->Apply(turns);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--as-application") == 0) {
    qAddPreRoutine(vantrel::watchFirstShown);
    char* alone[] = {argv[0], nullptr};
    return vantrel::launch(1, alone);
  }
  // Made before anything is timed, and each launched once so that both start warm.
  vantrel::launchOver(vantrel::emptyHome());
  vantrel::launchOver(vantrel::fullHome());
  return vantrel::bench::runWithRatios(argc, argv, {{"launchFour", "launchEmpty", 1.3}});
}
