/*
 * Drives the application's panel with clicks at fixed spots and records with checkStep whether
 * each expected result came about. panelSteps takes the run's folder through a stopped check, a
 * finished one, the report window, clearing, the recent list and the problem form. The order
 * matters: each stage starts from the state the one before left behind. The stages share the Run:
 * answerSteps keeps the finished report in run.answer, which problemSteps searches for names and
 * panelSteps opens at the end. Waits have limits, so a step that does not come about is recorded
 * and the run goes on.
 */
#include <pwd.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <algorithm>

#include "app/shell/AppDelegate.h"
#include "app/shell/SelfCheckDrop.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"
#include "app/state/Diagnostic.h"
#include "app/state/ProblemReport.h"
#include "app/state/Wording.h"
#include "app/ui/CopyTarget.h"

namespace vantrel::selfcheck {
namespace {

// Where the panel phase clicks. The problem form's Copy sits left of Send, 117 points from
// the form's right edge (45 points from it is Send, which must never be pressed here).
constexpr Spot kCross{25, 25};        // the panel's cross: stops a check, clears an answer
constexpr Spot kOpenReport{60, -63};  // the panel's "Open report"
constexpr Spot kCheckAgain{87, 80};   // the report window's "Check again"
constexpr Spot kCopyForm{117, -29};   // the problem form's "Copy"

// Bounds the rounds of pause, click and wait in clearSteps, so a panel that takes no clicks cannot
// hold up the run.
constexpr int kClearTries = 5;

bool panelDone(AppDelegate& app) { return app.checker().state().done() != nullptr; }

QWidget* reportContent(AppDelegate& app) { return app.reportWindow(); }

// The user's login name, as the problem report must never show it.
QString loginName() {
  // An account without a passwd entry falls back to the environment; should that be empty too,
  // longEnough drops the name before the report is searched.
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return QString::fromLocal8Bit(entry->pw_name);
  return qEnvironmentVariable("USER");
}

// The desktop's screen saver answers whether the screen is locked (or blanked); no
// answer counts as unlocked.
bool screenLocked() {
  QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
  if (!saver.isValid()) return false;
  // In milliseconds: a screen saver that is slow to reply holds the run for a second, not for the
  // much longer D-Bus default.
  saver.setTimeout(1000);
  const QDBusReply<bool> active = saver.call(QStringLiteral("GetActive"));
  return active.isValid() && active.value();
}

// Relies on the order of Standing, in which the standings that warn come up to and including
// locked. placeNamesComplete draws the same border, so the two must change together.
bool warns(Standing standing) { return standing <= Standing::locked; }

// Prints the answer for the reader of the log and judges nothing. Without a report the line reads
// "- | 0 linked files in 0 projects"; an empty summary gives the same dash.
void infoAboutAnswer(const SharedReport& report) {
  QString summary = QStringLiteral("-");
  if (report) {
    const QString line = summaryLine(*report);
    if (!line.isEmpty()) summary = line;
  }
  const QStringList items{QStringLiteral("    "),
                          summary,
                          QStringLiteral("|"),
                          QString::number(report ? report->total() : 0),
                          QStringLiteral("linked files in"),
                          QString::number(report ? report->projects : 0),
                          QStringLiteral("projects")};
  infoLine(items.join(' '));
}

// The night rule of the other folders' search, asked for the hours of today.
bool nightRuleHolds() {
  // Asks at half past the hour, on today's date, for a night with the bounds 20 and 6.
  const auto inNight = [](int hour) {
    const QDateTime at(QDate::currentDate(), QTime(hour, 30));
    return OtherFolders::inNight(dateFromUnix(static_cast<double>(at.toSecsSinceEpoch())), 20, 6);
  };
  // The samples lie on both sides of each bound: 20:30 and 5:30 are in, 19:30 and 6:30 are out.
  // 23:30 and 5:30 together show that the night runs across midnight.
  const bool in = inNight(23) && inNight(20) && inNight(5);
  const bool out = !inNight(6) && !inNight(7) && !inNight(12) && !inNight(19);
  return in && out;
}

// Drops the folder twice: the first check is stopped halfway to see that it stays stopped, the
// second runs to its end and leaves the answer that answerSteps needs.
void dropSteps(Run& run, QWidget* panel, const Drop& drop) {
  AppDelegate& app = run.app;
  checkStep(QStringLiteral("the icon accepts a folder"), app.draggingEntered(drop) == Qt::CopyAction, run.failures);
  app.performDragOperation(drop);
  // Read without a wait, so the drop must have put the panel into its checking state by the time
  // performDragOperation returns.
  checkStep(QStringLiteral("the drop starts a check"), checkStarted(app), run.failures);
  pauseStep(0.6);

  snapWindow(panel, QStringLiteral("2-checking"), run.failures, run.shots);
  clickSpot(panel, run.failures, kCross);
  checkStep(QStringLiteral("Stop empties the panel"), panelEmpty(app), run.failures);
  // Gives work still under way time to deliver a late answer; without the pause the next check
  // would merely repeat the last one.
  pauseStep(5);
  checkStep(QStringLiteral("a stopped check never shows an answer"), panelEmpty(app), run.failures);

  app.performDragOperation(drop);
  checkStep(QStringLiteral("a second drop finishes"), waitUntil(180, [&app] { return panelDone(app); }), run.failures);
  pauseStep(0.6);
}

// Expects a finished check in the panel, and leaves another finished one there for clearSteps.
void answerSteps(Run& run, QWidget* panel) {
  AppDelegate& app = run.app;
  snapWindow(panel, QStringLiteral("3-answer"), run.failures, run.shots);
  const SharedReport shown = panelReport(app);
  if (shown) {
    std::int64_t copies = 0;
    for (const auto& place : shown->places) copies += place.copies;
    // Same-named files are counted against all files that were not found, whichever of the three
    // standings they have: with 2 missing, 1 oneMac and 0 driveOff, up to 3 copies pass.
    const std::int64_t missing =
        shown->files(Standing::missing) + shown->files(Standing::oneMac) + shown->files(Standing::driveOff);
    checkStep(QStringLiteral("never more same-named files than missing ones"), copies <= missing, run.failures);
  }
  infoAboutAnswer(shown);
  clickSpot(panel, run.failures, kOpenReport);
  pauseStep(0.8);

  const ReportWindow* window = app.reportWindow();
  checkStep(QStringLiteral("the report opens"), window != nullptr && window->isVisible(), run.failures);
  snapWindow(reportContent(app), QStringLiteral("4-report"), run.failures, run.shots);
  const SharedReport& inWindow = app.checker().shown();
  // With no warning place the next check passes without comparing a single name, so the log says
  // so. A null report prints nothing here and fails that check.
  if (inWindow && std::none_of(inWindow->places.begin(), inWindow->places.end(),
                               [](const Report::Place& place) { return warns(place.standing); }))
    infoLine(QStringLiteral("     nothing to warn about in this folder, so no names to list"));
  checkStep(QStringLiteral("the report names each file it warns about"),
            inWindow && placeNamesComplete(inWindow->places), run.failures);
  // Both reads must come before the click: the count is the base for the wait below, and
  // run.answer is to hold the report of the dropped folder's check, not that of the repeat.
  const std::int64_t checksBefore = app.checker().checks();
  run.answer = panelReport(app);
  clickSpot(reportContent(app), run.failures, kCheckAgain);

  // The count has to move first. Until the new check begins, the panel state may still hold the
  // old answer, and panelDone would be true at once.
  checkStep(QStringLiteral("it checks again"),
            waitUntil(2, [&app, checksBefore] { return app.checker().checks() == checksBefore + 1; }), run.failures);
  checkStep(QStringLiteral("and finishes"), waitUntil(180, [&app] { return panelDone(app); }), run.failures);
}

// Empties the panel with its cross, trying again because a single click may not take effect.
void clearSteps(Run& run, QWidget* panel) {
  AppDelegate& app = run.app;
  // Opening the report window put the panel away.
  app.showPanel();
  waitUntil(10, [panel] { return panel != nullptr && panel->window()->isVisible(); });
  for (int attempt = 1; attempt <= kClearTries; ++attempt) {
    // Once the panel is empty the remaining rounds pass without a pause or a click.
    if (panelEmpty(app)) continue;
    pauseStep(1);
    clickSpot(panel, run.failures, kCross);
    // Only a clear that needed a second click or more is worth a line in the log.
    if (waitUntil(2, [&app] { return panelEmpty(app); }) && attempt >= 2)
      infoLine(QStringLiteral("     Clear took %1 clicks").arg(attempt));
  }
  // The lock is asked about only after the clicks failed, so a panel that did empty is still
  // checked as usual. On a locked screen the step is skipped instead of failed, and the Checker is
  // stopped directly.
  if (!panelEmpty(app) && screenLocked()) {
    infoLine(QStringLiteral("SKIPPED Clear: the screen is locked, so the system hides the panel"));
    app.checker().stop();
    run.cleared = false;
  } else {
    checkStep(QStringLiteral("the panel is empty after Clear"), panelEmpty(app), run.failures);
    run.cleared = true;
  }
}

// Compares the live recent list with one read afresh by a second Checker, which lives only until
// this function returns.
void recentSteps(Run& run, QWidget* panel) {
  Checker& checker = run.app.checker();
  const auto& recent = checker.recent();
  checkStep(QStringLiteral("the folder is under Recent"),
            !recent.empty() && QString::fromStdString(recent.front()->root) == run.folder, run.failures);
  snapWindow(panel, QStringLiteral("5-recent"), run.failures, run.shots);

  // Reads the stored recent checks as the next launch would.
  Checker second(checker.background(), checker.dialogs());
  // The stored list arrives some time after construction. If it does not come in time, the list is
  // still empty and the comparison below fails.
  waitUntil(10, [&second] { return second.recentRead(); });
  // The optional keeps an empty list apart from a first report whose summary line is empty.
  const auto summaryOf = [](const Checker::Recent& list) {
    return list.empty() ? std::optional<QString>() : std::optional<QString>(summaryLine(*list.front()));
  };
  const bool back = !second.recent().empty() && QString::fromStdString(second.recent().front()->root) == run.folder &&
                    summaryOf(second.recent()) == summaryOf(checker.recent());
  checkStep(QStringLiteral("past checks come back after quitting"), back, run.failures);
}

// Copies the problem report through its form and searches the text for names that must not be in
// it.
void problemSteps(Run& run, QWidget* panel) {
  Checker& checker = run.app.checker();
  checker.setReporting(true);
  pauseStep(0.5);
  snapWindow(panel, QStringLiteral("6-problem"), run.failures, run.shots);
  clickSpot(panel, run.failures, kCopyForm);
  pauseStep(0.3);

  // With nothing copied the text is empty, and the check of its beginning fails.
  const QString text = CopyTarget::held().value_or(QString());
  checkStep(QStringLiteral("the problem report copies"), text.startsWith(QStringLiteral("Vantrel")), run.failures);
  QSet<QString> names;
  if (run.answer && run.answer->scan) {
    for (const auto& name : linkNames(run.answer->scan->links)) names.insert(QString::fromStdString(name));
  }
  names.insert(QFileInfo(run.folder).fileName());
  names.insert(loginName());
  // Erasing returns the next valid position, so the loop steps forward by hand only past names it
  // keeps.
  for (auto name = names.begin(); name != names.end();) name = longEnough(*name) ? std::next(name) : names.erase(name);
  // mentionsAny is false for an empty set, so the set must hold something or the check would pass
  // without searching.
  checkStep(QStringLiteral("without any of %1 file, folder and user names").arg(names.size()),
            !names.isEmpty() && !mentionsAny(names, text), run.failures);
  const auto facts = DiagnosticFacts::thisMachine(ProblemReport::info(ProblemReport::kVersion).value_or("?"));
  // The counterpart: with names allowed the folder's full path must appear, which shows that the
  // search above had something to find.
  const QString named = QString::fromStdString(diagnostic(run.answer.get(), Naming::withNames, facts));
  checkStep(QStringLiteral("names are there when asked for"), named.contains(run.folder), run.failures);
  // Subtracting run.startApps leaves out programs that were already open, so only new ones count.
  checkStep(QStringLiteral("no Adobe or Maxon app was started"), (designApps() - run.startApps).isEmpty(),
            run.failures);
}

}  // namespace

// One Drop serves both drops, and the same panel pointer goes through all the stages.
void panelSteps(Run& run) {
  AppDelegate& app = run.app;
  QWidget* panel = app.panel();
  checkStep(QStringLiteral("the panel opens"), panel != nullptr && panel->isVisible(), run.failures);
  snapWindow(panel, QStringLiteral("1-open"), run.failures, run.shots);
  const Drop drop(run.folder);
  dropSteps(run, panel, drop);
  answerSteps(run, panel);
  clearSteps(run, panel);
  recentSteps(run, panel);
  problemSteps(run, panel);
  checkStep(QStringLiteral("a night from 8 PM to 6 AM holds 11 PM and 5 AM, not 7 AM or noon"), nightRuleHolds(),
            run.failures);
  if (!run.answer) finish(run);
  // Shows the report kept before "Check again", not the repeat's.
  app.openReport(run.answer);
  pauseStep(0.6);
}

}  // namespace vantrel::selfcheck
