#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace vantrel {

// Turns SIGTERM and SIGINT into a signal on the main thread. The handler only writes a
// byte into a socket pair; everything else happens when the event loop reads it. One per
// process; the previous handlers come back when it is destroyed.
class SignalPipe : public QObject {
  Q_OBJECT

 public:
  explicit SignalPipe(QObject* parent = nullptr);
  ~SignalPipe() override;

 signals:
  // A termination signal arrived (several quickly in a row may arrive as one).
  void terminate();

 private:
  void drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vantrel
