/*
 * Turns a relink plan and the state around it into what a page shows: title, subtitle, progress
 * and count texts, and one flat list of rows. Each function works only from its arguments. The
 * state decides first: looking, writing and done have their own texts, and otherwise the plan
 * speaks. lines() builds the rows through the add… helpers, each of which appends its own section,
 * and the caller's set of open ids says which groups and folders are unfolded. writes() is the one
 * test of whether a project will be written, so the rows, the counts and canRelink agree.
 */
#include "app/state/RelinkPage.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "app/state/Wording.h"
#include "core/files/Link.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel::relinkPage {
namespace {

// The page's own words.
namespace words {
const QString looking = QStringLiteral("Looking for the files…");
const QString comparing = QStringLiteral("Comparing names in this folder.");
const QString goesOn = QStringLiteral("You can close this window. Relinking goes on.");
const QString nothingRelinked = QStringLiteral("Nothing was relinked.");
const QString relinked = QStringLiteral("Relinked.");
// Ends in a space because subtitle() may append the sentence about the finished projects straight
// after it.
const QString stopped = QStringLiteral("Stopped. Finished projects were kept. ");
const QString replacedKept = QStringLiteral("replaced, with backups kept");
const QString gotACopy = QStringLiteral("got a copy that finds its files");
// Starts with the full stop that ends the sentence subtitle() builds from a project count and one
// of the two phrases above.
const QString readAgain = QStringLiteral(". Each one was read again to check.");
const QString nothingToRelink = QStringLiteral("Nothing to relink.");
const QString eachGetsACopy =
    QStringLiteral("Each project gets a copy that finds its files. The originals aren't touched.");
const QString everyFinds = QStringLiteral("Every project finds its files.");
const QString chooseWhere = QStringLiteral("Choose where they are now, or look in another folder or drive.");

const QString movedSameWay = QStringLiteral("Moved the same way");
const QString found = QStringLiteral("Found");
const QString sameName = QStringLiteral("Same name, maybe not the same file");
const QString notFoundYet = QStringLiteral("Not found yet");
const QString projects = QStringLiteral("Projects");
const QString leftAsTheyWere = QStringLiteral("Left as they were");
const QString stillNotFound = QStringLiteral("Still not found");
const QString relinkedHead = QStringLiteral("Relinked");

const QString useIt = QStringLiteral("Use it");
const QString forget = QStringLiteral("Forget this move");
const QString showFiles = QStringLiteral("Show the files");
const QString choose = QStringLiteral("Choose…");
const QString chooseFolder = QStringLiteral("Choose folder…");
const QString notThere = QStringLiteral("not there");
const QString open = QStringLiteral("Open");

const QString leftAsItIs = QStringLiteral("Left as it is");
const QString noneFound = QStringLiteral("None of its files are found yet");
const QString replaced = QStringLiteral("Replaced");
const QString becomes = QStringLiteral("Becomes ");
const QString follows = QStringLiteral("Uses a project that gets a copy");
}  // namespace words

// Decodes as UTF-8, so bytes that are not valid UTF-8 do not survive. The id, from and to fields
// of a row therefore keep the std::string, and only shown text goes through here.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// The last path component, as the platform's file paths have it.
QString pathName(const std::string& path) { return qs(PathParts::of(path).name); }

QString linkName(const Link& link) { return qs(link.name()); }
// The folder comes from a path as a project holds it, so Link names it, not PathParts as in
// pathName.
QString folderName(const std::string& folder) { return qs(Link(folder, Link::Use::media, Link::Entry::folder).name()); }

std::int64_t count(std::size_t size) { return static_cast<std::int64_t>(size); }

// Splits the groups between the two addGroups calls in lines(), so each group lands under exactly
// one head. A way not listed here falls under "Same name, maybe not the same file".
bool isFound(Relink::Way way) {
  return way == Relink::Way::picked || way == Relink::Way::rule || way == Relink::Way::moved;
}

// The title doubles as the row's id, so two heads in one list need different titles. Without n the
// count stays blank, which differs from a count of 0.
Line head(const QString& title, std::optional<std::int64_t> n) {
  return Line{.kind = Line::Kind::head,
              .objectName = QStringLiteral("sectionHead"),
              .id = title.toStdString(),
              .name = title,
              .count = n ? plainCount(*n) : QString()};
}

// The id is the old path, not the shown text, which the callers vary. The fix travels with the row
// so that the choose control has the file it is about.
Line chooseLine(const Relink::Fix& fix, QString text) {
  return Line{.kind = Line::Kind::file,
              .objectName = QStringLiteral("fileRow"),
              .id = fix.from,
              .name = std::move(text),
              .controls = {{.act = Line::Act::choose, .text = words::choose}},
              .fix = fix};
}

// A group of one file is shown as that file, under its link's name; a group of any other size is
// shown as a move, under the name of its new folder. The help text has both paths in full, since
// the detail may be shortened by moveText.
Line groupLine(const Relink::Group& group, bool expanded) {
  const bool one = group.files.size() == 1;
  QString detail;
  if (!group.short_.empty()) {
    // Only a prefix: the separator at its end expects the path or move that is appended next in
    // every case.
    detail = countPhrase(count(group.short_.size()), QStringLiteral("file")) + QStringLiteral(" not there  ·  ");
  }
  // Reads as (one and has a new path) ? path : move. front() is reached only when there is exactly
  // one file, so a group without files falls through to the move.
  detail += one && group.files.front().to ? qs(*group.files.front().to) : qs(moveText(group.from, group.to));
  Line line{.objectName = QStringLiteral("groupRow"),
            .id = group.id(),
            .name = one ? linkName(group.files.front().link) : pathName(group.to),
            .detail = detail,
            .help = qs(group.from) + QLatin1Char('\n') + qs(group.to),
            .on = group.on,
            .tap = Line::Act::tick,
            .count = plainCount(count(group.files.size())),
            .countPad = 8,
            .from = group.from,
            .to = group.to};
  // Only a group that came from a rule has a move to forget. The control goes in before the
  // toggle, which keeps the toggle last on every group row.
  if (group.way == Relink::Way::rule) {
    line.controls.push_back({.act = Line::Act::forget, .symbol = "xmark", .help = words::forget});
  }
  line.controls.push_back(
      {.act = Line::Act::toggle, .symbol = expanded ? "chevron.down" : "chevron.right", .help = words::showFiles});
  return line;
}

// Goes over the groups twice, because the head stands above its rows yet shows the total of their
// files.
void addGroups(std::vector<Line>& out, const Relink& plan, bool found, const QString& title,
               const std::set<std::string>& open) {
  std::int64_t files = 0;
  bool any = false;
  for (const auto& group : plan.groups) {
    if (isFound(group.way) != found) continue;
    any = true;
    files += count(group.files.size());
  }
  // Tests for a matching group, not for the file total: a group with no files still gets its head
  // and row, with a count of 0.
  if (!any) return;
  out.push_back(head(title, files));
  for (const auto& group : plan.groups) {
    if (isFound(group.way) != found) continue;
    const std::string id = group.id();
    const bool expanded = open.contains(id);
    out.push_back(groupLine(group, expanded));
    if (!expanded) continue;
    // A file with a new path shows that path in full; one without shows the name of its old link.
    for (const auto& fix : group.files) out.push_back(chooseLine(fix, fix.to ? qs(*fix.to) : linkName(fix.link)));
    // Entries that are not there come after the files and have no control, only the end text.
    for (const auto& entry : group.short_) {
      out.push_back(Line{.kind = Line::Kind::file,
                         .objectName = QStringLiteral("shortRow"),
                         .id = entry,
                         .name = qs(entry),
                         .endText = words::notThere});
    }
  }
}

// Here a tap on the folder row unfolds it, while on a group row a tap ticks and a control unfolds.
// Folder keys and group ids are looked up in the same open set.
void addLost(std::vector<Line>& out, const Relink& plan, const std::set<std::string>& open) {
  if (plan.lost.empty()) return;
  out.push_back(head(words::notFoundYet, count(plan.lost.size())));
  for (auto& folder : lostFolders(plan.lost)) {
    const bool expanded = open.contains(folder.key);
    out.push_back(Line{.objectName = QStringLiteral("folderRow"),
                       .id = folder.key,
                       .name = folderName(folder.key),
                       .detail = qs(folder.key),
                       .icon = expanded ? "chevron.down" : "chevron.right",
                       .tap = Line::Act::toggle,
                       .count = plainCount(count(folder.fixes.size())),
                       .countPad = 14,
                       .controls = {{.act = Line::Act::chooseFolder, .text = words::chooseFolder}},
                       .from = folder.key});
    if (!expanded) continue;
    for (const auto* fix : folder.fixes) out.push_back(chooseLine(*fix, linkName(fix->link)));
  }
}

// Needs a plan; lines() returns before this call when there is none.
void addProjects(std::vector<Line>& out, const Shown& shown) {
  const Relink& plan = *shown.plan;
  const bool writing = std::holds_alternative<Writing>(shown.state);
  bool any = false;
  for (const auto& project : plan.projects) {
    const bool written = writes(project);
    // Rows are left out when there is nothing to write, except for projects in ticks. Take a
    // project with 0 files that follows another: once unticked, writes() is false, and without its
    // entry in ticks the row would vanish and could not be ticked again.
    if (project.files <= 0 && !shown.ticks.contains(project.id()) && !written) continue;
    // The head is added with the first row that stays, so an empty section has none. Its number is
    // the projects to be written, not the rows: five rows with two unticked show 3.
    if (!any) out.push_back(head(words::projects, writeCount(&plan)));
    any = true;
    QString detail;
    // The order of these tests matters. Past the first two the project is ticked and written, so
    // one that reaches the last branch has no files of its own and is there only because it
    // follows.
    if (!project.on) {
      detail = words::leftAsItIs;
    } else if (!written) {
      detail = words::noneFound;
    } else if (project.files > 0 && shown.output.kind == Relink::Output::Kind::replace) {
      detail = words::replaced;
    } else if (project.files > 0) {
      detail = words::becomes + pathName(project.to);
    } else {
      detail = words::follows;
    }
    // While writing runs the rows stay visible but are disabled, so the ticks can't change under
    // it.
    out.push_back(Line{.objectName = QStringLiteral("projectRow"),
                       .id = project.id(),
                       .name = pathName(project.from),
                       .detail = detail,
                       .on = project.on,
                       .tap = Line::Act::tick,
                       .count = project.files >= 1 ? countPhrase(project.files, QStringLiteral("file")) : QString(),
                       .enabled = !writing,
                       .from = project.id()});
  }
}

void addResult(std::vector<Line>& out, const Relink::Done& done) {
  if (!done.failed.empty()) {
    out.push_back(head(words::leftAsTheyWere, count(done.failed.size())));
    // Copied out of the result to be sorted by path for display; done itself is const and stays as
    // it is.
    std::vector<std::pair<std::string, std::string>> failed(done.failed.begin(), done.failed.end());
    std::stable_sort(failed.begin(), failed.end(),
                     [](const auto& a, const auto& b) { return text::before(a.first, b.first); });
    for (const auto& [path, message] : failed) {
      out.push_back(
          Line{.objectName = QStringLiteral("failedRow"), .id = path, .name = pathName(path), .detail = qs(message)});
    }
  }
  if (!done.gaps.empty()) {
    out.push_back(head(words::stillNotFound, count(done.gaps.size())));
    for (const auto& gap : done.gaps) {
      out.push_back(Line{.objectName = QStringLiteral("gapRow"), .id = gap, .name = qs(gap)});
    }
  }
  if (!done.made.empty()) {
    out.push_back(head(words::relinkedHead, count(done.made.size())));
    // The id is the original's path, but from holds the written file, so the open control gets the
    // new project. The detail is the backup's path when there is one, else the folder the copy
    // went to.
    for (const auto& record : done.made) {
      out.push_back(Line{.objectName = QStringLiteral("madeRow"),
                         .id = record.from,
                         .name = pathName(record.to),
                         .detail = record.backup ? QStringLiteral("Backup: ") + qs(*record.backup)
                                                 : qs(PathParts::of(record.to).folder),
                         .controls = {{.act = Line::Act::open, .text = words::open}},
                         .from = record.to});
    }
  }
}

}  // namespace

