/*
 * Builds what the page for checking a move shows from the controller's state: a headline, a line
 * under it, whether to offer searching other folders, and the flat list of rows. The state variant
 * picks the wording, with an open plan as the fallback when there is neither a running check nor
 * an answer. The rows are rebuilt from the answer, the plan's steps and the set of open project
 * ids on each call, so expanding a project means changing that set and asking again.
 */
#include "app/state/MovePage.h"

#include <algorithm>
#include <map>

#include "app/state/Wording.h"

namespace vantrel {
namespace movePage {
namespace {

// The page's own words.
namespace moveWords {
const QString open = QStringLiteral("Check a move.");
const QString checking = QStringLiteral("Checking the move\u2026");
const QString openDetail =
    QStringLiteral("See which projects would lose files if a folder moved or got a new name. Nothing is moved.");
const QString lookingUp = QStringLiteral("Looking up every linked file at its new address.");
const QString nothingInChecked = QStringLiteral("Nothing breaks in the folders checked.");
const QString nothing = QStringLiteral("Nothing breaks.");
const QString nothingInRead = QStringLiteral("Nothing breaks in the projects that could be read.");
const QString neverSearched =
    QStringLiteral("Other folders aren't searched yet, so projects elsewhere may lose files too.");
const QString notAllSearched = QStringLiteral("Not every other folder has been searched yet.");
const QString moving = QStringLiteral("Projects that move");
const QString staying = QStringLiteral("Projects that stay where they are");
}  // namespace moveWords

// False both when no other folder is listed and when the listed ones lack a search date; the texts
// below tell these two cases apart.
bool searchedAll(const MoveCheck::Done& done) { return done.known && done.known->searched; }

}  // namespace

// A loss is reported first, however incomplete the search was. Without one, the claim is only as
// wide as the check: limited to the checked folders until the others are searched, then to the
// readable projects if some were unread, and unqualified only when neither limit applies.
QString title(const MoveCheck::State& state) {
  if (std::holds_alternative<MoveCheck::Checking>(state)) return moveWords::checking;
  const auto* done = std::get_if<MoveCheck::Done>(&state);
  if (done == nullptr) return moveWords::open;
  if (done->files >= 1) return countPhrase(done->files, QStringLiteral("linked file")) + QStringLiteral(" would be lost.");
  if (!searchedAll(*done)) return moveWords::nothingInChecked;
  return done->lost.unread < 1 ? moveWords::nothing : moveWords::nothingInRead;
}

QString subtitle(const MoveCheck::State& state, Date now) {
  if (const auto* checking = std::get_if<MoveCheck::Checking>(&state)) {
    // The name stays empty until a fresh check of the folder reports its first project, and
    // throughout a check that reuses the existing scan.
    if (checking->name.empty()) return moveWords::lookingUp;
    return QStringLiteral("Reading ") + QString::fromStdString(checking->name) + QStringLiteral(".");
  }
  const auto* done = std::get_if<MoveCheck::Done>(&state);
  if (done == nullptr) return moveWords::openDetail;
  QString out = countPhrase(done->lost.projects, QStringLiteral("project")) + QStringLiteral(" checked. ");
  if (!done->known) {
    out += moveWords::neverSearched;
  } else if (!done->known->searched) {
    out += moveWords::notAllSearched;
  } else {
    out += QStringLiteral("Other folders were searched ") + daysAgo(*done->known->searched, now) + QStringLiteral(".");
  }
  // The sentence brings its own leading space because none of the branches above ends with one.
  // With 12 projects and 1 unread it follows as "1 project couldn't be read."
  if (done->lost.unread >= 1) {
    out += QStringLiteral(" ") + countPhrase(done->lost.unread, QStringLiteral("project")) +
           QStringLiteral(" couldn't be read.");
  }
  return out;
}

bool offersOthers(const MoveCheck::State& state) {
  const auto* done = std::get_if<MoveCheck::Done>(&state);
  return done != nullptr && !searchedAll(*done);
}

// Compares paths as text, without asking the disk. The "/" must come right after the step's
// folder: for /a/b, the project /a/b/c moves but /a/bc does not. A project equal to the folder
// itself moves too.
bool moves(const std::string& project, const std::vector<MoveCheck::Step>& steps) {
  return std::any_of(steps.begin(), steps.end(), [&project](const MoveCheck::Step& step) {
    return project == step.from || (project.starts_with(step.from) && project.size() > step.from.size() &&
                                    project[step.from.size()] == '/');
  });
}

std::vector<relinkPage::Line> lines(const MoveCheck::Done& done, const std::vector<MoveCheck::Step>& steps,
                                    const std::set<std::string>& open) {
  using Line = relinkPage::Line;
  // The files each open project loses, once each, in ascending order.
  std::map<std::string, std::set<std::string>> lost;
  // Links are gathered only for open projects, since closed ones show no file rows. The set merges
  // several links from one project to the same file into one row, and links without a found file
  // are left out.
  if (!open.empty()) {
    for (const auto& found : done.lost.links) {
      if (found.actual && open.contains(found.project.str())) lost[found.project.str()].insert(found.actual.str());
    }
  }
  // These point into done.users and are used only during this call; the rows returned hold copies
  // of the text.
  std::vector<const Report::User*> moving;
  std::vector<const Report::User*> staying;
  // Each project lands in exactly one section, and the order of done.users is kept within it.
  for (const auto& user : done.users) (moves(user.id, steps) ? moving : staying).push_back(&user);

  std::vector<Line> out;
  const auto section = [&](const QString& name, const std::vector<const Report::User*>& users) {
    // An empty section gets no head, so an answer without users gives an empty list.
    if (users.empty()) return;
    out.push_back(Line{.kind = Line::Kind::head,
                       .objectName = QStringLiteral("sectionHead"),
                       .id = name.toStdString(),
                       .name = name,
                       .count = plainCount(static_cast<std::int64_t>(users.size()))});
    for (const auto* user : users) {
      const bool expanded = open.contains(user->id);
      out.push_back(Line{.kind = Line::Kind::row,
                         .objectName = QStringLiteral("projectRow"),
                         .id = user->id,
                         .name = QString::fromStdString(user->name),
                         .detail = QString::fromStdString(user->place),
                         .help = QString::fromStdString(user->id),
                         .icon = expanded ? "chevron.down" : "chevron.right",
                         .tap = Line::Act::toggle,
                         .count = countPhrase(user->files, QStringLiteral("file"))});
      if (!expanded) continue;
      const auto files = lost.find(user->id);
      // An open project with no gathered files keeps its row, with nothing under it.
      if (files == lost.end()) continue;
      for (const auto& file : files->second) {
        // The id joins project and file because one lost file can appear under several open
        // projects, and the path alone would then give two rows the same id.
        out.push_back(Line{.kind = Line::Kind::file,
                           .objectName = QStringLiteral("fileRow"),
                           .id = user->id + "\n" + file,
                           .name = QString::fromStdString(file),
                           .help = QString::fromStdString(file),
                           .from = file});
      }
    }
  };
  section(moveWords::moving, moving);
  section(moveWords::staying, staying);
  return out;
}

}  // namespace movePage
}  // namespace vantrel
