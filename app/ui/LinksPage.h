#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/state/Export.h"
#include "app/state/Page.h"
#include "core/check/Report.h"

class QScrollArea;
class QVBoxLayout;

namespace vantrel {

// The report window's first page: what the check found, by standing and place, who else
// uses the folder, what was not checked and side notes, and a bar with the counts, the
// export menu and the next step. Built whole from a report and the set of places whose
// names are all shown; it keeps nothing of the report and acts only through its actions.
class LinksPage : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    // Present in the application; absent, the page draws the same but its buttons
    // (Check again, the two kinds of row button, Export) do nothing.
    bool live = false;
    std::function<void(Page)> go = [](Page) {};
    std::function<void(const std::string&)> toggle = [](const std::string&) {};
    std::function<void()> checkAgain = [] {};
    std::function<void(Export)> exportAs = [](Export) {};
  };

  LinksPage(const Report& report, const std::set<std::string>& open, Actions actions, QWidget* parent = nullptr);

  QScrollArea* list() const { return list_; }
  // Shows all of a place's file names, or the first few again, rebuilding only its row.
  // `report` must be the one the page was built from.
  void setExpanded(const Report& report, const std::string& path, bool expanded);

 private:
  QWidget* header(const Report& report);
  QWidget* columnHeads();
  QWidget* sectionHead(const QString& title, std::optional<std::int64_t> count, bool highlighted);
  QWidget* placeRow(const Report::Place& place, bool expanded);
  QWidget* makeRow(const QString& name, const QString& detail, const QString& usedBy, const QString& count,
                   const QColor& countColor, bool laptop, const QString& objectName);
  QWidget* buttonRow(QWidget* row, Page page);
  QWidget* bottomBar(const Report& report);

  Actions actions_;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
};

}  // namespace vantrel
