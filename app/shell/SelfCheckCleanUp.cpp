// The self-check's clean-up steps: the panel, the Clean Up page and its controller over
// the projects that the relink steps just gave copies, from the refusal before other
// folders are searched to putting every old project away and back.
#include <QWidget>
#include <string>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/PanelWindow.h"
#include "app/shell/ReportWindow.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRelink.h"
#include "app/shell/SelfCheckRun.h"
#include "app/state/Checker.h"
#include "app/state/Cleaner.h"
#include "app/state/Relinker.h"
#include "app/ui/PanelView.h"
#include "core/check/Others.h"
#include "core/platform/PathParts.h"

namespace vantrel::selfcheck {
namespace {

// Where the clicks land in the report window.
constexpr Spot kCleanEntry = pageListAt(234);  // the page list's "Clean Up"
constexpr Spot kCleanButton{70, -33};          // "Other folders" or "Put away"
constexpr Spot kFirstTick{400, 292};           // the middle of the first old project's row: its tick
constexpr Spot kPutAllBack{90, -33};           // "Put all back"

std::size_t cleanReadyCount(const Cleaner& cleaner) { return cleaner.plan() ? cleaner.plan()->ready().size() : 0; }

}  // namespace

void cleanUpSteps(Run& run) {
  // Without the relink steps there are no old projects to put away.
  if (!run.answer || !run.relinked) return;
  const Report& answer = *run.answer;
  Checker& checker = run.app.checker();
  const auto writesBefore = static_cast<std::size_t>(run.writesBefore);
  QWidget* content = run.app.reportWindow();

  // 1. The panel, with the report's count of old projects.
  checkStep(QStringLiteral("the panel offers Clean Up"), run.oldCounted, run.failures);
  checker.setReporting(false);
  run.app.showPanel();
  pauseStep(0.6);

  // 2.
  snapWindow(run.app.panel() != nullptr ? run.app.panel()->view() : nullptr, QStringLiteral("14-panel"), run.failures,
             run.shots);
  run.app.openReport(checker.shown() ? checker.shown() : run.answer);
  pauseStep(0.4);

  // 3. Nothing may go while the other folders are not searched.
  const std::shared_ptr<Cleaner> cleaner = run.cleaner ? run.cleaner : checker.cleaner(answer);
  clickSpot(content, run.failures, kCleanEntry);
  const bool refused = waitUntil(30, [&] { return cleaner->ready() && cleaner->problem().has_value(); });
  checkStep(QStringLiteral("nothing is put away before other folders are searched"), refused && !cleaner->plan(),
            run.failures);
  pauseStep(0.3);

  // 4.
  snapWindow(content, QStringLiteral("14-clean-first"), run.failures, run.shots);
  clickSpot(content, run.failures, kCleanButton);
  checkStep(QStringLiteral("its button leads to Other folders"),
            waitUntil(5, [&] { return checker.page() == Page::others; }), run.failures);

  // 5. and 6. The folder that holds the fixture folder, searched by hand.
  OtherFolders& folders = checker.folders();
  const std::string holder = PathParts::of(run.folder.toStdString()).folder;
  folders.edit([holder](Others& index) { index.add(holder); });
  waitUntil(10, [&] { return folders.rows().size() == 1; });
  folders.search(OtherFolders::Kind::byHand);
  waitUntil(60, [&] { return othersSearched(folders); });

  // 7.
  clickSpot(content, run.failures, kCleanEntry);
  checkStep(
      QStringLiteral("then every old project can go"),
      waitUntil(60, [&] { return cleaner->ready() && cleaner->plan() && cleanReadyCount(*cleaner) == writesBefore; }),
      run.failures);
  pauseStep(0.3);

  // 8. An archive inside the checked folder is refused, and the place stays beside.
  snapWindow(content, QStringLiteral("15-clean"), run.failures, run.shots);
  cleaner->setFolder(joinPath(run.folder.toStdString(), "ae"));
  pauseStep(0.3);
  checkStep(QStringLiteral("an archive inside the folder is refused"),
            cleaner->note().has_value() && cleaner->options().place == CleanUp::Place::beside(), run.failures);
  snapWindow(content, QStringLiteral("15-clean-inside"), run.failures, run.shots);
  cleaner->checkCopies();
  pauseStep(0.3);

  // 9. The first old project's tick off, then on again.
  clickSpot(content, run.failures, kFirstTick);
  checkStep(QStringLiteral("one can be kept"),
            waitUntil(10, [&] { return cleaner->plan() && cleanReadyCount(*cleaner) + 1 == writesBefore; }),
            run.failures);
  clickSpot(content, run.failures, kFirstTick);
  waitUntil(10, [&] { return cleaner->plan() && cleanReadyCount(*cleaner) == writesBefore; });

  // 10. Put away.
  const std::vector<std::string> oldPaths =
      cleaner->plan() ? awaySources(cleaner->plan()->items) : std::vector<std::string>{};
  clickSpot(content, run.failures, kCleanButton);
  const bool away = waitUntil(
      60, [&] { return cleaner->ready() && cleaner->last() && cleaner->last()->done.away.size() == writesBefore; });

  // 11.
  checkStep(QStringLiteral("they're all put away"), away && !anyExists(oldPaths), run.failures);
  checkStep(QStringLiteral("the sidebar's count is new"),
            waitUntil(10, [&] { return oldCountGone(run.app, answer.root); }), run.failures);
  pauseStep(0.4);

  // 12. The renewed report, then everything back.
  snapWindow(content, QStringLiteral("16-clean-done"), run.failures, run.shots);
  const SharedReport& shown = checker.shown();
  checkStep(QStringLiteral("the report still counts no missing files"),
            shown && shown->files(Standing::missing) + shown->files(Standing::oneMac) == 0, run.failures);
  clickSpot(content, run.failures, kPutAllBack);
  const bool back = waitUntil(
      60, [&] { return cleaner->ready() && cleaner->last() && cleaner->last()->back && cleaner->away().empty(); });

  // 13.
  checkStep(QStringLiteral("and put back"), back && allExist(oldPaths), run.failures);
  pauseStep(0.4);

  // 14. A new Relink controller for the folder, as the next opening would make it, reads
  // the move back from "moved folders.json" and waits for a yes. Ours reads the store off
  // the main thread in its first look, so that look is awaited first.
  snapWindow(content, QStringLiteral("17-clean-back"), run.failures, run.shots);
  const auto next = Relinker::make(checker.background(), answer, ignoreRenewal,
                                   Relinker::Services{.dialogs = nullptr,
                                                      .defaults = checker.defaults,
                                                      .awake = checker.awake,
                                                      .clock = checker.clock,
                                                      .data = checker.data()});
  waitUntil(10, [&] { return !next->looking(); });
  const Relink::Rule rule{run.relinkFrom.toStdString(), run.relinkTo.toStdString()};
  checkStep(QStringLiteral("the move is remembered for the next folder, and waits for a yes"),
            next->options().rules == std::vector<Relink::Rule>{rule} && next->options().kept.size() == 1, run.failures);
  next->cancel();
}

}  // namespace vantrel::selfcheck
