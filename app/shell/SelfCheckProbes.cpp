/*
 * Answers the self-check's small questions by reading the Checker, the controllers and the disk.
 * Where a controller's state is a variant, a state other than Done gives an empty optional, so
 * callers can poll these functions inside a wait. The plan helpers turn plans into path lists,
 * which allExist, anyExists and allOnlineOnly can then test. For running programs, runningApps
 * reads /proc, bundleIDs drops the entries without a program and designAppsAmong filters the rest.
 * collectStopping stands apart, since it really runs a copy.
 */
#include "app/shell/SelfCheckProbes.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <stop_token>

#include "app/shell/AppDelegate.h"
#include "core/files/Cloud.h"
#include "core/platform/Cancel.h"

namespace vantrel::selfcheck {
namespace {

// stat follows symbolic links, so a link whose target is gone counts as absent, as does a path
// that cannot be reached.
bool existsFollowing(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// "/a/b.aep" gives "b.aep", a path without a slash comes back whole, and one ending in a slash
// gives an empty name.
std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sizes are compared first because the subtraction is unsigned: with a text shorter than the
// ending it would wrap to a huge position and compare would throw.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool checkStarted(AppDelegate& app) { return app.checker().state().checking() != nullptr; }

bool panelEmpty(AppDelegate& app) { return app.checker().state().empty(); }

SharedReport panelReport(AppDelegate& app) { return app.checker().state().shared(); }

// A folder without an entry is not the same as a count of 0: asking for 0 is then false as well.
bool oldCountIs(AppDelegate& app, const std::string& folder, std::int64_t count) {
  const auto& old = app.checker().old();
  const auto found = old.find(folder);
  return found != old.end() && found->second == count;
}

bool oldCountGone(AppDelegate& app, const std::string& folder) { return !app.checker().old().contains(folder); }

// The outer optional tells whether the check is finished, the inner one whether it knew other
// folders; a finished check can have an answer with the inner one empty.
std::optional<std::pair<Others::Lost, std::optional<Others::Known>>> moveDone(const MoveCheck& move) {
  const auto* done = std::get_if<MoveCheck::Done>(&move.state());
  if (done == nullptr) return std::nullopt;
  return std::make_pair(done->lost, done->known);
}

// Stricter than moveDone: a finished check that knew no other folders gives none here.
std::optional<Others::Lost> moveLost(const MoveCheck& move) {
  const auto* done = std::get_if<MoveCheck::Done>(&move.state());
  if (done == nullptr || !done->known) return std::nullopt;
  return done->lost;
}

bool othersSearched(const OtherFolders& folders) { return !folders.now() && folders.searched().has_value(); }

bool othersFound(const OtherFolders& folders) { return othersSearched(folders) && folders.projectCount() > 0; }

std::optional<std::vector<std::string>> collectDone(const Collector& collector) {
  const auto* done = std::get_if<Collector::Done>(&collector.state());
  if (done == nullptr) return std::nullopt;
  return done->notes;
}

bool relinkReady(const Relinker& relinker) { return relinker.ready(); }

std::optional<Relink::Done> relinkDone(const Relinker& relinker) {
  const auto* done = std::get_if<Relinker::Done>(&relinker.state());
  if (done == nullptr) return std::nullopt;
  return done->result;
}

void ignoreRenewal(Scan::Result /*result*/, Date /*date*/) {}

// The progress callback only requests the stop; the run has to notice the token and throw
// Cancelled, and that exception is what counts as success.
bool collectStopping(const Collect& plan, const std::string& file) {
  std::stop_source stopper;
  const auto progress = [&stopper, &file](std::int64_t /*bytes*/, const std::string& name) {
    // Progress may name a file by its whole path, so the last component is compared too.
    if (name == file || lastComponent(name) == file) stopper.request_stop();
  };
  try {
    plan.run(progress, stopper.get_token());
  } catch (const Cancelled&) {
    return true;
  } catch (const std::exception&) {
    return false;
  }
  // The run reached its end: the file was not named, or the stop came too late to take effect.
  return false;
}

bool targetsExist(const Collect& plan) {
  // allExist is true for an empty list, so a plan that copies nothing has to be turned away here.
  // A plan without projects still passes.
  if (plan.copies.empty()) return false;
  return allExist(copyTargets(plan.copies)) && allExist(projectTargets(plan.projects));
}

std::vector<std::string> copyTargets(const std::vector<Collect::Copy>& copies) {
  std::vector<std::string> paths;
  for (const auto& copy : copies) paths.push_back(copy.to);
  return paths;
}

std::vector<std::string> projectTargets(const std::vector<Collect::Project>& projects) {
  std::vector<std::string> paths;
  for (const auto& project : projects) paths.push_back(project.to);
  return paths;
}

std::vector<std::string> awaySources(const std::vector<CleanUp::Item>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(item.from);
  return paths;
}

// An item's id serves as its path.
std::vector<std::string> itemPaths(const std::vector<Online::Item>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(item.id);
  return paths;
}

// The leading slash makes "later" a whole folder name: "/x/later/fill_test.png" matches,
// "/x/sooner-later/fill_test.png" does not.
bool hasFillTest(const std::vector<Collect::Copy>& copies) {
  return std::any_of(copies.begin(), copies.end(),
                     [](const Collect::Copy& copy) { return endsWith(copy.from, "/later/fill_test.png"); });
}

// Gives two entries per link and keeps repeats: three links in one project give six entries, with
// the project's name three times. Callers that want distinct names put them in a set.
std::vector<std::string> linkNames(const std::vector<Scan::Found>& links) {
  std::vector<std::string> names;
  for (const auto& found : links) {
    names.push_back(found.link.name());
    names.push_back(lastComponent(found.project.str()));
  }
  return names;
}

// Through the slash in the ending, "/a/MyOther.aep" does not count as "/a/Other.aep".
bool allInOther(const std::vector<Scan::Found>& links) {
  return std::all_of(links.begin(), links.end(),
                     [](const Scan::Found& found) { return endsWith(found.project.str(), "/Other.aep"); });
}

bool placeNamesComplete(const std::vector<Report::Place>& places) {
  return std::all_of(places.begin(), places.end(), [](const Report::Place& place) {
    // The report lists names only where it warns.
    if (place.standing > Standing::locked) return true;
    // Compares numbers only: 4 files with 3 names fail, whatever the names are.
    return static_cast<std::int64_t>(place.names.size()) == place.files;
  });
}

// False for an empty list.
bool anyExists(const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), existsFollowing);
}

// True for an empty list, so callers for whom nothing planned is a failure must test for that
// themselves, as targetsExist does.
bool allExist(const std::vector<std::string>& paths) {
  return std::all_of(paths.begin(), paths.end(), existsFollowing);
}

bool allOnlineOnly(const std::vector<std::string>& paths) {
  return std::all_of(paths.begin(), paths.end(), [](const std::string& path) { return Cloud::isOnlineOnly(path); });
}

std::vector<std::string> visibleEntries(const std::string& folder) {
  std::vector<std::string> names;
  const QDir dir(QString::fromStdString(folder));
  if (!dir.exists()) return names;
  // The System filter adds broken symbolic links and special files, which would otherwise be left
  // out unnoticed. Names come unsorted.
  for (const QString& name :
       dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)) {
    if (!name.startsWith('.')) names.push_back(name.toStdString());
  }
  return names;
}