// Unticked is never written. Ticked with 0 files is written only if it follows a project that gets
// a copy.
bool writes(const Relink::Project& project) { return project.on && (project.files > 0 || project.follows); }

// A null plan counts as 0 here and in the two functions below, so title() and its like can pass
// shown.plan.get() unchecked.
std::int64_t writeCount(const Relink* plan) {
  if (plan == nullptr) return 0;
  return std::count_if(plan->projects.begin(), plan->projects.end(),
                       [](const auto& project) { return writes(project); });
}

std::int64_t offFiles(const Relink* plan) {
  if (plan == nullptr) return 0;
  std::int64_t files = 0;
  for (const auto& group : plan->groups) {
    if (!group.on) files += count(group.files.size());
  }
  return files;
}

// Files in unticked groups count as not found, though they have a proposal: 3 lost files and an
// unticked group of 4 make 7.
std::int64_t unfound(const Relink* plan) {
  if (plan == nullptr) return 0;
  return count(plan->lost.size()) + offFiles(plan);
}

// For a finished run, nothing made wins over everything else, even when projects failed. Otherwise
// gaps and failures are added up: 2 gaps and 1 failure read as 3 problems.
QString title(const Shown& shown) {
  if (std::holds_alternative<Looking>(shown.state)) return words::looking;
  if (std::holds_alternative<Writing>(shown.state)) return QStringLiteral("Relinking ") + qs(shown.name) + ".";
  if (const auto* done = std::get_if<Relink::Done>(&shown.state)) {
    if (done->made.empty()) return words::nothingRelinked;
    if (done->gaps.empty() && done->failed.empty()) return words::relinked;
    return QStringLiteral("Relinked, with ") +
           countPhrase(count(done->gaps.size() + done->failed.size()), QStringLiteral("problem")) + ".";
  }
  const Relink* plan = shown.plan.get();
  if (plan != nullptr && plan->files > 0) {
    return QStringLiteral("Relink ") + countPhrase(plan->files, QStringLiteral("file")) + ".";
  }
  // Reached with no plan, or with one that relinks no file. No plan gives 0 and so reads as
  // nothing to relink.
  const std::int64_t left = unfound(plan);
  if (left == 0) return words::nothingToRelink;
  return countPhrase(left, QStringLiteral("file")) + QStringLiteral(" to find.");
}

