#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/state/PanelState.h"
#include "core/check/Report.h"

class QLabel;
class QMenu;

namespace vantrel {

class Checker;
class ProgressLine;

// The content of the popover under the tray icon: the state of the current check (the
// drop target, a check running, or the last result), the recent reports, and a footer
// with where the result's folder lies and the gear menu. 380 points wide.
//
// With a Checker, the panel follows its state, recent reports and old-project counts and
// acts through it; without one (screenshots) it shows the values its host sets, and the
// controls that would act through a Checker are hidden or do nothing. Either way the
// panel keeps nothing of its own: every change rebuilds it from the values. GUI thread
// only; `app` must outlive the panel.
class PanelView : public QWidget {
  Q_OBJECT

 public:
  struct Values {
    PanelState state;
    std::vector<SharedReport> recent;  // newest first, without the report of a done state
    std::function<void(const SharedReport&)> openReport = [](const SharedReport&) {};
    std::map<std::string, std::int64_t> old;  // root → old projects; a root here can be cleaned up
  };

  static constexpr int kWidth = 380;

  explicit PanelView(Checker* app, QWidget* parent = nullptr);

  const Values& values() const { return values_; }
  // Shows these values (hosts without a Checker; with one, its next change wins).
  void setValues(Values values);
  // The size the panel takes at its width.
  QSize fittingSize();

 signals:
  // "Check for updates…", with the user's "TackCanary" setting.
  void updatesAsked(bool canary);
  // "Quit Vantrel"; with nothing connected the application quits directly.
  void quitAsked();

 private:
  Values fromApp() const;
  void follow();
  void rebuild();
  // Shows a new step of the running check in place; false when no check is shown.
  bool step();
  QWidget* buildState();
  QWidget* buildEmpty();
  QWidget* buildChecking(const PanelState::Checking& checking);
  QWidget* buildDone(const SharedReport& report);
  QWidget* buildRecent(const SharedReport& report);
  QWidget* buildFooter();
  void fillGear(QMenu* menu);
  void cleanUp(const SharedReport& report);
  // Opens the report window on the Other folders page.
  void toOthers(const SharedReport& report);
  void open(const SharedReport& report);

  QPointer<Checker> app_;
  const bool hasApp_;
  Values values_;
  QWidget* content_ = nullptr;
  // The checking state's moving parts, updated in place while a check runs.
  QPointer<QLabel> checkingLabel_;
  QPointer<QLabel> checkingName_;
  QPointer<QLabel> checkingNow_;
  QPointer<ProgressLine> checkingLine_;
};

}  // namespace vantrel
