#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

namespace vantrel::bench {

// The application object of a benchmark (QCoreApplication or QApplication) that times every
// event the GUI thread handles: `longest` is the longest since it was last set to 0.
template <typename Base>
class TimedEvents : public Base {
 public:
  using Base::Base;
  bool notify(QObject* receiver, QEvent* event) override {
    QElapsedTimer clock;
    clock.start();
    const bool handled = Base::notify(receiver, event);
    longest = std::max(longest, clock.nsecsElapsed());
    return handled;
  }
  qint64 longest = 0;
};

}  // namespace vantrel::bench
