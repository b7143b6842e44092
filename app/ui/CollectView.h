#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/Collector.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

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
  QWidget* projectRow(const Collector::Row& row, bool ticked, bool copying);

  std::shared_ptr<Collector> c_;
  Fetch fetch_;

  QVBoxLayout* head_ = nullptr;
  QVBoxLayout* options_ = nullptr;
  QVBoxLayout* columns_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* foot_ = nullptr;

  // What the list was last drawn from: a change of ticks alone redraws only those rows.
  struct Drawn {
    std::vector<Collector::Row> rows;
    std::set<std::string> off;
    std::vector<std::string> online;
    std::map<std::string, std::string> asks;
    std::map<std::string, std::string> left;
    std::vector<std::string> notes;
    bool copying = false;
    std::vector<QWidget*> lines;  // the project rows, in order
    QVBoxLayout* layout = nullptr;
  };
  std::optional<Drawn> drawn_;
  // The copying foot stays while copying and only takes the new figures.
  ProgressLine* progress_ = nullptr;
  QLabel* progressWords_ = nullptr;
};

}  // namespace vantrel
