/*
 * Turns one snapshot of the Clean Up controller into the words, flags and rows that the page
 * draws. `of` takes the snapshot on the controller's thread; the other functions work from it, or
 * from parts of it, and keep no state, so they may be called in any order. What is drawn from the
 * same snapshot agrees: `title`, `detail` and `foot` start from the same items, state and problem.
 * `title` and `detail` test their cases in the same order, so a case added to one belongs at the
 * same place in the other.
 */
#include "app/state/CleanUpPage.h"

#include <numeric>
#include <utility>

#include "app/state/Collector.h"
#include "app/state/Wording.h"
#include "core/platform/PathParts.h"

namespace vantrel::cleanPage {
namespace {

using relinkPage::Line;

// In seconds, compared with the difference of two Dates. The comparison is strict: a read that is
// exactly 60 seconds old still counts as fresh.
constexpr double kRereadAfter = 60;

// The page's own words.
namespace cleanWords {
const QString checking = QStringLiteral("Checking the old projects…");
const QString reading = QStringLiteral("Reading each one with its relinked copy.");
const QString puttingAway = QStringLiteral("Putting old projects away.");
const QString mayClose = QStringLiteral("You can close this window. The last one is finished first.");
const QString searchFirst = QStringLiteral("Search other folders first.");
const QString nothingPutAway = QStringLiteral("Nothing was put away.");
const QString nothingMoved = QStringLiteral("Nothing was moved.");
const QString nothingToPutAway = QStringLiteral("Nothing to put away.");
const QString whereTheyWere = QStringLiteral("They're where they were.");
const QString canPutBack = QStringLiteral("They can be put back from here.");
const QString eachHasACopy = QStringLiteral("Each one has a relinked copy that finds its files.");
const QString notChecked = QStringLiteral("The relinked copies aren't checked.");
const QString showUpHere = QStringLiteral("Projects show up here after Relink gives them a copy.");
const QString anotherFolder = QStringLiteral("Another folder…");
const QString trash = QStringLiteral("Trash");
const QString moveToTrash = QStringLiteral("Move to Trash");
const QString putAway = QStringLiteral("Put away");
// Ends in a space because lines() appends the copy's file name directly.
const QString replacedBy = QStringLiteral("Replaced by ");
const QString putBack = QStringLiteral("Put back");

// These four head the groups of lines(). Through groupHead they also become the ids of the head
// rows, so they must stay different from one another.
const QString notMoved = QStringLiteral("Not moved");
const QString oldProjects = QStringLiteral("Old projects");
const QString staying = QStringLiteral("Staying");
const QString putAwayHead = QStringLiteral("Put away");
}  // namespace cleanWords

QString fromText(const std::string& text) { return QString::fromStdString(text); }
// For display alone: two projects in different folders can share a last name, which is why the
// rows carry the full path as id and help.
QString lastName(const std::string& path) { return fromText(PathParts::of(path).name); }

bool isReady(const Shown& shown) { return std::holds_alternative<Cleaner::Ready>(shown.state); }

Line groupHead(const QString& title, std::size_t count) {
  return Line{.kind = Line::Kind::head,
              .objectName = QStringLiteral("sectionHead"),
              .id = title.toStdString(),
              .name = title,
              .count = plainCount(static_cast<std::int64_t>(count))};
}

// Trash folders by their names alone: every home trash keeps its items in
// "<data folder>/Trash/files", whichever data folder it was; other drives have
// ".Trash-$uid" or ".Trash/$uid" (and drives written on a Mac ".Trashes").
bool inATrash(const std::string& path) {
  // The first pattern has no closing slash, so one test covers "/.Trash-1000/", "/.Trash/1000/"
  // and "/.Trashes/". The second has one, so the path must go on below "files".
  return path.find("/.Trash") != std::string::npos || path.find("/Trash/files/") != std::string::npos;
}

}  // namespace

// The plan is shared, not rebuilt: the snapshot keeps it alive even after the controller has
// published another. `now` comes from the controller's own clock, the one that dated `read`, so
// the age of the read is a difference within one clock.
Shown of(const Cleaner& c) {
  return Shown{.state = c.state(),
               .plan = c.plan(),
               .options = c.options(),
               .away = c.away(),
               .last = c.last(),
               .problem = c.problem(),
               .note = c.note(),
               .stale = c.stale(),
               .root = c.root(),
               .unread = c.unread(),
               .read = c.read(),
               .now = c.services().clock()};
}

// Looking isn't ruled out, because a controller starts in that state before anything was read.
// `read` is then the distant past, so the age test asks for the first read.
bool readsAgain(const Shown& shown) {
  if (std::holds_alternative<Cleaner::Moving>(shown.state)) return false;
  return shown.problem.has_value() || shown.now - shown.read > kRereadAfter;
}

std::vector<CleanUp::Item> ready(const Shown& shown) {
  return shown.plan ? shown.plan->ready() : std::vector<CleanUp::Item>{};
}

// The state is tested first because a new run leaves the previous run's `last` in place until its
// own result is published; testing `last` earlier would show the old outcome during the new run. A
// problem comes before `last`, since the read after a run can publish both.
QString title(const Shown& shown) {
  if (std::holds_alternative<Cleaner::Looking>(shown.state)) return cleanWords::checking;
  if (std::holds_alternative<Cleaner::Moving>(shown.state)) return cleanWords::puttingAway;
  if (shown.problem) return cleanWords::searchFirst;
  if (shown.last) {
    // `away` counts the moved projects in both directions; `back` just picks the ending of the
    // sentence.
    const auto& done = shown.last->done;
    if (done.refused) return cleanWords::nothingPutAway;
    if (done.away.empty()) return cleanWords::nothingMoved;
    const QString moved = countPhrase(static_cast<std::int64_t>(done.away.size()), QStringLiteral("old project"));
    return moved + (shown.last->back ? QStringLiteral(" put back.") : QStringLiteral(" put away."));
  }
  const auto items = ready(shown);
  // Reached without a plan, with an empty plan, and also when items exist but none is ready.
  // detail() tells the last case apart through showsChoices().
  if (items.empty()) return cleanWords::nothingToPutAway;
  return QStringLiteral("Put away ") +
         countPhrase(static_cast<std::int64_t>(items.size()), QStringLiteral("old project")) + QLatin1Char('.');
}

QString detail(const Shown& shown) {
  if (std::holds_alternative<Cleaner::Looking>(shown.state)) return cleanWords::reading;
  if (std::holds_alternative<Cleaner::Moving>(shown.state)) return cleanWords::mayClose;
  if (shown.problem) return fromText(*shown.problem);
  if (shown.last) {
    const auto& done = shown.last->done;
    if (done.refused) return fromText(*done.refused);
    // Failures come before the usual sentence. With 4 projects put away and 1 failed, the title
    // counts the 4 and this line says that one stayed where it was.
    if (!done.failed.empty()) {
      const auto failed = static_cast<std::int64_t>(done.failed.size());
      return countPhrase(failed, QStringLiteral("project")) + QStringLiteral(" stayed where ") +
             (failed == 1 ? QStringLiteral("it was") : QStringLiteral("they were")) + QLatin1Char('.');
    }
    return shown.last->back ? cleanWords::whereTheyWere : cleanWords::canPutBack;
  }
  if (!showsChoices(shown)) return cleanWords::showUpHere;
  // Asks checksShown() rather than `verify`, so that with the Trash the sentence matches the
  // forced checks even when the option itself is off.
  QString text = checksShown(shown.options) ? cleanWords::eachHasACopy : cleanWords::notChecked;
  if (shown.unread >= 1) {
    text += QLatin1Char(' ') + countPhrase(shown.unread, QStringLiteral("project")) +
            QStringLiteral(" in other folders couldn't be read, and may use one of these.");
  }
  return text;
}

// The trash test comes first, because a trash folder can lie inside `root` and would otherwise
// show as a relative path. The slash added to `root` makes the match end at a folder name: with
// root "/work", "/work/old" becomes "old", while "/workshop/old" keeps its full path. A folder
// equal to `root` is shown in full too.
QString placeText(const CleanUp::Away& entry, const std::string& root) {
  if (inATrash(entry.to)) return cleanWords::trash;
  const std::string folder = PathParts::of(entry.to).folder;
  const std::string inside = root + "/";
  if (folder.starts_with(inside)) return fromText(folder.substr(inside.size()));
  return fromText(folder);
}

// Looks at all items, not just the ready ones: after the last tick is taken away the choices stay
// on the page.
bool showsChoices(const Shown& shown) { return shown.plan && !shown.plan->items.empty(); }

QString folderChoice(const CleanUp::Options& options) {
  if (options.place.kind != CleanUp::Place::Kind::folder) return cleanWords::anotherFolder;
  return lastName(options.place.path);
}

bool checksShown(const CleanUp::Options& options) {
  return options.verify || options.place.kind == CleanUp::Place::Kind::trash;
}

QString progressText(const Cleaner::Moving& moving) {
  return plainCount(moving.done) + QStringLiteral(" of ") + countPhrase(moving.total, QStringLiteral("project")) +
         QStringLiteral(" · ") + fromText(moving.name);
}

// Putting back an empty list gives a total of 0, so the divisor is held at 1 or more. 1 of 4 gives
// 0.25, 0 of 0 gives 0.
double progressFraction(const Cleaner::Moving& moving) {
  return static_cast<double>(moving.done) / static_cast<double>(moving.total < 2 ? 1 : moving.total);
}

Foot foot(const Shown& shown) {
  Foot out;
  const auto items = ready(shown);
  if (!items.empty()) {
    // accumulate keeps its sum in the type of the start value; a plain 0 would hold it in an int,
    // too small for sizes beyond about 2 GB.
    const std::int64_t bytes =
        std::accumulate(items.begin(), items.end(), std::int64_t{0},
                        [](std::int64_t sum, const CleanUp::Item& item) { return sum + item.bytes; });
    out.count = countPhrase(static_cast<std::int64_t>(items.size()), QStringLiteral("project"));
    out.size = QStringLiteral(" · ") + collecting::sizeText(bytes);
  }
  // Depends on the entries alone, so the button stays in place, disabled, while files are read or
  // moved. A single entry has its own "Put back" in its row.
  out.putAllBack = shown.away.size() >= 2;
  out.putAllBackEnabled = out.putAllBack && isReady(shown);
  // With a problem the main button gives way to the search of other folders. Otherwise it is
  // missing only when the controller is ready and the plan has no items; during a read or run it
  // stays, disabled.
  if (shown.problem) {
    out.otherFolders = true;
  } else if (showsChoices(shown) || !isReady(shown)) {
    out.main = shown.options.place.kind == CleanUp::Place::Kind::trash ? cleanWords::moveToTrash : cleanWords::putAway;
    // The same conditions under which Cleaner::putAway() starts a run, so an enabled button isn't
    // ignored.
    out.mainEnabled = !items.empty() && isReady(shown) && !shown.stale;
  }
  return out;
}

// Builds the rows from top to bottom, and a group without rows gets no head. The ids are full
// paths, apart from the heads, whose id is their title.
std::vector<Line> lines(const Shown& shown) {
  std::vector<Line> out;
  if (shown.last && !shown.last->done.failed.empty()) {
    const auto& failed = shown.last->done.failed;  // a map: in plain order of the paths
    out.push_back(groupHead(cleanWords::notMoved, failed.size()));
    for (const auto& [path, sentence] : failed) {
      out.push_back(Line{.objectName = QStringLiteral("failedRow"),
                         .id = path,
                         .name = lastName(path),
                         .detail = fromText(sentence),
                         .help = fromText(path)});
    }
  }
  if (shown.plan) {
    // Two passes over the plan, first the items that can go, then those that can't; within each
    // group the plan's order is kept.
    for (const bool can : {true, false}) {
      // Points into the plan's own items, which `shown` holds and nothing changes here, so the
      // pointers stay good until the rows are made.
      std::vector<const CleanUp::Item*> items;
      for (const auto& item : shown.plan->items) {
        if (item.can == can) items.push_back(&item);
      }
      if (items.empty()) continue;
      out.push_back(groupHead(can ? cleanWords::oldProjects : cleanWords::staying, items.size()));
      for (const auto* item : items) {
        Line row{.objectName = can ? QStringLiteral("oldRow") : QStringLiteral("stayingRow"),
                 .id = item->from,
                 .name = lastName(item->from),
                 .detail = item->why ? fromText(*item->why) : QString(),
                 .help = fromText(item->from),
                 .count = collecting::sizeText(item->bytes),
                 .from = item->from};
        if (can) {
          // An item that can go may still carry a `why`; that sentence then wins over the name of
          // its copy.
          if (!item->why) row.detail = cleanWords::replacedBy + lastName(item->copy);
          row.on = item->on;
          // Rows that stay get neither a tick nor an action.
          row.tap = Line::Act::tick;
        }
        out.push_back(std::move(row));
      }
    }
  }
  if (!shown.away.empty()) {
    out.push_back(groupHead(cleanWords::putAwayHead, shown.away.size()));
    for (const auto& entry : shown.away) {
      // The name is the one the project had where it came from, while id and help say where it
      // lies now. Both paths travel with the row so that putting back can find the entry.
      out.push_back(
          Line{.objectName = QStringLiteral("awayRow"),
               .id = entry.to,
               .name = lastName(entry.from),
               .detail = placeText(entry, shown.root) + QStringLiteral("  ·  ") + daysAgo(entry.date, shown.now),
               .help = fromText(entry.to),
               .controls = {{.act = Line::Act::putBack, .text = cleanWords::putBack}},
               .from = entry.from,
               .to = entry.to});
    }
  }
  return out;
}

}  // namespace vantrel::cleanPage
