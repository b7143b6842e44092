#pragma once

#include <QWidget>

class QHBoxLayout;

namespace vantrel {

// The foot of a page, for its buttons: a rule, then a row 67 points high on the panel
// colour. Whoever builds the page adds its views to content().
class PageFoot : public QWidget {
  Q_OBJECT

 public:
  explicit PageFoot(QWidget* parent = nullptr);
  QHBoxLayout* content() const { return content_; }

 private:
  QHBoxLayout* content_;
};

}  // namespace vantrel