// Tests the states in the same order as title(), so the two lines always speak of the same one.
QString subtitle(const Shown& shown) {
  if (const auto* looking = std::get_if<Looking>(&shown.state)) {
    if (looking->seen == 0) return words::comparing;
    return countPhrase(looking->seen, QStringLiteral("item")) + QStringLiteral(" looked at.");
  }
  if (std::holds_alternative<Writing>(shown.state)) return words::goesOn;
  if (const auto* done = std::get_if<Relink::Done>(&shown.state)) {
    // A run that was not stopped and made nothing gives an empty subtitle. When projects were
    // made, the first record's backup picks the wording for all of them.
    QString text = done->stopped ? words::stopped : QString();
    if (!done->made.empty()) {
      text += countPhrase(count(done->made.size()), QStringLiteral("project")) + QLatin1Char(' ') +
              (done->made.front().backup ? words::replacedKept : words::gotACopy) + words::readAgain;
    }
    return text;
  }
  const Relink* plan = shown.plan.get();
  if (plan != nullptr && plan->files > 0) {
    if (shown.output.kind == Relink::Output::Kind::replace) {
      return QStringLiteral("The originals are kept in ") + pathName(shown.output.backup) +
             QStringLiteral(", then replaced.");
    }
    return words::eachGetsACopy;
  }
  if (unfound(plan) == 0) return words::everyFinds;
  return words::chooseWhere;
}

