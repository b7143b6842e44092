/*
 * Flattens what a Collector holds into one list: files to download, projects, notes and two sets
 * of pairs, with heads between them. show() copies the data in and layOut() puts it in order; each
 * entry of lines_ then holds a kind and an index into the matching store, which data(), flags()
 * and path() follow. When only ticks or the copying state differ, show() reports changed rows
 * instead of a reset, so views keep their current line and scroll position.
 */
#include "app/ui/CollectRows.h"

#include <algorithm>

#include "app/state/DesktopWords.h"
#include "app/state/Wording.h"
#include "core/files/Link.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

using Pair = std::pair<std::string, std::string>;

// Compares in order, which is enough because the kept pairs were copied from such a map and have
// its key order. With both ends given, lists of different length are unequal.
bool samePairs(const std::map<std::string, std::string>& published, const std::vector<Pair>& kept) {
  return std::equal(published.begin(), published.end(), kept.begin(), kept.end(),
                    [](const auto& a, const Pair& b) { return a.first == b.first && a.second == b.second; });
}

}  // namespace

CollectRows::CollectRows(QObject* parent) : QAbstractListModel(parent) {}

// Compares everything that decides which lines exist and what they say; the ticks and the copying
// state are left out, as show() handles them without a reset. A missing plan or result counts as
// empty lists.
bool CollectRows::sameLines(const Collector& c) const {
  static const std::vector<std::string> none;
  static const std::map<std::string, std::string> noPairs;
  const auto* plan = c.plan() ? &*c.plan() : nullptr;
  const auto* done = std::get_if<Collector::Done>(&c.state());
  return rows_ == c.rows() && online_ == (plan ? plan->online : none) && notes_ == (done ? done->notes : none) &&
         samePairs(plan ? plan->asks : noPairs, asks_) && samePairs(plan ? plan->left : noPairs, left_);
}

void CollectRows::show(const Collector& c) {
  // The first call resets whatever the collector holds, so the lines are laid out at least once.
  if (!shown_ || !sameLines(c)) {
    // The stores and lines_ change together inside the reset, since a line's index is only valid
    // for the stores it was laid out from.
    beginResetModel();
    shown_ = true;
    const auto* plan = c.plan() ? &*c.plan() : nullptr;
    const auto* done = std::get_if<Collector::Done>(&c.state());
    rows_ = c.rows();
    off_ = c.off();
    copying_ = c.copying();
    online_ = plan ? plan->online : std::vector<std::string>{};
    notes_ = done ? done->notes : std::vector<std::string>{};
    asks_ = plan ? Pairs(plan->asks.begin(), plan->asks.end()) : Pairs{};
    left_ = plan ? Pairs(plan->left.begin(), plan->left.end()) : Pairs{};
    layOut();
    endResetModel();
    return;
  }
  // The same lines: only ticks and the enabling of the project rows may differ.
  const bool copying = c.copying();
  // The changed projects are reported as one span: changes at 2 and 5 give a single signal for 2
  // to 5, with the unchanged 3 and 4 inside it.
  int first = -1;
  int last = -1;
  for (std::size_t n = 0; n < rows_.size(); ++n) {
    const auto& id = rows_[n].id;
    // A row is skipped only if its tick is as before and the copying state did not change; when
    // that state changes, every project row counts.
    if (copying == copying_ && off_.contains(id) == c.off().contains(id)) continue;
    if (first < 0) first = static_cast<int>(n);
    last = static_cast<int>(n);
  }
  // A run starting or ending turns the rows off or on: more than their ticks changed.
  const QList<int> roles = copying == copying_ ? QList<int>{Qt::CheckStateRole} : QList<int>{};
  // Stored before the signal, because views read data() and flags() in answer to it.
  off_ = c.off();
  copying_ = copying;
  // The span counts projects, the model counts lines. With two files to download, their two heads
  // and two lines come first, so project 0 is row 4.
  if (first >= 0) emit dataChanged(index(firstProject_ + first), index(firstProject_ + last), roles);
}

void CollectRows::layOut() {
  heads_.clear();
  stills_.clear();
  lines_.clear();
  // The 5 is room for the heads, one for each group.
  lines_.reserve(rows_.size() + online_.size() + notes_.size() + asks_.size() + left_.size() + 5);
  const auto head = [this](const QString& title, std::size_t count, const QString& name) {
    // The index is taken before the head is added, so it points at the new one.
    lines_.push_back({Kind::head, static_cast<int>(heads_.size())});
    heads_.push_back({title, static_cast<qsizetype>(count), name});
  };
  const auto stills = [this](Still::From from, std::size_t count) {
    // These lines take two steps: the line points into stills_, and that entry names the source
    // list and the position in it.
    for (std::size_t n = 0; n < count; ++n) {
      lines_.push_back({Kind::still, static_cast<int>(stills_.size())});
      stills_.push_back({from, static_cast<int>(n)});
    }
  };
  // The projects get a head only when downloads stand above them; otherwise they begin at row 0.
  if (!online_.empty()) {
    head(QStringLiteral("Download these first"), online_.size(), QStringLiteral("groupDownload"));
    for (std::size_t n = 0; n < online_.size(); ++n) lines_.push_back({Kind::download, static_cast<int>(n)});
    head(QStringLiteral("Projects"), rows_.size(), QStringLiteral("groupProjects"));
  }
  firstProject_ = static_cast<int>(lines_.size());
  for (std::size_t n = 0; n < rows_.size(); ++n) lines_.push_back({Kind::project, static_cast<int>(n)});
  if (!notes_.empty()) {
    head(QStringLiteral("Not found from the copies"), notes_.size(), QStringLiteral("groupNotes"));
    stills(Still::From::note, notes_.size());
  }
  if (!asks_.empty()) {
    head(QStringLiteral("Premiere will ask about these after a move"), asks_.size(), QStringLiteral("groupAsks"));
    stills(Still::From::ask, asks_.size());
  }
  if (!left_.empty()) {
    head(QStringLiteral("Left out"), left_.size(), QStringLiteral("groupLeft"));
    stills(Still::From::left, left_.size());
  }
}

