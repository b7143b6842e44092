#pragma once

#include <QAbstractListModel>
#include <vector>

#include "app/state/RelinkPage.h"

namespace vantrel {

// The lines of the Relink page's list (the plan's sections or the result pane) as a model,
// so that the view draws only the lines in sight: a plan may hold a thousand projects and
// a group a thousand files. Each line answers the object name its widget would have
// (nameRole), which tests and the page look lines up by. GUI thread only.
class RelinkRows : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    nameRole = Qt::UserRole + 1,  // "sectionHead", "groupRow", "projectRow", "fileRow", ...
    idRole,                       // the line's id (a group's id, a project's path, a folder key, ...)
  };

  explicit RelinkRows(QObject* parent = nullptr);

  // Shows these lines instead of the ones before.
  void show(std::vector<relinkPage::Line> lines);
  const std::vector<relinkPage::Line>& lines() const { return lines_; }
  // The line at a row; the row must be valid.
  const relinkPage::Line& line(int row) const { return lines_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<relinkPage::Line> lines_;
};

}  // namespace vantrel
