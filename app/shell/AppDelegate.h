#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/DraggingInfo.h"
#include "app/shell/PanelWindow.h"
#include "app/shell/ReportWindow.h"
#include "app/shell/StatusIcon.h"
#include "app/state/Checker.h"

namespace vantrel {

// The shell of the application: the tray icon and the panel under it (or the panel as a
// small window where there is no tray), the report window, folders opened from the
// command line or by a later launch, and the timer of the other folders' night search.
// Main thread only; lives as long as the Checker it is given.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  enum class Mode { normal, test };
  enum class Tray { whenAvailable, never };

  // Folders opened this long after launching has finished: the panel appears first.
  static constexpr int kShowDelay = 400;     // ms
  static constexpr int kTickEvery = 300000;  // ms

  AppDelegate(Checker& checker, Mode mode, Tray tray = Tray::whenAvailable, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Builds the shell once the event loop runs: icon, panel, callbacks, timer; shows the
  // panel shortly after and checks the first folder opened before.
  void launched();
  bool hasLaunched() const { return panel_ != nullptr; }

  // Folders handed to the application (command line, later launches): before launching
  // has finished they wait; afterwards the panel shows and the first one is checked.
  void open(const QStringList& paths);

  void showPanel();
  // The tray icon's click: hides the panel when shown, else shows it.
  void toggle();
  // Shows `report` in the report window.
  void openReport(const SharedReport& report);
  // A drag over the application's drop target (the panel): the copy action when it
  // carries a local file, else none. Nothing is a target before launching has finished.
  Qt::DropAction draggingEntered(const DraggingInfo& drag);
  // The drag let go over the drop target: the panel comes up and checks the first local
  // file's folder; whether the drop was taken.
  bool performDragOperation(const DraggingInfo& drag);
  // The check's fraction on the tray icon (none: idle).
  void drawProgress(std::optional<double> fraction);

  Checker& checker() { return checker_; }
  // Null until launching has finished; the icon also stays null without a tray.
  PanelWindow* panel() { return panel_.get(); }
  ReportWindow* reportWindow() { return window_.get(); }
  StatusIcon* icon() { return icon_.get(); }

 signals:
  // The tray icon's menu, the panel's menu or closing the panel window asked to quit.
  void quitAsked();

 private:
  Checker& checker_;
  const Mode mode_;
  const Tray tray_;
  std::unique_ptr<StatusIcon> icon_;
  std::unique_ptr<PanelWindow> panel_;
  std::unique_ptr<ReportWindow> window_;
  QStringList early_;
  QTimer tick_;
};

}  // namespace vantrel