// Gives the full path behind a project or download line. Heads, telling lines and indexes of
// another model give an empty string.
std::string CollectRows::path(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= static_cast<int>(lines_.size())) return {};
  const Line& line = lines_[static_cast<std::size_t>(index.row())];
  if (line.kind == Kind::project) return rows_[static_cast<std::size_t>(line.at)].id;
  if (line.kind == Kind::download) return online_[static_cast<std::size_t>(line.at)];
  return {};
}

int CollectRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

// Heads and telling lines are not enabled, so the keyboard passes over them. No kind is
// selectable.
Qt::ItemFlags CollectRows::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return Qt::NoItemFlags;
  switch (lines_[static_cast<std::size_t>(index.row())].kind) {
    case Kind::project:
      // While copying the ticks do nothing.
      return copying_ ? Qt::ItemNeverHasChildren | Qt::ItemIsUserCheckable
                      : Qt::ItemNeverHasChildren | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    case Kind::download:
      return Qt::ItemNeverHasChildren | Qt::ItemIsEnabled;
    case Kind::head:
    case Kind::still:
      return Qt::ItemNeverHasChildren;
  }
  return Qt::NoItemFlags;
}

// The pairs read differently by source: for an ask, the first is the title and the second the
// place named in the detail; for a left out file, the first is its path and the second the detail
// as it stands. Only the latter answers pathRole.
QVariant CollectRows::stillData(const Still& still, int role) const {
  const auto at = static_cast<std::size_t>(still.at);
  switch (still.from) {
    case Still::From::note:
      if (role == Qt::DisplayRole) return QString::fromStdString(notes_[at]);
      if (role == detailRole) return QStringLiteral("The project copy will ask for it");
      if (role == nameRole) return QStringLiteral("noteRow");
      break;
    case Still::From::ask:
      if (role == Qt::DisplayRole) return QString::fromStdString(asks_[at].first);
      if (role == detailRole) {
        return QStringLiteral("A copy with the same name has to sit near ") + QString::fromStdString(asks_[at].second) +
               QStringLiteral(". Pick the one it used before");
      }
      if (role == nameRole) return QStringLiteral("askRow");
      break;
    case Still::From::left:
      // The last path component as the link record splits it (both separators for a path
      // of the other platform).
      if (role == Qt::DisplayRole) {
        return QString::fromStdString(Link(left_[at].first, Link::Use::media, Link::Entry::file).name());
      }
      if (role == detailRole) return QString::fromStdString(left_[at].second);
      if (role == nameRole) return QStringLiteral("leftRow");
      if (role == pathRole) return QString::fromStdString(left_[at].first);
      break;
  }
  return {};
}

QVariant CollectRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const Line& line = lines_[row];
  const auto at = static_cast<std::size_t>(line.at);
  // Answered before the kinds part, because the delegate needs both roles on every line to find
  // its height.
  if (role == kindRole) return static_cast<int>(line.kind);
  if (role == lastRole) return row + 1 == lines_.size();
  switch (line.kind) {
    case Kind::head: {
      const Head& head = heads_[at];
      if (role == Qt::DisplayRole) return head.title;
      if (role == nameRole) return head.objectName;
      if (role == countRole) return QString::number(head.count);
      return {};
    }
    case Kind::project: {
      const Collector::Row& project = rows_[at];
      switch (role) {
        case Qt::DisplayRole:
          return QString::fromStdString(project.name);
        case Qt::CheckStateRole:
          // off_ holds the ids that are not ticked, so a project missing from it is ticked.
          return off_.contains(project.id) ? Qt::Unchecked : Qt::Checked;
        case nameRole:
          return QStringLiteral("project-") + QString::fromStdString(project.name);
        case detailRole:
          return QString::fromStdString(project.place);
        case filesRole:
          // Without grouping, as in the heads' counts: 1200 and not 1,200.
          return plainCount(project.files);
        case sizeRole:
          return collecting::sizeText(project.bytes);
        case pathRole:
          return QString::fromStdString(project.id);
        default:
          return {};
      }
    }
    case Kind::download: {
      const std::string& path = online_[at];
      switch (role) {
        case Qt::DisplayRole:
          return QString::fromStdString(PathParts::of(path).name);
        case nameRole:
          return QStringLiteral("downloadRow");
        case detailRole:
          return QString::fromStdString(PathParts::of(path).folder);
        case endRole:
          return desktopWords::showInFolder();
        case pathRole:
          return QString::fromStdString(path);
        default:
          return {};
      }
    }
    case Kind::still:
      return stillData(stills_[at], role);
  }
  return {};
}

}  // namespace vantrel
