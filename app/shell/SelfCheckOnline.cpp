// The run's last phase: the online-only files page of the fixture folder and a download of
// its online-only project through the loopback Dropbox (scripts/selfcheck starts it).
#include "app/shell/SelfCheckOnline.h"

#include <QAbstractItemView>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"
#include "app/state/Checker.h"
#include "app/state/Fetcher.h"

namespace vantrel::selfcheck {
namespace {

// Where the phase clicks in the report window: the offsets hit their targets in this
// layout as given.
constexpr Spot kOnlineLinks = pageListAt(106);  // the page list's "Linked files"
constexpr double kOnlineRowX = 400;             // the report's row of online-only files (at rowY)
constexpr Spot kOnlineDownload{70, -33};        // the page's "Download and check"

QWidget* onlineContent(Run& run) { return run.app.reportWindow(); }

bool onlineSizesKnown(const std::vector<Online::Item>& items) {
  for (const auto& item : items) {
    if (!item.bytes || *item.bytes <= 0) return false;
  }
  return true;
}

// The list of the "Linked files" page in sight, to its end: the row of online-only files
// comes after every place of a report, below the window's edge when the report is long.
void onlineListToEnd(QWidget* content) {
  if (content == nullptr) return;
  for (auto* list : content->findChildren<QAbstractItemView*>(QStringLiteral("linksList"))) {
    if (list->isVisible()) list->scrollToBottom();
  }
}

bool onlineReady(const Fetcher& fetcher) { return std::holds_alternative<Fetcher::Ready>(fetcher.state()); }

}  // namespace

std::optional<int> onlineRowY(const QByteArray& text) {
  const qsizetype sign = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
  if (text.size() == sign) return std::nullopt;
  for (qsizetype at = sign; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
  }
  bool ok = false;
  const int row = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return row;
}

void onlineSteps(Run& run) {
  // The hand-over: only with the answer and a place for the row.
  if (!run.answer) finish(run);
  QFile file(run.folder + QStringLiteral("/.vantrel-online"));
  const auto rowY = file.open(QIODevice::ReadOnly) ? onlineRowY(file.readAll()) : std::nullopt;
  if (!rowY) finish(run);
  run.app.openReport(run.answer);
  pauseStep(0.6);

  Checker& checker = run.app.checker();
  QWidget* content = onlineContent(run);
  clickSpot(content, run.failures, kOnlineLinks);
  pauseStep(0.3);
  onlineListToEnd(content);
  pauseStep(0.3);
  clickView(content, run.failures, kOnlineRowX, *rowY);
  const bool opened = waitUntil(5, [&] { return checker.page() == Page::online; });
  checkStep(QStringLiteral("the report's row opens the page"), opened, run.failures);
  if (checker.page() != Page::online) {
    // Nothing after this can pass without the page: the run stops at once, with this very
    // line whatever failed before, and leaves its data folder for a look.
    infoLine(QStringLiteral("1 FAILED"));
    std::fflush(nullptr);
    std::_Exit(1);
  }

  const std::shared_ptr<Fetcher> fetcher = checker.fetcher(*run.answer);
  const std::vector<std::string> onlineProjects =
      run.answer->scan ? run.answer->scan->onlineOnly : std::vector<std::string>{};
  const bool listed = waitUntil(20, [&] { return onlineReady(*fetcher) && !fetcher->all().empty(); });
  const std::set<std::string> projectSet(onlineProjects.begin(), onlineProjects.end());
  checkStep(QStringLiteral("the project's size is shown, and only it is ticked"),
            listed && itemPaths(fetcher->projects()) == onlineProjects && fetcher->files().size() == 1 &&
                fetcher->on() == projectSet && onlineSizesKnown(fetcher->all()),
            run.failures);
  pauseStep(0.4);

  snapWindow(content, QStringLiteral("18-online"), run.failures, run.shots);
  clickSpot(content, run.failures, kOnlineDownload);
  const bool fetched = waitUntil(60, [&] { return fetcher->last().has_value() && !fetcher->getting(); });
  checkStep(QStringLiteral("it's read through Dropbox, and nothing else is"),
            fetched && fetcher->last()->got == 1 && fetcher->last()->failed.empty(), run.failures);
  const bool known = waitUntil(60, [&] {
    const SharedReport& shown = checker.shown();
    return shown && shown->scan && shown->scan->onlineOnly.empty() && shown->files(Report::Standing::missing) == 1;
  });
  checkStep(QStringLiteral("the report now knows its missing file"), known, run.failures);
  checkStep(QStringLiteral("and it's still online only"), !onlineProjects.empty() && allOnlineOnly(onlineProjects),
            run.failures);
  pauseStep(0.6);

  snapWindow(content, QStringLiteral("19-online-done"), run.failures, run.shots);
  clickSpot(content, run.failures, kOnlineLinks);
  pauseStep(0.4);
  snapWindow(content, QStringLiteral("20-online-report"), run.failures, run.shots);
}

}  // namespace vantrel::selfcheck
