#include "app/shell/SelfCheck.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <cstdio>

#include "app/shell/SelfCheckEnd.h"
#include "app/shell/SelfCheckProbes.h"
#include "app/shell/SelfCheckRun.h"

namespace vantrel {
namespace {

// Every window draws as the active one for the whole run: the pictures then show what a
// user sees of the window in front, whichever window has the focus.
void answerActive() {
  QPalette palette = QApplication::palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto which = static_cast<QPalette::ColorRole>(role);
    palette.setBrush(QPalette::Inactive, which, palette.brush(QPalette::Active, which));
  }
  QApplication::setPalette(palette);
}

}  // namespace

void selfCheck(AppDelegate& app, const QString& folder, const QString& shots) {
  namespace sc = selfcheck;
  sc::Run run{.app = app,
              .folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()),
              .shots = QDir::cleanPath(QFileInfo(shots).absoluteFilePath())};
  if (const auto refusal = sc::refusalOf(run.folder)) {
    const QByteArray line = refusal->toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    run.failures = 1;
    sc::finishQuietly(run);
  }
  answerActive();
  const QStringList running = sc::bundleIDs(sc::runningApps());
  run.startApps = QSet<QString>(running.begin(), running.end());
  // Launching finishes and the panel comes up before the first step.
  sc::pauseStep(1.5);
  sc::panelSteps(run);
  sc::moveSteps(run);
  sc::collectSteps(run);
  sc::laterSteps(run);
  sc::finish(run);
}

}  // namespace vantrel