// Matches inside longer words as well: the name "Clip" is found in "Clipboard". That is why very
// short names are removed with longEnough beforehand.
bool mentionsAny(const QSet<QString>& names, const QString& text) {
  return std::any_of(names.begin(), names.end(),
                     [&text](const QString& name) { return text.contains(name, Qt::CaseSensitive); });
}

bool longEnough(const QString& name) { return name.size() > 3; }

QStringList asStrings(const std::vector<std::string>& pieces) {
  QStringList strings;
  for (const auto& piece : pieces) strings.append(QString::fromStdString(piece));
  return strings;
}

// Takes a snapshot: processes may start or end while the folder is being read.
std::vector<std::optional<QString>> runningApps() {
  std::vector<std::optional<QString>> apps;
  const QDir proc(QStringLiteral("/proc"));
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    entry.toLongLong(&number);
    // Process folders in /proc have a number as their name; others, such as "sys", are passed
    // over.
    if (!number) continue;
    QFile line(proc.filePath(entry + QStringLiteral("/cmdline")));
    // A process that ended since the listing, or one that may not be read, still gets its entry,
    // only without a program.
    if (!line.open(QIODevice::ReadOnly)) {
      apps.emplace_back(std::nullopt);
      continue;
    }
    // The arguments are separated by NUL bytes; the first is the program.
    const QByteArray first = line.read(4096).split('\0').value(0);
    if (first.isEmpty()) {
      apps.emplace_back(std::nullopt);
    } else {
      apps.emplace_back(QString::fromLocal8Bit(first));
    }
  }
  return apps;
}

QStringList bundleIDs(const std::vector<std::optional<QString>>& apps) {
  QStringList ids;
  for (const auto& app : apps) {
    if (app) ids.append(*app);
  }
  return ids;
}

// The set folds several processes of one program into a single entry, spelled as its command line
// gives it.
QSet<QString> designAppsAmong(const QStringList& ids) {
  QSet<QString> found;
  for (const QString& id : ids) {
    if (id.toLower().contains(QStringLiteral("adobe")) || id.contains(QStringLiteral("maxon"))) found.insert(id);
  }
  return found;
}

// Returns a set so that a later call minus an earlier one gives the programs that appeared in
// between.
QSet<QString> designApps() { return designAppsAmong(bundleIDs(runningApps())); }

}  // namespace vantrel::selfcheck
