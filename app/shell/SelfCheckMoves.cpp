// The self-check's second phase: the Check a move page, the other folders and what the
// report learns from them, the exports, the history and the Settings page, all driven
// through the report window that the panel phase left open on the answer.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/ReportWindow.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"
#include "app/state/Export.h"
#include "app/state/HistoryStore.h"
#include "core/check/Others.h"

namespace vantrel::selfcheck {
namespace {

// Where the phase clicks in the report window.
constexpr Spot kMovePage = pageListAt(138);      // the "Check a move" entry
constexpr Spot kOthersPage = pageListAt(310);    // the "Other folders" entry
constexpr Spot kHistoryPage = pageListAt(345);   // the "History" entry
constexpr Spot kSettingsPage = pageListAt(380);  // the "Settings" entry
constexpr Spot kCheckMove{90, -33};              // the Check a move page's "Check the move"
constexpr Spot kSearchNow{60, -33};              // the Other folders page's "Search now"

// The report window's content.
struct MoveWindow {
  QWidget* content = nullptr;

  // The content pointer is read once, here. moveSteps makes a second MoveWindow after it has
  // opened the report again, rather than keep using the first.
  explicit MoveWindow(AppDelegate& app) : content(app.reportWindow()) {}
  void click(Run& run, Spot at) const { clickSpot(content, run.failures, at); }
  void snap(Run& run, const QString& name) const { snapWindow(content, name, run.failures, run.shots); }
};

// Gives the plan's first step a new address.
void moveFirstTo(MoveCheck& mover, const std::string& to) {
  // Edits a copy and hands the whole list back through setSteps. A plan without steps is left as
  // it is.
  auto steps = mover.steps();
  if (steps.empty()) return;
  steps.front().to = to;
  mover.setSteps(std::move(steps));
}

// The checks of the exported data and spreadsheet, and the three export files beside the
// pictures.
void moveExportSteps(Run& run, const Report& answer) {
  const auto each = answer.each();
  const std::int64_t total = answer.total();

  QString sheet;
  // An export that throws leaves the sheet empty instead of ending the run. The empty text splits
  // into one piece, so `lines` becomes -1, which matches no sum of uses, and the check below
  // fails.
  try {
    sheet = QString::fromUtf8(exports::data(Export::csv, answer));
  } catch (const std::exception&) {
  }
  std::optional<QJsonObject> data;
  try {
    const QJsonDocument document = QJsonDocument::fromJson(exports::data(Export::json, answer));
    if (document.isObject()) data = document.object();
  } catch (const std::exception&) {
  }
  // Three counts have to agree: the entries of each(), the report's total and the length of the
  // exported "files" array. Without a parsed object `data` stays empty and the check fails.
  const bool filesOnce = static_cast<std::int64_t>(each.size()) == total && data && data->value("files").isArray() &&
                         data->value("files").toArray().size() == total;
  checkStep(QStringLiteral("every linked file is in the exported data once"), filesOnce, run.failures);

  // A file counts once for each project that uses it: two files used by 1 and 3 projects make 4
  // uses.
  const std::int64_t uses = std::accumulate(
      each.begin(), each.end(), std::int64_t{0},
      [](std::int64_t sum, const auto& file) { return sum + static_cast<std::int64_t>(file.projects.size()); });
  // Takes off the heading line and the empty piece after the last line break. A heading and 4
  // rows, each ended by \r\n, split into 6 pieces, which leaves 4.
  const auto lines = static_cast<std::int64_t>(sheet.split(QStringLiteral("\r\n")).size()) - 2;
  checkStep(QStringLiteral("and in the spreadsheet, once for each project that uses it"), lines == uses, run.failures);

  for (const Export format : exports::all) {
    QByteArray bytes;
    try {
      // A format that throws is passed over without a failed check, and the other formats are
      // still written.
      bytes = exports::data(format, answer);
    } catch (const std::exception&) {
      continue;
    }
    QFile file(QDir(run.shots).filePath(QStringLiteral("export.") + exports::extension(format)));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
  }
}

// The steps with the other folders: one is added, searched, breaks a rename, and is removed.
void moveOtherFolderSteps(Run& run, const MoveWindow& window, MoveCheck& mover, const std::string& firstTo) {
  Checker& checker = run.app.checker();
  OtherFolders& folders = checker.folders();
  const std::string holder = QFileInfo(run.folder).absolutePath().toStdString();

  folders.edit([holder](Others& index) { index.add(holder); });
  // Exactly one row is expected, so the list has to be empty before this. The removal at the end
  // restores that for cleanUpSteps, which adds the same folder and waits for one row too.
  checkStep(QStringLiteral("a folder is added"), waitUntil(10, [&folders] { return folders.rows().size() == 1; }),
            run.failures);
  pauseStep(0.3);

  window.click(run, kSearchNow);
  checkStep(QStringLiteral("Search now reads its projects"), waitUntil(60, [&folders] { return othersFound(folders); }),
            run.failures);
  pauseStep(0.4);

  window.snap(run, QStringLiteral("6-others"));
  checkStep(QStringLiteral("the report learns of it without a new check"),
            waitUntil(10, [&checker] { return checker.shown() && checker.shown()->inboundChecked; }), run.failures);
  // The search changed the shown report. This puts back run.answer, the report that `mover` was
  // made from.
  checker.setShown(run.answer);
  pauseStep(0.2);

  window.click(run, kMovePage);
  pauseStep(0.3);
  // firstTo is the address from before any edit, so this gives "X renamed" and not "X moved
  // renamed".
  moveFirstTo(mover, firstTo + " renamed");
  pauseStep(0.2);

  window.click(run, kCheckMove);
  // Having a result isn't enough to end the wait: this mover's first check ended with an empty
  // second part, so the wait asks for one that is filled.
  const bool checked = waitUntil(60, [&mover] {
    const auto done = moveDone(mover);
    return done && done->second.has_value();
  });
  const auto lost = moveLost(mover);
  checkStep(QStringLiteral("a move that breaks another folder's project says so"),
            checked && lost && lost->links.size() == 4 && allInOther(lost->links), run.failures);
  pauseStep(0.4);

  window.snap(run, QStringLiteral("6-move-breaks"));
  // The id is copied before the edit, because the edit takes away the row it comes from.
  const std::string first = folders.rows().empty() ? std::string() : folders.rows().front().id;
  folders.edit([first](Others& index) { index.remove(first); });
  // Both effects are awaited: the row goes, and the shown report no longer counts other folders as
  // checked.
  checkStep(QStringLiteral("and forgets a removed folder"),
            waitUntil(10,
                      [&folders, &checker] {
                        return folders.rows().empty() && checker.shown() && !checker.shown()->inboundChecked;
                      }),
            run.failures);
}

}  // namespace

void moveSteps(Run& run) {
  // The steps below dereference run.answer, so they rely on finish ending the process rather than
  // returning.
  if (!run.answer) finish(run);
  Checker& checker = run.app.checker();

  {
    const MoveWindow window(run.app);
    window.click(run, kMovePage);
    pauseStep(0.5);

    window.snap(run, QStringLiteral("6-move"));
    const std::shared_ptr<MoveCheck> mover = checker.mover(*run.answer);
    const std::string firstTo = mover->steps().empty() ? std::string() : mover->steps().front().to;
    // No step has been edited yet, so each still leads to where it started, and the plan has to
    // report a problem.
    checkStep(QStringLiteral("a move to the same place can't be checked"), mover->moves().problem().has_value(),
              run.failures);
    moveFirstTo(*mover, firstTo + " moved");
    pauseStep(0.2);

    window.click(run, kCheckMove);
    checkStep(QStringLiteral("a move is checked"), waitUntil(180, [&mover] { return moveDone(*mover).has_value(); }),
              run.failures);
    pauseStep(0.4);

    window.snap(run, QStringLiteral("6-move-checked"));
    const auto done = moveDone(*mover);
    checkStep(QStringLiteral("it says other folders aren't searched"), done && !done->second, run.failures);
    // -1 stands for no result. The number is only printed; no check depends on it.
    const long long breaking = done ? static_cast<long long>(done->first.links.size()) : -1;
    infoLine(QStringLiteral("     %1 links would break").arg(breaking));
    checker.setShown(run.answer);
    pauseStep(0.2);
    window.click(run, kOthersPage);
    pauseStep(0.5);

    window.snap(run, QStringLiteral("6-others-empty"));
    // Without this control file the steps with another folder are left out, and no failure is
    // counted for them.
    if (QFileInfo::exists(QDir(run.folder).filePath(QStringLiteral(".vantrel-scratch")))) {
      moveOtherFolderSteps(run, window, *mover, firstTo);
    }
  }

  if (!run.answer) finish(run);
  moveExportSteps(run, *run.answer);
  run.app.openReport(run.answer);
  pauseStep(0.6);

  const MoveWindow window(run.app);
  const auto past = pastChecks(run.answer->root, checker.data());
  // The size is tested first, so front() is never called on an empty list. The front entry is
  // taken as the latest check: its missing count must equal the answer's, with nothing new or gone
  // since the one before.
  checkStep(QStringLiteral("each check is kept, and the second says nothing changed"),
            past.size() >= 2 && past.front().missing == run.answer->files(Standing::missing) &&
                past.front().new_.empty() && past.front().gone.empty(),
            run.failures);
  window.click(run, kHistoryPage);
  pauseStep(0.5);

  checkStep(QStringLiteral("History opens"), checker.page() == Page::history, run.failures);
  window.snap(run, QStringLiteral("6-history"));
  window.click(run, kSettingsPage);
  pauseStep(0.5);

  checkStep(QStringLiteral("Settings opens"), checker.page() == Page::settings, run.failures);
  window.snap(run, QStringLiteral("6-settings"));

  if (!run.answer) finish(run);
  // Leaves the report window open on the answer, since collectSteps begins by clicking in its page
  // list.
  run.app.openReport(run.answer);
  pauseStep(0.6);
}

}  // namespace vantrel::selfcheck
