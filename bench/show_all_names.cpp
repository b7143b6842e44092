// "Show all" and "Show fewer" under a folder of 100,000 missing files, on the report
// window's linked-files page, through the real page: a click on the button's line, the
// events it posts, and the window drawn again, as the user waits for it. The reference is
// drawing the same window without a click: what the lines in sight cost. The first
// "Show all" of the process says how much more memory the process holds once the names
// are listed, and its peak on the way (from /proc/self/status, the peak reset through
// clear_refs) and the bytes it allocates and keeps; the others say the same for presses
// after it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <fstream>
#include <optional>
#include <string>

#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/ui/LinkRows.h"
#include "app/ui/ReportView.h"
#include "bench/RatioReporter.h"
#include "core/check/Report.h"
#include "core/files/Link.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

constexpr int kProjects = 1000;
constexpr int kLinksPerProject = 100;

// 100,000 files of one folder on a drive that is gone, linked by 1,000 projects.
Scan::Result goneScan() {
  Scan::Result scan;
  scan.root = "/Users/ann/Jobs/Spring";
  for (int p = 0; p < kProjects; ++p) {
    const std::string project = scan.root + "/Edits/Edit " + std::to_string(p) + ".prproj";
    scan.projects.push_back(project);
    for (int l = 0; l < kLinksPerProject; ++l) {
      const std::string path =
          "/Volumes/Media/Spring/Shoot/clip " + std::to_string(p) + "-" + std::to_string(l) + ".mov";
      Scan::Found found{.project = project, .link = Link(path, Link::Use::media, Link::Entry::file)};
      found.standing = Standing::missing;
      scan.links.push_back(std::move(found));
    }
  }
  return scan;
}

class NoDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

// The application holding the report, and its window's content at the window's size.
struct Window {
  testing::TempDir data;
  Background background{1};
  NoDialogs dialogs;
  Checker app{background, dialogs, data.path()};
  std::optional<ReportView> view;
  QImage screen{QSize(1120, 700) * 2, QImage::Format_ARGB32_Premultiplied};

  Window() {
    app.setShown(std::make_shared<const Report>(goneScan()));
    view.emplace(app);
    view->resize(1120, 700);
    view->show();
    draw();
  }

  // What the event loop does before the user sees a change: every posted event (the
  // list's layout among them), then the window drawn at 2x, as on a dense screen.
  void draw() {
    QCoreApplication::sendPostedEvents();
    view->layout()->activate();
    screen.setDevicePixelRatio(2);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    view->render(&painter);
  }

  QListView* list() const { return view->page(Page::links)->findChild<QListView*>(QStringLiteral("linksList")); }

  // A click on the place's "Show all" or "Show fewer", where the list draws it.
  void press() {
    QListView* names = list();
    const QAbstractItemModel* model = names->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(LinkRows::nameRole).toString() != QStringLiteral("showNames")) continue;
      names->scrollTo(index);
      const QPointF at = names->visualRect(index).center();
      const QPointF global = names->viewport()->mapToGlobal(at);
      QMouseEvent down(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(names->viewport(), &down);
      QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(names->viewport(), &up);
      return;
    }
  }

  bool open() const { return !view->open().empty(); }
};

// Made on first use and never destroyed: widgets must not outlive the application object.
Window& window() {
  static Window* made = new Window;
  return *made;
}

// Resident and peak memory in bytes, from /proc/self/status.
std::pair<double, double> memory() {
  std::ifstream status("/proc/self/status");
  double rss = 0;
  double peak = 0;
  std::string key;
  while (status >> key) {
    double kib = 0;
    if (key == "VmRSS:" && status >> kib) rss = kib * 1024;
    if (key == "VmHWM:" && status >> kib) peak = kib * 1024;
  }
  return {rss, peak};
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Bytes the allocator hands out now: unlike the resident size, it grows even where freed
// memory is reused.
double heap() {
  const struct mallinfo2 now = mallinfo2();
  return static_cast<double>(now.uordblks + now.hblkhd);
}

// One press from the state `from`, with the memory it adds while listing the names.
void press(benchmark::State& state, bool from) {
  Window& shown = window();
  double held = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (shown.open() != from) {
      shown.press();
      shown.draw();
    }
    const auto before = memory().first;
    resetPeak();
    state.ResumeTiming();
    shown.press();
    shown.draw();
    state.PauseTiming();
    const auto [after, top] = memory();
    held = std::max(held, after - before);
    peak = std::max(peak, top - before);
    state.ResumeTiming();
  }
  state.counters["held_more_MB"] = held / 1e6;
  state.counters["peak_more_MB"] = peak / 1e6;
  state.counters["names_listed"] = static_cast<double>(shown.list()->model()->rowCount());
}

// The first "Show all" of the process, once: later ones reuse what the one before freed,
// so only the first tells what listing the names takes. Its time is in BM_ShowAll.
void BM_FirstShowAll(benchmark::State& state) {
  Window& shown = window();
  for (auto _ : state) {
    const auto before = memory().first;
    const double heapBefore = heap();
    resetPeak();
    shown.press();
    shown.draw();
    const auto [after, top] = memory();
    state.counters["held_more_MB"] = (after - before) / 1e6;
    state.counters["peak_more_MB"] = (top - before) / 1e6;
    state.counters["heap_more_MB"] = (heap() - heapBefore) / 1e6;
    shown.press();
    shown.draw();
  }
}

void BM_ShowAll(benchmark::State& state) { press(state, false); }
void BM_ShowFewer(benchmark::State& state) { press(state, true); }

// The reference: the same window drawn again with nothing changed.
void BM_DrawWindow(benchmark::State& state) {
  Window& shown = window();
  for (auto _ : state) shown.draw();
}

BENCHMARK(BM_FirstShowAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawWindow)->Apply(bench::repeated);
BENCHMARK(BM_ShowAll)->Apply(bench::repeated);
BENCHMARK(BM_ShowFewer)->Apply(bench::repeated);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  vantrel::bench::RatioReporter reporter(
      {{"BM_ShowAll", "BM_DrawWindow", 0}, {"BM_ShowFewer", "BM_DrawWindow", 0}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
