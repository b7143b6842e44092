// The self-check's relink steps: the Relink page of the report window over the fixture
// folder, from the first look to the relinked copies, their records and the new report.
#include "app/shell/SelfCheckRelink.h"

#include <QFile>
#include <QStringList>
#include <QWidget>

#include "app/shell/AppDelegate.h"
#include "app/shell/ReportWindow.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"
#include "app/state/Checker.h"
#include "app/state/HistoryStore.h"
#include "app/state/Relinker.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

namespace vantrel::selfcheck {
namespace {

// Where the clicks land in the report window.
constexpr Spot kRelinkEntry = pageListAt(202);  // the page list's "Relink"
constexpr Spot kMoveTick{400, 278};             // the tick of the move the rule makes
constexpr Spot kRelinkButton{70, -33};          // the bottom bar's "Relink"
constexpr Spot kLinksEntry = pageListAt(106);   // the page list's "Linked files"

// The report window's content, taken afresh: none before the window exists.
QWidget* relinkContent(Run& run) { return run.app.reportWindow(); }

std::size_t relinkWritesOf(const Relinker& relinker) { return relinker.plan() ? relinker.writes().size() : 0; }

}  // namespace

std::optional<std::pair<QString, QString>> relinkMove(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (parts.size() != 2) return std::nullopt;
  return std::make_pair(parts[0], parts[1]);
}

QString relinkCountsLine(const Relink* plan, std::size_t writes) {
  const auto count = [plan](auto value) { return plan != nullptr ? QString::number(value) : QStringLiteral("-1"); };
  return QStringList{QStringLiteral("    "),       count(plan != nullptr ? plan->files : 0),
                     QStringLiteral("found,"),     count(plan != nullptr ? plan->lost.size() : 0),
                     QStringLiteral("not found,"), count(writes),
                     QStringLiteral("projects")}
      .join(QLatin1Char(' '));
}

void relinkSteps(Run& run) {
  if (!run.answer) return;
  const Report& answer = *run.answer;
  Checker& checker = run.app.checker();

  // The Relink controller reads the folder again only when the scan it is made from is old,
  // and only that reading sees the later save the collect phase put in place of
  // "ae/Opener.aep". This run gets here sooner than that, so it waits until the answer is.
  if (const double age = checker.clock() - answer.checked; age <= Relinker::kRescanAfter) {
    infoLine(QStringLiteral("     waiting %1 s for the answer's scan to be old enough to read again")
                 .arg(static_cast<int>(Relinker::kRescanAfter - age) + 1));
    pauseStep(Relinker::kRescanAfter - age + 1);
  }

  // 1. The Relink page opens.
  QWidget* content = relinkContent(run);
  clickSpot(content, run.failures, kRelinkEntry);

  // 2. Its controller looks for the lost files.
  const std::shared_ptr<Relinker> relinker = checker.relinker(answer);
  checkStep(QStringLiteral("Relink looks for the lost files"), waitUntil(180, [&] { return relinkReady(*relinker); }),
            run.failures);
  pauseStep(0.4);

  // 3.
  snapWindow(content, QStringLiteral("10-relink"), run.failures, run.shots);
  infoLine(relinkCountsLine(relinker->plan().get(), relinker->writes().size()));

  // 4. The move that the fixture names; without one the rest of these steps is left out.
  QFile file(run.folder + QStringLiteral("/.vantrel-relink"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const auto move = relinkMove(QString::fromUtf8(file.readAll()));
  if (!move) return;
  run.relinkFrom = move->first;
  run.relinkTo = move->second;
  run.relinked = true;

  // 5.
  const std::size_t lostBefore = relinker->plan() ? relinker->plan()->lost.size() : 0;
  checkStep(QStringLiteral("nothing is found where the files aren't"),
            relinker->plan() && !relinker->plan()->lost.empty() && relinker->writes().empty(), run.failures);

  // 6.
  clickSpot(content, run.failures, kMoveTick);
  pauseStep(0.4);
  snapWindow(content, QStringLiteral("10-relink-open"), run.failures, run.shots);

  // 7. The folder a user would choose for the lost files.
  relinker->addRule(run.relinkFrom.toStdString(), run.relinkTo.toStdString());
  checkStep(QStringLiteral("a chosen folder finds them"),
            waitUntil(20,
                      [&] {
                        const auto& plan = relinker->plan();
                        return relinker->ready() && plan && plan->lost.empty() &&
                               static_cast<std::size_t>(plan->files) == lostBefore;
                      }),
            run.failures);
  pauseStep(0.4);

  // 8. The move's tick off...
  snapWindow(content, QStringLiteral("11-relink-found"), run.failures, run.shots);
  const std::size_t writesBefore = relinkWritesOf(*relinker);
  run.writesBefore = static_cast<int>(writesBefore);
  clickSpot(content, run.failures, kMoveTick);
  checkStep(QStringLiteral("unticking a move takes its files out"),
            waitUntil(10, [&] { return relinker->ready() && relinker->plan() && relinker->writes().empty(); }),
            run.failures);
  const bool unticked = relinker->plan() && relinker->writes().empty();

  // 9. ...and on again.
  clickSpot(content, run.failures, kMoveTick);
  checkStep(QStringLiteral("ticking it brings them back"),
            waitUntil(10,
                      [&] {
                        return unticked && relinker->ready() && writesBefore > 0 && relinker->plan() &&
                               relinker->writes().size() == writesBefore;
                      }),
            run.failures);

  // 10. A relink asked for in the same turn as a new output is refused: its plan is not made yet.
  relinker->setOutput(Relink::Output::folder());
  relinker->relink();
  checkStep(QStringLiteral("Relink waits for the choice just made"), relinkReady(*relinker) && relinker->stale(),
            run.failures);
  relinker->setOutput(Relink::Output::beside());
  waitUntil(10, [&] { return !relinker->stale(); });

  // 11.
  clickSpot(content, run.failures, kRelinkButton);
  const bool done = waitUntil(120, [&] { return relinker->done(); });
  const std::optional<Relink::Done> result = relinkDone(*relinker);
  checkStep(QStringLiteral("every project is relinked, with nothing missing"),
            done && result && result->made.size() == writesBefore && result->gaps.empty() && result->failed.empty(),
            run.failures);
  pauseStep(0.4);

  // 12.
  snapWindow(content, QStringLiteral("12-relinked"), run.failures, run.shots);
  checkStep(QStringLiteral("what was done is written down for Clean Up"),
            Relink::Record::all(joinPath(checker.data(), "relinked.json")).size() == writesBefore, run.failures);

  // 13. The relink's fresh check has replaced the report.
  const SharedReport& shown = checker.shown();
  checkStep(
      QStringLiteral("the report is new, and counts no missing files"),
      shown && shown->checked > answer.checked && shown->files(Standing::missing) + shown->files(Standing::oneMac) == 0,
      run.failures);

  // 14.
  const auto past = pastChecks(answer.root, checker.data());
  checkStep(QStringLiteral("and History says which files left the list"),
            !past.empty() && !past.front().gone.empty() && past.front().missing == 0, run.failures);

  // 15. The report again, and the Clean Up controller that the next steps drive.
  clickSpot(content, run.failures, kLinksEntry);
  pauseStep(0.4);
  snapWindow(content, QStringLiteral("13-report-after"), run.failures, run.shots);
  run.cleaner = checker.cleaner(answer);
  run.oldCounted = waitUntil(10, [&] { return oldCountIs(run.app, answer.root, writesBefore); });
}

}  // namespace vantrel::selfcheck
