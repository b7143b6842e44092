#pragma once

#include <QAbstractButton>
#include <QColor>

namespace vantrel {

// A button without a bezel whose label is whatever its layout holds; its whole rectangle
// takes clicks. It may paint a rounded fill behind the label (the current row of a
// sidebar, the selected segment of a choice). "Selected" is the checked state, which
// accessibility reads as such; clicking never changes it.
class PlainButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PlainButton(QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool selected() const { return isChecked(); }
  // Drawn behind the label; transparent draws nothing.
  void setFill(const QColor& fill, double radius);
  QColor fill() const { return fill_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}

 private:
  QColor fill_ = Qt::transparent;
  double radius_ = 0;
};

}  // namespace vantrel
