#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "app/state/Page.h"
#include "core/check/Report.h"

namespace vantrel {

// The lines of the linked-files page's list, one per drawn line: section heads; the rows of
// places, other folders and notes; the file names under a place and the button under them
// that shows all of them or the first few. It holds only the texts it shows (all of an open
// place's names, the first few of a closed one's), never the report, so that a list of a
// hundred thousand names costs what its lines cost and the view draws only those in sight.
// Each line answers the object name its widget used to have (nameRole), which tests and the
// page look lines up by. GUI thread only.
class LinkRows : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class Kind { head, row, name, more };

  enum Role {
    kindRole = Qt::UserRole + 1,  // Kind, as an int
    nameRole,                     // "sectionHead", "placeRow", "userRow", "asideRow", "linksFromRow",
                                  // "fileName", "showNames"
    buttonRole,                   // a row that takes clicks: "asideRowButton", "linksFromRowButton",
                                  // "showNames"; else empty
    detailRole,                   // the smaller line under a row's name
    usedByRole,
    countRole,
    colorRole,    // the count's colour; a head's title's
    laptopRole,   // whether the row has the laptop symbol
    pathRole,     // a place's path (its row, names and button)
    pageRole,     // the page a row's button goes to (Page as an int), or nothing
    ruledRole,    // whether a rule closes the line (and, under names, the block's margin)
    highlightedRole,  // a head drawn in the missing files' colour
  };

  // One full-height row: title in Qt::DisplayRole, the rest in the roles above.
  struct Row {
    QString name{};
    QString detail{};
    QString usedBy{};
    QString count{};
    QColor countColor{};
    bool laptop = false;
    QString objectName{};
    // A row that is a button says where it goes.
    std::optional<Page> page{};
  };

  explicit LinkRows(QObject* parent = nullptr);

  void addHead(const QString& title, std::optional<QString> count, bool highlighted);
  void addRow(Row row);
  // A place's row with the names it lists (all when `expanded`) and their button.
  void addPlace(const Report::Place& place, bool expanded);
  // Lists all or the first few of the names of the place at `place.path` again; the line
  // of its button, or an invalid index when no such place lists names.
  QModelIndex setExpanded(const Report::Place& place, bool expanded);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Item {
    Kind kind = Kind::row;
    Row row;
    bool highlighted = false;
    std::string path;
    std::vector<std::string> names;
    std::optional<QString> more;
  };
  // What one line draws: its item, and for a name line which of the item's names.
  struct Line {
    int item = 0;
    int at = 0;
    Kind kind = Kind::row;
  };

  bool ruled(const Line& line, const Item& item) const;
  static void fillNames(Item& item, const Report::Place& place, bool expanded);

  std::vector<Item> items_;
  std::vector<Line> lines_;
};

}  // namespace vantrel
