#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace vantrel::bench {

// The longest gap between two ticks of a short timer on the GUI thread while it runs: how
// long the GUI thread was kept from answering the user.
class GapWatch {
 public:
  explicit GapWatch(int intervalMs) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 at = clock_.nsecsElapsed();
      if (last_ >= 0) longest_ = std::max(longest_, at - last_);
      last_ = at;
    });
  }
  void start() {
    last_ = -1;
    clock_.start();
    timer_.start();
  }
  void stop() { timer_.stop(); }
  double longestMs() const { return static_cast<double>(longest_) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

}  // namespace vantrel::bench
