#pragma once

#include <QWidget>

class QPainter;

namespace vantrel {

// A tick box that only shows a value: a 14 × 14-point outlined square, with a check
// mark when on. Whoever shows it decides what a click does.

class Tick : public QWidget {
  Q_OBJECT

 public:
  explicit Tick(bool on, QWidget* parent = nullptr);
  bool on() const { return on_; }
  QSize sizeHint() const override { return {14, 14}; }
  // Draws a tick into `box` (14 × 14 points), as the widget draws itself; lists that draw
  // their lines themselves share it.
  static void draw(QPainter& painter, const QRectF& box, bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_;
};

}  // namespace vantrel
