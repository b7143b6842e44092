#pragma once

#include <QObject>
#include <functional>

#include "app/state/Checker.h"

namespace vantrel {

// The one way out, for the menu, SIGTERM and SIGINT and the end of the session: quits at
// once when no operation is busy, else stops every operation first and quits when they
// have ended. Main thread only.
class Quit : public QObject {
  Q_OBJECT

 public:
  // `terminate` ends the event loop.
  Quit(Checker& checker, std::function<void()> terminate, QObject* parent = nullptr);

  // Asks to quit. A request while one is under way changes nothing.
  void request();
  bool requested() const { return requested_; }

 signals:
  // Quitting waits for busy operations to stop.
  void stopping();

 private:
  Checker& checker_;
  std::function<void()> terminate_;
  bool requested_ = false;
};

}  // namespace vantrel
