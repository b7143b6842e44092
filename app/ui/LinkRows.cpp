/*
 * Presents heads, rows and places as one flat list. items_ holds what was added, while lines_
 * holds one entry per visible line: the number of its item, its place among the names, and its
 * kind. A place becomes a row line, then its shown names, then perhaps a button, and setExpanded
 * counts on that unbroken order. Adding appends to both vectors, so the item numbers stored in
 * lines_ stay right. data goes from line to item and answers each role by the line's kind.
 */
#include "app/ui/LinkRows.h"

#include <algorithm>

#include "app/state/LinkedFiles.h"
#include "app/state/Wording.h"
#include "app/ui/Palette.h"

namespace vantrel {

LinkRows::LinkRows(QObject* parent) : QAbstractListModel(parent) {}

void LinkRows::addHead(const QString& title, std::optional<QString> count, bool highlighted) {
  Item item;
  item.kind = Kind::head;
  item.row.name = title;
  // A missing count and an empty one look the same from here on.
  item.row.count = count.value_or(QString());
  item.row.objectName = QStringLiteral("sectionHead");
  item.highlighted = highlighted;
  const int at = static_cast<int>(lines_.size());
  // The view must hear of new lines before lines_ grows, because rowCount is the size of lines_.
  // The same order holds for each insert and removal below.
  beginInsertRows({}, at, at);
  items_.push_back(std::move(item));
  lines_.push_back({static_cast<int>(items_.size()) - 1, 0, Kind::head});
  endInsertRows();
}

void LinkRows::addRow(Row row) {
  Item item;
  item.row = std::move(row);
  const int at = static_cast<int>(lines_.size());
  beginInsertRows({}, at, at);
  items_.push_back(std::move(item));
  lines_.push_back({static_cast<int>(items_.size()) - 1, 0, Kind::row});
  endInsertRows();
}

// Takes the first names.shown names of the place, which must not exceed the number it has.
// addPlace and setExpanded both use it, so they cut the list alike.
void LinkRows::fillNames(Item& item, const Report::Place& place, bool expanded) {
  const auto names = linkedFiles::names(place, expanded);
  item.names.assign(place.names.begin(), place.names.begin() + static_cast<std::ptrdiff_t>(names.shown));
  item.more = names.button;
}

void LinkRows::addPlace(const Report::Place& place, bool expanded) {
  Item item;
  QString usedBy;
  for (const auto& name : place.usedBy) {
    usedBy += (usedBy.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(name);
  }
  item.row = Row{.name = QString::fromStdString(place.name),
                 .detail = linkedFiles::placeDetail(place),
                 .usedBy = usedBy,
                 .count = plainCount(place.files),
                 .countColor = standingOpens(place.standing) ? Palette::text : Palette::text2,
                 .laptop = place.standing == Report::Standing::oneMac || place.standing == Report::Standing::thisMac,
                 .objectName = QStringLiteral("placeRow"),
                 .page = std::nullopt};
  item.path = place.path;
  fillNames(item, place, expanded);

  // The number the item will get, taken before it is stored: it is moved into items_ last because
  // the loop still reads its names.
  const int index = static_cast<int>(items_.size());
  // Counts the row, the names and the button: 5 names with a button make 7 lines, from at to at +
  // 6.
  const std::size_t added = 1 + item.names.size() + (item.more ? 1 : 0);
  const int at = static_cast<int>(lines_.size());
  beginInsertRows({}, at, at + static_cast<int>(added) - 1);
  lines_.push_back({index, 0, Kind::row});
  for (std::size_t name = 0; name < item.names.size(); ++name) {
    lines_.push_back({index, static_cast<int>(name), Kind::name});
  }
  if (item.more) lines_.push_back({index, 0, Kind::more});
  items_.push_back(std::move(item));
  endInsertRows();
}

QModelIndex LinkRows::setExpanded(const Report::Place& place, bool expanded) {
  const auto found = std::find_if(items_.begin(), items_.end(), [&place](const Item& item) {
    return item.kind == Kind::row && item.path == place.path;
  });
  if (found == items_.end()) return {};
  Item& item = *found;
  const int index = static_cast<int>(found - items_.begin());
  // The first line of an item is its row, so the names begin one further down.
  const auto row = std::find_if(lines_.begin(), lines_.end(), [index](const Line& line) { return line.item == index; });
  const int first = static_cast<int>(row - lines_.begin()) + 1;
  const int before = static_cast<int>(item.names.size());

  Item wanted;
  fillNames(wanted, place, expanded);
  const int after = static_cast<int>(wanted.names.size());
  // Shown names are the front of the place's list, so folding cuts the tail. With equal counts
  // neither branch runs and no line moves.
  if (after < before) {
    beginRemoveRows({}, first + after, first + before - 1);
    lines_.erase(lines_.begin() + first + after, lines_.begin() + first + before);
    item.names.resize(static_cast<std::size_t>(after));
    endRemoveRows();
  } else if (after > before) {
    beginInsertRows({}, first + before, first + after - 1);
    std::vector<Line> added;
    added.reserve(static_cast<std::size_t>(after - before));
    for (int name = before; name < after; ++name) added.push_back({index, name, Kind::name});
    lines_.insert(lines_.begin() + first + before, added.begin(), added.end());
    item.names = std::move(wanted.names);
    endInsertRows();
  }
  // A place with a button keeps it either way, so no line changes its height.
  if (!item.more) return {};
  item.more = wanted.more;
  // The local `index` hides the method of that name, hence this->. The position is worked out
  // after the lines have moved.
  const QModelIndex button = this->index(first + after);
  emit dataChanged(button, button);
  return button;
}

int LinkRows::rowCount(const QModelIndex& parent) const {
  // A flat list: no line has children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

// Puts the rule under the last line of a group. With 5 names and a button, the button has it;
// without the button, the name with at = 4 does, since 4 + 1 equals 5.
bool LinkRows::ruled(const Line& line, const Item& item) const {
  switch (line.kind) {
    case Kind::head:
    case Kind::more:
      return true;
    case Kind::row:
      return item.kind == Kind::head || (item.names.empty() && !item.more);
    case Kind::name:
      return line.at + 1 == static_cast<int>(item.names.size()) && !item.more;
  }
  return true;
}

QVariant LinkRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return {};
  const Line& line = lines_[static_cast<std::size_t>(index.row())];
  const Item& item = items_[static_cast<std::size_t>(line.item)];
  switch (role) {
    case Qt::DisplayRole:
      if (line.kind == Kind::name) return QString::fromStdString(item.names[static_cast<std::size_t>(line.at)]);
      if (line.kind == Kind::more) return item.more.value_or(QString());
      return item.row.name;
    case kindRole:
      return static_cast<int>(line.kind);
    case nameRole:
      if (line.kind == Kind::name) return QStringLiteral("fileName");
      if (line.kind == Kind::more) return QStringLiteral("showNames");
      return item.row.objectName;
    case buttonRole:
      if (line.kind == Kind::more) return QStringLiteral("showNames");
      // Rows made by addPlace have no page, so they offer no button of their own here.
      if (line.kind == Kind::row && item.row.page) return item.row.objectName + QStringLiteral("Button");
      return QString();
    case detailRole:
      return line.kind == Kind::row ? item.row.detail : QString();
    case usedByRole:
      return line.kind == Kind::row ? item.row.usedBy : QString();
    case countRole:
      return line.kind == Kind::row || line.kind == Kind::head ? item.row.count : QString();
    case colorRole:
      if (line.kind == Kind::head) return item.highlighted ? Palette::brown : Palette::text2;
      return item.row.countColor;
    case highlightedRole:
      return item.highlighted;
    case laptopRole:
      return line.kind == Kind::row && item.row.laptop;
    case pathRole:
      return QString::fromStdString(item.path);
    case pageRole:
      if (line.kind == Kind::row && item.row.page) return static_cast<int>(*item.row.page);
      // An empty value, not a number, marks a line without a page, since any number could be read
      // as one.
      return {};
    case ruledRole:
      return ruled(line, item);
    default:
      return {};
  }
}

}  // namespace vantrel
