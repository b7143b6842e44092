#pragma once

#include <QWidget>

namespace vantrel {

// A thin bar, 3 points high across the offered width: the track, and over it from the
// leading edge a fill for the fraction (clamped to 0 … 1, never under 2 points wide).
// A new fraction is drawn at once: a glide towards it would trail a fast check.
class ProgressLine : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressLine(double fraction = 0, QWidget* parent = nullptr);

  void setFraction(double fraction);
  double fraction() const { return fraction_; }
  // The width of the fill in a line of `width` points.
  static double fillWidth(double width, double fraction);

  QSize sizeHint() const override { return {100, 3}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
};

}  // namespace vantrel
