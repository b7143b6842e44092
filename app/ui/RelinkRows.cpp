/*
 * Holds the lines as a flat model that is replaced as a whole: show() resets it, and the view then
 * asks for each line's words and whether it is enabled.
 */
#include "app/ui/RelinkRows.h"

#include <utility>

namespace vantrel {

RelinkRows::RelinkRows(QObject* parent) : QAbstractListModel(parent) {}

// The reset drops the view's indexes, and references from line() end here too.
void RelinkRows::show(std::vector<relinkPage::Line> lines) {
  beginResetModel();
  lines_ = std::move(lines);
  endResetModel();
}

int RelinkRows::rowCount(const QModelIndex& parent) const {
  // Lines have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant RelinkRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return {};
  const auto& line = lines_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return line.name;
    case Qt::ToolTipRole:
      return line.help.isEmpty() ? QVariant() : QVariant(line.help);
    case nameRole:
      return line.objectName;
    case idRole:
      return QString::fromStdString(line.id);
    default:
      return {};
  }
}

// Lines are never selectable or editable.
Qt::ItemFlags RelinkRows::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return Qt::NoItemFlags;
  return lines_[static_cast<std::size_t>(index.row())].enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace vantrel
