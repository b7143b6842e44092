#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "app/state/PanelState.h"

class QWidget;

namespace vantrel {
class AppDelegate;
class Cleaner;
}  // namespace vantrel

namespace vantrel::selfcheck {

// The state of one self-check run ("--test <folder> <shots>"), kept from its start to its
// end. GUI thread only, like every function below: the steps drive the application's own
// objects, and the waits turn the event loop so that its work goes on meanwhile.
struct Run {
  AppDelegate& app;
  QString folder;  // the fixture folder, absolute, as given
  QString shots;   // the pictures' folder; never created by the run
  int failures = 0;
  bool cleared = false;
  SharedReport answer{};  // the panel's report of `folder` (null: missing)
  QSet<QString> startApps{};
  // Carried between phases:
  QString scratch{};                   // content of ".vantrel-scratch" when read
  QString relinkFrom{}, relinkTo{};    // the two lines of ".vantrel-relink"
  bool relinked = false;               // the relink phase ran its relink steps
  int writesBefore = 0;                // the projects the relink plan wrote once the move was in
  bool oldCounted = false;             // the count of old projects came to writesBefore after the relink
  std::shared_ptr<Cleaner> cleaner{};  // the folder's Clean Up controller, kept by the Checker too
};

// Prints "pass " or "FAIL " and the text; a failure adds 1 to `failures`.
void checkStep(const QString& text, bool ok, int& failures);
// Prints an information line exactly as given (they begin with spaces).
void infoLine(const QString& text);
// Waits that long while the event loop keeps turning.
void pauseStep(double seconds);
// Evaluates `condition` up to timeout × 20 times, 0.05 s apart, while the event loop turns;
// true as soon as it holds, false when the time is up (a timeout below 0.05 s: false at once).
bool waitUntil(double timeout, const std::function<bool()>& condition);
// Writes the picture of the view's window at twice its size to "<shots>/<name>.png".
void snapWindow(QWidget* view, const QString& name, int& failures, const QString& shots);
// Clicks x points left of the view's right edge and y points below its top (a negative y:
// -y points above its bottom), through the window as a real click arrives.
void clickView(QWidget* view, int& failures, double x, double y);
// A place to click as the steps give it: x points left of the right edge, or with
// `fromLeft` right of the left edge; y as for clickView.
struct Spot {
  double x;
  double y;
  bool fromLeft = false;
};
// An entry of the report window's page list, 100 points from the window's left edge.
constexpr Spot pageListAt(double y) { return {100, y, true}; }
void clickSpot(QWidget* view, int& failures, Spot spot);
// The end: removes the run's data folder, prints the last line and ends the process.
[[noreturn]] void finish(Run& run);
// The same end without the last line (a run refused before its first step).
[[noreturn]] void finishQuietly(Run& run);

// The phases, in the order the run calls them.
void panelSteps(Run& run);
void moveSteps(Run& run);
void collectSteps(Run& run);
// Relink, clean up and online in the order their control files hand over.
void laterSteps(Run& run);
void relinkSteps(Run& run);
void cleanUpSteps(Run& run);
void onlineSteps(Run& run);

}  // namespace vantrel::selfcheck