QString progressText(const Writing& writing) {
  return plainCount(writing.done) + QStringLiteral(" of ") + countPhrase(writing.total, QStringLiteral("project")) +
         QStringLiteral(" · ") + qs(writing.name);
}

// A total below 2 divides by 1, which keeps a total of 0 from dividing by zero. 3 of 4 gives 0.75,
// 1 of 1 gives 1.
double progressFraction(const Writing& writing) {
  return static_cast<double>(writing.done) / static_cast<double>(writing.total < 2 ? 1 : writing.total);
}

// With no project to write both parts are empty, even if an estimate is at hand.
CountText countText(const Shown& shown) {
  const std::int64_t written = writeCount(shown.plan.get());
  if (written == 0) return {};
  return {countPhrase(written, QStringLiteral("project")),
          shown.estimate ? QStringLiteral(" · ") + *shown.estimate : QString()};
}

// A stale plan can't be started even though its rows still show.
bool canRelink(const Shown& shown) {
  return std::holds_alternative<Ready>(shown.state) && !shown.stale && writeCount(shown.plan.get()) > 0;
}

// A record without a backup is one that was written as a copy; a run that made nothing offers no
// clean-up.
bool offersCleanUp(const Relink::Done& done) {
  return std::any_of(done.made.begin(), done.made.end(), [](const Relink::Record& record) { return !record.backup; });
}

