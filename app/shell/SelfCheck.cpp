#include "app/shell/SelfCheck.h"

#include <QDir>
#include <QFileInfo>

#include "app/shell/SelfCheckRun.h"

namespace vantrel {

using namespace selfcheck;

void selfCheck(AppDelegate& app, const QString& folder, const QString& shots) {
  Run run{.app = app,
          .folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()),
          .shots = QDir::cleanPath(QFileInfo(shots).absoluteFilePath())};
  // Launching finishes and the panel comes up before the first step.
  pauseStep(1.5);
  panelSteps(run);
  moveSteps(run);
  collectSteps(run);
  laterSteps(run);
  finish(run);
}

}  // namespace vantrel
