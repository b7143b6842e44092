#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/Collector.h"

class QLabel;
class QModelIndex;
class QVBoxLayout;

namespace vantrel {

class CollectRows;
class PageList;
class ProgressLine;

// The Collect page of one checked folder: the three options, the projects with their
// ticks, what must be downloaded first and what stays behind, the size and time of the
// plan, and the progress or outcome of a copy. It keeps nothing of its own: it draws what
// its Collector publishes, and every control calls one of the Collector's operations.
// GUI thread only.
class CollectView : public QWidget {
  Q_OBJECT

 public:
  using Fetch = std::function<void(const std::vector<std::string>& paths)>;

  CollectView(std::shared_ptr<Collector> c, Fetch fetch, QWidget* parent = nullptr);

  const std::shared_ptr<Collector>& collector() const { return c_; }

  // The words of the page, as drawn now.
  static QString title(const Collector& c);
  static QString detail(const Collector& c);
  // The progress text under the bar while copying, at `now`.
  static QString progressText(const Collector& c, Date now);
  // The size line of a plan that can be looked at.
  static QString sizeLine(const Collector& c);

 private:
  void refresh();
  void rebuildHead();
  void rebuildOptions();
  void rebuildColumns();
  void rebuildList();
  void rebuildFoot();
  // The copying foot's bar and words take the copy's new figures.
  void showProgress();
  // A click (or Space) on a line of the list: a project's tick, a download's file shown.
  void press(const QModelIndex& index);

  std::shared_ptr<Collector> c_;
  Fetch fetch_;

  QVBoxLayout* head_ = nullptr;
  QVBoxLayout* options_ = nullptr;
  QVBoxLayout* columns_ = nullptr;
  // The list draws only the lines in sight; its model tells it which lines changed.
  CollectRows* rows_ = nullptr;
  PageList* list_ = nullptr;
  QVBoxLayout* foot_ = nullptr;

  // The copying foot stays while copying and only takes the new figures.
  ProgressLine* progress_ = nullptr;
  QLabel* progressWords_ = nullptr;
};

}  // namespace vantrel