// Old paths may come from another system, so both separators split. Empty segments are dropped:
// "C:\Media\\a.wav" gives "C:", "Media", "a.wav".
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // Runs one step past the end, where the end counts as a separator; otherwise the last segment
  // would be lost.
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/' && path[at] != '\\') continue;
    if (at > start) segments.push_back(path.substr(start, at - start));
    start = at + 1;
  }
  return segments;
}

// Leaves out the leading folders both sides share. "/Volumes/A/clips" to "/Volumes/B/clips" shares
// one segment and gives "A › clips  →  B › clips". Equal paths come back whole, with no arrow.
std::string moveText(const std::string& from, const std::string& to) {
  if (from == to) return from;
  const auto a = splitPath(from);
  // The new side is a path of this machine: only "/" separates.
  std::vector<std::string> b;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= to.size(); ++at) {
    if (at < to.size() && to[at] != '/') continue;
    if (at > start) b.push_back(to.substr(start, at - start));
    start = at + 1;
  }
  std::size_t shared = 0;
  while (shared < a.size() && shared < b.size() && a[shared] == b[shared]) ++shared;
  // The minus one leaves at least the last segment on each side: "/a/b" to "/a/b/c" shares 2 but
  // drops only 1, giving "b  →  b › c". Signed, because a path without segments gives -1 here,
  // which the next line turns into 0.
  const std::ptrdiff_t fit = std::min({static_cast<std::ptrdiff_t>(shared), static_cast<std::ptrdiff_t>(a.size()) - 1,
                                       static_cast<std::ptrdiff_t>(b.size()) - 1});
  const std::size_t k = fit < 1 ? 0 : static_cast<std::size_t>(fit);
  const auto join = [k](const std::vector<std::string>& segments) {
    std::string text;
    for (std::size_t n = k; n < segments.size(); ++n) {
      if (n > k) text += " › ";
      text += segments[n];
    }
    return text;
  };
  return join(a) + "  →  " + join(b);
}

