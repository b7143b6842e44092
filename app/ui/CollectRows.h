#pragma once

#include <QAbstractListModel>
#include <QString>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/state/Collector.h"

namespace vantrel {

// The lines of the Collect page's list, one per drawn line: the group heads, the files to
// download first, the offered projects with their ticks, what the project copies won't
// find, what Premiere will ask about and what is left out. It keeps what its Collector
// published when last shown and makes each line's texts only when the view asks for
// them, so that the view draws only the lines in sight. Each line answers the object name
// its widget used to have (nameRole): "groupDownload", "groupProjects", "groupNotes",
// "groupAsks", "groupLeft" for the heads, "project-" and the project's file name for a
// project. GUI thread only.
class CollectRows : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class Kind { head, project, download, still };

  enum Role {
    kindRole = Qt::UserRole + 1,  // Kind, as an int
    nameRole,
    detailRole,  // the smaller line under a line's name
    countRole,   // a head's count
    filesRole,   // a project's number of files
    sizeRole,    // a project's size
    endRole,     // the words at the end of a download line
    pathRole,    // a project's id, a download's path
    lastRole,    // whether the line ends the list (the list's margin is drawn under it)
  };

  explicit CollectRows(QObject* parent = nullptr);

  // Takes what `c` publishes. The list is laid out anew only when its lines changed; a
  // change of ticks, or a run starting or ending, tells the view of those rows alone.
  void show(const Collector& c);

  // A project's id or a download's path, exactly as published (pathRole's text may not
  // say it byte for byte); empty for other lines.
  std::string path(const QModelIndex& index) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // What one line draws: its kind and which element of its source (for a still line,
  // which of notes, asks and left; for a head, which head).
  struct Line {
    Kind kind = Kind::still;
    int at = 0;
  };
  struct Head {
    QString title;
    qsizetype count = 0;
    QString objectName;
  };
  struct Still {
    enum class From { note, ask, left } from = From::note;
    int at = 0;
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  bool sameLines(const Collector& c) const;
  void layOut();
  QVariant stillData(const Still& still, int role) const;

  std::vector<Collector::Row> rows_;
  std::set<std::string> off_;
  std::vector<std::string> online_;
  std::vector<std::string> notes_;
  Pairs asks_;
  Pairs left_;
  bool copying_ = false;
  bool shown_ = false;

  std::vector<Head> heads_;
  std::vector<Still> stills_;
  std::vector<Line> lines_;
  int firstProject_ = 0;
};

}  // namespace vantrel
