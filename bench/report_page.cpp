// The report window's linked-files page for a large folder: 2,000 projects linking
// 100,000 files, most inside the folder, a tenth missing from a drive, some in stock
// folders elsewhere, spread over one footage folder per project. Measures building the
// page (widgets and layout, as the window does when a report is shown), pressing
// "Show all" and "Show fewer", switching to another page and
// back, and, as the reference, building the report from the scan,
// which the user waits for before any page.
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QListView>
#include <QApplication>
#include <QLayout>
#include <memory>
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

constexpr int kProjects = 2000;
constexpr int kLinksPerProject = 50;

Scan::Result bigScan() {
  Scan::Result scan;
  scan.root = "/Users/ann/Jobs/Spring";
  for (int p = 0; p < kProjects; ++p) {
    const std::string project = scan.root + "/Edits/Edit " + std::to_string(p) + ".prproj";
    scan.projects.push_back(project);
    for (int l = 0; l < kLinksPerProject; ++l) {
      const std::string file = "clip " + std::to_string(p) + "-" + std::to_string(l) + ".mov";
      Scan::Found found{.project = project, .link = Link("", Link::Use::media, Link::Entry::file)};
      if (l % 10 == 0) {
        found.link = Link("/Volumes/Media/Spring/Shoot " + std::to_string(p % 40) + "/" + file, Link::Use::media,
                          Link::Entry::file);
        found.standing = Standing::missing;
      } else if (l % 10 == 1) {
        const std::string path = "/Volumes/Stock/Library " + std::to_string(p % 25) + "/" + file;
        found.link = Link(path, Link::Use::media, Link::Entry::file);
        found.standing = Standing::elsewhere;
        found.actual = path;
      } else {
        const std::string path = scan.root + "/Footage/Day " + std::to_string(p) + "/" + file;
        found.link = Link(path, Link::Use::media, Link::Entry::file);
        found.standing = Standing::inside;
        found.actual = path;
      }
      scan.links.push_back(std::move(found));
    }
  }
  return scan;
}

const Report& bigReport() {
  static const Report report(bigScan());
  return report;
}

// What the event loop does before the window is drawn: the layout, and every queued
// event (including deferred deletes of a replaced page).
void layOut(QWidget& view) {
  view.resize(1120, 700);
  view.layout()->activate();
  QCoreApplication::sendPostedEvents();
}

class NoDialogs : public Dialogs {
 public:
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

// The first place's "Show all" or "Show fewer", as the page's list takes a click on it.
void pressShowNames(ReportView& view) {
  auto* list = view.page(Page::links)->findChild<QListView*>(QStringLiteral("linksList"));
  const QAbstractItemModel* model = list->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (index.data(LinkRows::nameRole).toString() != QStringLiteral("showNames")) continue;
    emit list->clicked(index);
    return;
  }
}

void BM_ReportFromScan(benchmark::State& state) {
  const Scan::Result scan = bigScan();
  for (auto _ : state) {
    Report report(scan);
    benchmark::DoNotOptimize(report.places.data());
  }
}

// The application's state holding the big report as the shown one.
struct Live {
  testing::TempDir data;
  Background background{1};
  NoDialogs dialogs;
  Checker app{background, dialogs, data.path()};
  Live() { app.setShown(std::make_shared<const Report>(bigReport())); }
};

// The window's content made for the shown report, laid out, and taken down again.
void BM_BuildLinksPage(benchmark::State& state) {
  Live live;
  for (auto _ : state) {
    ReportView view(live.app);
    layOut(view);
    benchmark::DoNotOptimize(view.page(Page::links));
  }
  state.counters["places"] = static_cast<double>(live.app.shown()->places.size());
}

// "Show all" under the first place and "Show fewer" again.
void BM_ShowAllAndBack(benchmark::State& state) {
  Live live;
  ReportView view(live.app);
  layOut(view);
  for (auto _ : state) {
    for (int press = 0; press < 2; ++press) {
      pressShowNames(view);
      layOut(view);
    }
  }
}

void BM_PageSwitchAndBack(benchmark::State& state) {
  Live live;
  ReportView view(live.app);
  layOut(view);
  for (auto _ : state) {
    live.app.setPage(Page::history);
    layOut(view);
    live.app.setPage(Page::links);
    layOut(view);
  }
}

BENCHMARK(BM_ReportFromScan)->Apply(bench::repeated);
BENCHMARK(BM_BuildLinksPage)->Apply(bench::repeated);
BENCHMARK(BM_ShowAllAndBack)->Apply(bench::repeated);
BENCHMARK(BM_PageSwitchAndBack)->Apply(bench::repeated);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  vantrel::bench::RatioReporter reporter({{"BM_BuildLinksPage", "BM_ReportFromScan", 0},
                                          {"BM_ShowAllAndBack", "BM_ReportFromScan", 0},
                                          {"BM_PageSwitchAndBack", "BM_ReportFromScan", 0}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
