// The self-check's third phase: the Collect page over the answer's folder, from its plan
// through a stopped run, a full run, a copy to the other drive that is stopped, a project
// saved since the plan, to a link to the folder that the checker follows.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "app/shell/AppDelegate.h"
#include "app/shell/ReportWindow.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"
#include "app/state/Wording.h"
#include "core/collect/Collect.h"

namespace vantrel::selfcheck {
namespace {

// Where the phase clicks in the report window.
constexpr Spot kCollectPage = pageListAt(170);  // the "Collect" entry of the page list
// The whole row ticks its project. The list begins 268 points from the top: the middle of
// its first row is clicked, so that a point's difference in the layout above still hits.
constexpr Spot kProjectTick{400, 291};  // the first project row
constexpr Spot kFootButton{70, -33};    // Collect, Stop or Try again in the foot

bool collectReady(const Collector& collector) { return std::holds_alternative<Collector::Ready>(collector.state()); }

// The copy and project-copy destinations of the collector's plan.
std::vector<std::string> collectTargets(const Collect& plan) {
  auto targets = copyTargets(plan.copies);
  const auto projects = projectTargets(plan.projects);
  targets.insert(targets.end(), projects.begin(), projects.end());
  return targets;
}

// Runs a copy of the plan away from the main thread, stopped as it reaches `lastName`,
// while the event loop keeps turning; the answer of collectStopping.
bool collectStoppedRun(const Collect& plan, const std::string& lastName) {
  auto answer =
      std::async(std::launch::async, [copy = plan, lastName]() mutable { return collectStopping(copy, lastName); });
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) pauseStep(0.05);
  return answer.get();
}

// A link to the fixture folder beside it, standing in for a Finder alias: the checker
// follows a symbolic link to the folder it points to. A failure is left to the check.
std::string collectAlias(const QString& folder) {
  const std::filesystem::path target = folder.toStdString();
  const std::filesystem::path alias = target.parent_path() / "alias";
  std::error_code error;
  if (std::filesystem::is_symlink(alias, error)) std::filesystem::remove(alias, error);
  std::filesystem::create_symlink(target, alias, error);
  return alias.string();
}

// Everything after the first picture, which needs the scratch folder on the other drive:
// the ticks, a stopped run, a full run, a copy there stopped, a project saved since, and
// the link to the folder.
void collectScratchSteps(Run& run, QWidget* content, Collector& collector) {
  const Report& answer = *run.answer;
  Checker& checker = run.app.checker();
  const std::string scratch = run.scratch.toStdString();
  const auto click = [&run, content](Spot at) { clickSpot(content, run.failures, at); };

  const std::int64_t copiesBefore = collector.plan() ? collector.plan()->copies : 0;
  checkStep(
      QStringLiteral("files on this Mac, used by a project on another disk, are called out"),
      answer.files(Standing::thisMac) == 4 && summaryLine(answer) == QStringLiteral("4 linked files only on this Mac."),
      run.failures);

  click(kProjectTick);
  checkStep(QStringLiteral("unticking a project leaves its files out"),
            waitUntil(10,
                      [&collector] {
                        const auto projects = collector.plan() ? collector.plan()->projects.size() : 0;
                        return collectReady(collector) && collector.rows().size() == projects + 1;
                      }),
            run.failures);
  click(kProjectTick);
  checkStep(QStringLiteral("ticking it brings them back"),
            waitUntil(10,
                      [&collector, copiesBefore] {
                        return collectReady(collector) && collector.plan() && collector.plan()->copies == copiesBefore;
                      }),
            run.failures);

  if (const auto plan = collector.whole(); plan && !plan->projects.empty()) {
    const std::string lastName = std::filesystem::path(plan->projects.back().to).filename().string();
    checkStep(QStringLiteral("Stop during the last check stops it"), collectStoppedRun(*plan, lastName), run.failures);
    checkStep(QStringLiteral("and leaves nothing behind"), !anyExists(collectTargets(*plan)), run.failures);
  }

  click(kFootButton);
  const bool finished = waitUntil(300, [&collector] { return collectDone(collector).has_value(); });
  const auto notes = collectDone(collector);
  checkStep(QStringLiteral("Collect finishes, with nothing missing from the copies"),
            finished && notes && notes->empty(), run.failures);
  pauseStep(0.4);

  snapWindow(content, QStringLiteral("8-collected"), run.failures, run.shots);
  const auto done = collector.whole();
  checkStep(QStringLiteral("every copy is there"), done && targetsExist(*done), run.failures);

  collector.setFolder(scratch);
  waitUntil(30, [&collector] { return collectReady(collector); });

  click(kFootButton);
  checkStep(QStringLiteral("copying to the other drive starts"),
            waitUntil(60, [&collector, &scratch] { return !visibleEntries(scratch).empty() && collector.copying(); }),
            run.failures);
  pauseStep(0.15);
  snapWindow(content, QStringLiteral("9-copying"), run.failures, run.shots);

  click(kFootButton);
  const bool stopped = waitUntil(20, [&collector] { return !collector.copying(); });
  checkStep(QStringLiteral("Stop takes everything away again"), stopped && visibleEntries(scratch).empty(),
            run.failures);
  waitUntil(60, [&collector] { return collectReady(collector); });

  const QDir fixture(run.folder);
  QFile::remove(fixture.filePath(QStringLiteral("ae/Opener.aep")));
  QFile::rename(fixture.filePath(QStringLiteral(".newer")), fixture.filePath(QStringLiteral("ae/Opener.aep")));
  collector.collect();
  const bool refused = waitUntil(30, [&collector] {
    const auto* failed = std::get_if<Collector::Failed>(&collector.state());
    return failed != nullptr && failed->message.find("was saved since") != std::string::npos;
  });
  checkStep(QStringLiteral("a project saved since stops the copy"), refused && visibleEntries(scratch).empty(),
            run.failures);

  click(kFootButton);
  const bool again = waitUntil(60, [&collector] { return collectReady(collector); });
  const auto replanned = collector.whole();
  checkStep(QStringLiteral("and Try again reads the folder again"),
            again && collector.plan() && replanned && hasFillTest(replanned->copies), run.failures);

  const std::string alias = collectAlias(run.folder);
  checker.check(alias);
  const bool checked = waitUntil(60, [&checker] { return checker.state().done() != nullptr; });
  const auto report = panelReport(run.app);
  checkStep(QStringLiteral("a Finder alias checks the folder it points to"),
            checked && report && QString::fromStdString(report->root) == run.folder, run.failures);
}

}  // namespace

void collectSteps(Run& run) {
  if (!run.answer) finish(run);

  QWidget* content = run.app.reportWindow();
  clickSpot(content, run.failures, kCollectPage);

  const std::shared_ptr<Collector> collector = run.app.checker().collector(*run.answer);
  checkStep(QStringLiteral("Collect adds up the files"),
            waitUntil(180, [&collector] { return collectReady(*collector); }), run.failures);
  pauseStep(0.4);

  snapWindow(content, QStringLiteral("7-collect"), run.failures, run.shots);
  QFile file(QDir(run.folder).filePath(QStringLiteral(".vantrel-scratch")));
  if (file.open(QIODevice::ReadOnly)) {
    run.scratch = QString::fromUtf8(file.readAll());
    collectScratchSteps(run, content, *collector);
  }

  if (!run.answer) finish(run);
  run.app.openReport(run.answer);
  pauseStep(0.6);
}

}  // namespace vantrel::selfcheck
