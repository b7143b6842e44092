// What the GUI thread does on the Relink page when one tick changes, for a plan of 1,000
// projects with 100 links each, every link missing: 90,000 found in 100 moved folders and
// 10,000 not found in 500 folders. The re-plan itself runs in the background; what the
// user's GUI thread pays is the page drawn again from the new plan (its head, bars, the
// lines of every section and the list's model), measured here per change. It must stay
// under 50 ms. The reference is the linked-files page of the same 100,000 missing links,
// built as the report window builds it for every new report. "peakMiB": the process's peak
// resident memory after each (the made plan and report are held throughout).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QListView>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/LinksPage.h"
#include "app/ui/RelinkView.h"
#include "bench/FreshPeak.h"
#include "bench/RatioReporter.h"
#include "core/check/Report.h"
#include "core/check/Result.h"

namespace vantrel {
namespace {

constexpr int kProjects = 1000;
constexpr int kLinks = 100;
constexpr int kMoved = 100;
constexpr int kLostFolders = 500;

struct Made {
  std::shared_ptr<const Relink> plan;
  std::unique_ptr<Report> report;
};

const Made& made() {
  static const std::unique_ptr<Made> once = [] {
    auto out = std::make_unique<Made>();
    auto plan = std::make_shared<Relink>("/Jobs/Spring");
    Scan::Result scan;
    scan.root = "/Jobs/Spring";
    plan->groups.resize(kMoved);
    for (int n = 0; n < kMoved; ++n) {
      auto& group = plan->groups[static_cast<std::size_t>(n)];
      group.way = n % 10 == 0 ? Relink::Way::guess : Relink::Way::moved;
      group.from = "/Volumes/Old/Shoot " + std::to_string(n);
      group.to = "/media/ann/Archive/Shoot " + std::to_string(n);
    }
    for (int p = 0; p < kProjects; ++p) {
      const std::string project = scan.root + "/Edit " + std::to_string(p) + ".prproj";
      scan.projects.push_back(project);
      Relink::Project row{.from = project, .to = scan.root + "/Edit " + std::to_string(p) + "_relinked.prproj"};
      row.on = true;
      for (int l = 0; l < kLinks; ++l) {
        const int at = p * kLinks + l;
        const bool lost = l % 10 == 9;
        const std::string from =
            lost ? "/Volumes/Gone/Grade " + std::to_string(at % kLostFolders) + "/clip " + std::to_string(at) + ".mov"
                 : plan->groups[static_cast<std::size_t>(at % kMoved)].from + "/clip " + std::to_string(at) + ".mov";
        Relink::Fix fix{.from = from, .link = Link(from, Link::Use::media, Link::Entry::file)};
        if (lost) {
          plan->lost.push_back(fix);
        } else {
          auto& group = plan->groups[static_cast<std::size_t>(at % kMoved)];
          fix.to = group.to + "/clip " + std::to_string(at) + ".mov";
          group.files.push_back(fix);
          ++row.files;
        }
        Scan::Found found{.project = project, .link = fix.link};
        found.standing = Standing::missing;
        scan.links.push_back(std::move(found));
      }
      plan->files += row.files;
      plan->projects.push_back(std::move(row));
    }
    out->plan = std::move(plan);
    out->report = std::make_unique<Report>(std::make_shared<const Scan::Result>(std::move(scan)));
    return out;
  }();
  return *once;
}

void linksPage(benchmark::State& state) {
  const Made& m = made();
  for (auto _ : state) {
    LinksPage page(*m.report, {}, {});
    page.resize(887, 660);
    benchmark::DoNotOptimize(page.list());
  }
  state.counters["peakMiB"] = static_cast<double>(bench::maxResidentKiB()) / 1024.0;
}

void redrawAfterTick(benchmark::State& state) {
  const Made& m = made();
  relinkPage::Shown shown{.state = relinkPage::Ready{}, .plan = m.plan, .name = "Spring"};
  RelinkView view([&shown] { return shown; }, {});
  view.resize(887, 660);
  view.show();
  QCoreApplication::processEvents();
  bool on = false;
  std::size_t lines = 0;
  for (auto _ : state) {
    // The controller publishes the new plan with the changed tick; the page draws it.
    shown.ticks[m.plan->projects.front().from] = on;
    on = !on;
    view.refresh();
    state.PauseTiming();
    lines = static_cast<std::size_t>(view.list()->model()->rowCount());
    QCoreApplication::processEvents();  // the old parts go
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["peakMiB"] = static_cast<double>(bench::maxResidentKiB()) / 1024.0;
}

void repeated(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
}

BENCHMARK(linksPage)->Apply(repeated);
BENCHMARK(redrawAfterTick)->Apply(repeated);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return vantrel::bench::runWithRatios(argc, argv, {{"redrawAfterTick", "linksPage", 0}});
}
