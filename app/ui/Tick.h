#pragma once

#include <QWidget>

class QPainter;

namespace vantrel {

// A tick box that only shows a value: a 14 × 14-point outlined square, with a check
// mark when on. Whoever shows it decides what a click does.
// Draws the box with its mark into the 14 × 14-point square at `box`'s top left.
void drawTick(QPainter& painter, const QRectF& box, bool on);

class Tick : public QWidget {
  Q_OBJECT

 public:
  explicit Tick(bool on, QWidget* parent = nullptr);
  bool on() const { return on_; }
  QSize sizeHint() const override { return {14, 14}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_;
};

}  // namespace vantrel
