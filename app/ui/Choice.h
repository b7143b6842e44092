#pragma once

#include <QWidget>
#include <functional>
#include <vector>

namespace vantrel {

// A segmented choice under a small label. It keeps no selection of its own: the page
// says which segment is selected and changes that in the segments' actions.
class Choice : public QWidget {
  Q_OBJECT

 public:
  struct Segment {
    QString title;
    bool selected = false;
    std::function<void()> action;
  };

  static constexpr int kWidest = 180;

  Choice(const QString& label, std::vector<Segment> all, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* frame_ = nullptr;
};

}  // namespace vantrel
