#pragma once

#include <QColor>
#include <QWidget>

namespace vantrel {

// A rule one point high across the whole offered width.
class Hair : public QWidget {
  Q_OBJECT

 public:
  explicit Hair(const QColor& color, QWidget* parent = nullptr);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

}  // namespace vantrel