// Gathers lost files under the topmost folder that itself directly holds a lost file. The result
// points into `lost`, which must outlive it and not change meanwhile.
std::vector<LostFolder> lostFolders(const std::vector<Relink::Fix>& lost) {
  // The folders of lost files in the order met, each with the fixes directly in it.
  std::vector<std::string> folders;
  // Maps each folder to the positions of its files in `lost`. The separate vector keeps the order
  // met, which the map does not.
  std::unordered_map<std::string, std::vector<std::size_t>> in;
  for (std::size_t n = 0; n < lost.size(); ++n) {
    auto [at, added] = in.try_emplace(Relink::folder(lost[n].from));
    if (added) folders.push_back(at->first);
    at->second.push_back(n);
  }
  // A folder's key is the shortest of the folders of lost files that equals it or holds
  // it at a separator: its shortest prefix, ending before a "/" or "\", that is one of
  // them, else itself.
  std::unordered_map<std::string, std::vector<std::size_t>> byKey;
  std::vector<std::string> keys;
  // A second pass, since a parent may be met after its subfolder and all folders must be known
  // before keys are chosen.
  for (const auto& folder : folders) {
    std::string key = folder;
    // Prefixes are tried from the shortest, so the first hit is the topmost. With "/m/a", "/m/a/b"
    // and "/m/ab" lost from, "/m/a/b" goes under "/m/a", while "/m/ab" stays on its own because no
    // separator follows its "/m/a".
    for (std::size_t at = 0; at < folder.size(); ++at) {
      if (folder[at] != '/' && folder[at] != '\\') continue;
      const std::string prefix = folder.substr(0, at);
      // A bare name's empty folder holds nothing else.
      if (!prefix.empty() && in.contains(prefix)) {
        key = prefix;
        break;
      }
    }
    auto [slot, added] = byKey.try_emplace(key);
    if (added) keys.push_back(key);
    const auto& own = in.at(folder);
    // Appends folder by folder, which can mix the order: files 0 and 2 in "/a" and file 1 in
    // "/a/b" arrive as 0, 2, 1.
    slot->second.insert(slot->second.end(), own.begin(), own.end());
  }
  std::vector<LostFolder> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    auto& indices = byKey.at(key);
    std::sort(indices.begin(), indices.end());  // the order of `lost`
    LostFolder folder{.key = key, .fixes = {}};
    folder.fixes.reserve(indices.size());
    for (const auto n : indices) folder.fixes.push_back(&lost[n]);
    out.push_back(std::move(folder));
  }
  // Folders with the most lost files come first, so one choice there can help the most; equal
  // counts go by key.
  std::sort(out.begin(), out.end(), [](const LostFolder& a, const LostFolder& b) {
    if (a.fixes.size() != b.fixes.size()) return a.fixes.size() > b.fixes.size();
    return text::before(a.key, b.key);
  });
  return out;
}

// A finished run shows its result alone, without the plan or the open set. In the other states the
// plan's rows show whenever there is a plan, also while looking or writing.
std::vector<Line> lines(const Shown& shown, const std::set<std::string>& open) {
  std::vector<Line> out;
  if (const auto* done = std::get_if<Relink::Done>(&shown.state)) {
    addResult(out, *done);
    return out;
  }
  if (!shown.plan) return out;
  // The suggestion stands above the groups and only offers its rule; its files are not in the
  // counts below.
  if (shown.more) {
    out.push_back(head(words::movedSameWay, std::nullopt));
    out.push_back(
        Line{.objectName = QStringLiteral("suggestionRow"),
             .id = shown.more->rule.id(),
             .name = countPhrase(shown.more->files, QStringLiteral("more file")) + QStringLiteral(" would be found"),
             .detail = qs(moveText(shown.more->rule.from, shown.more->rule.to)),
             .icon = "arrow.turn.down.right",
             .controls = {{.act = Line::Act::useIt, .text = words::useIt}},
             .from = shown.more->rule.from,
             .to = shown.more->rule.to});
  }
  addGroups(out, *shown.plan, true, words::found, open);
  addGroups(out, *shown.plan, false, words::sameName, open);
  addLost(out, *shown.plan, open);
  addProjects(out, shown);
  return out;
}

}  // namespace vantrel::relinkPage
