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

class QListView;
class QModelIndex;

namespace vantrel {

class LinkRows;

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

  // The list of heads, rows and file names; its model is a LinkRows.
  QListView* list() const { return list_; }
  // Shows all of a place's file names, or the first few again, changing only those lines.
  // `report` must be the one the page was built from.
  void setExpanded(const Report& report, const std::string& path, bool expanded);

 private:
  QWidget* header(const Report& report);
  QWidget* columnHeads();
  QWidget* bottomBar(const Report& report);
  // A click on a line: a place's names button toggles them; a row that is a button goes
  // to its page.
  void press(const QModelIndex& index);

  Actions actions_;
  LinkRows* rows_ = nullptr;
  QListView* list_ = nullptr;
};

}  // namespace vantrel
