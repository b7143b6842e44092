/*
 * Turns each finished report into a short record of what went missing and what came back, and
 * keeps these histories in a JSON store. The comparison is made against the missing files left by
 * the previous add, so reports have to be added in the order they were made. A store comes in
 * through loadStore and the fromJson functions and goes out through writeStore and to_json, which
 * must agree on the keys. What the load found has to be passed on to the write, which hands it to
 * makeWayFor.
 */
#include "core/check/History.h"

#include <algorithm>

#include "core/files/Paths.h"
#include "core/platform/Bytes.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {
namespace {

// The project itself or one of the folders above it was not read this time.
bool underNotRead(const std::string& project, const PathSet& notRead) {
  if (notRead.contains(project)) return true;
  // The search starts at 1 to pass over the leading slash: for /a/b/c the whole path is tried,
  // then /a, then /a/b.
  for (std::size_t slash = project.find('/', 1); slash != std::string::npos; slash = project.find('/', slash + 1)) {
    if (notRead.contains(project.substr(0, slash))) return true;
  }
  return false;
}

}  // namespace

void History::add(const Report& report) {
  if (!report.scan) return;
  const Scan::Result& scan = *report.scan;

  Missing now;
  PathSet unsure;
  for (const auto& file : report.each()) {
    if (file.standing == Report::Standing::missing) {
      now.emplace(file.path, file.projects);
    } else if (file.standing == Report::Standing::driveOff || file.standing == Report::Standing::locked) {
      unsure.insert(file.path);
    }
  }
  PathSet notRead(scan.onlineOnly.begin(), scan.onlineOnly.end());
  for (const auto& [path, message] : scan.unread) notRead.insert(path);

  // What this check could not tell about stays as it was.
  Missing carried;
  for (const auto& [path, projects] : missing) {
    if (now.contains(path)) continue;
    // One unread project is enough to carry the file forward, even when its other projects were
    // read.
    const bool untold = unsure.contains(path) || std::any_of(projects.begin(), projects.end(),
                                                             [&](const auto& p) { return underNotRead(p, notRead); });
    if (untold) carried.emplace(path, projects);
  }

  // Counts only what this check saw missing: with 2 missing now and 1 carried forward it says 2,
  // while the map below ends up with 3.
  Check check{.at = report.checked, .files = report.total(), .missing = static_cast<std::int64_t>(now.size())};
  // The first check has nothing to compare with, so it lists no file as new. A carried file that
  // is found missing again is still in the old map, so it is not new a second time.
  if (!checks.empty()) {
    for (const auto& [path, projects] : now) {
      if (!missing.contains(path)) check.new_.push_back(path);
    }
  }
  // Needs the old map, so this runs before it is replaced below.
  for (const auto& [path, projects] : missing) {
    if (!now.contains(path) && !carried.contains(path)) check.gone.push_back(path);
  }

  checks.insert(checks.begin(), std::move(check));
  if (checks.size() > kKept) checks.resize(kKept);
  missing = std::move(now);
  // The two maps share no path, since carried skips what is missing now, so every entry moves
  // over.
  missing.merge(carried);
}

History::Grouped History::missingFiles(const Report::Counted& counted) { return Report::byFile(counted); }

History::Check History::Check::fromJson(const json::Json& in) {
  return Check{.at = json::requireNumber(in, "at"),
               .files = json::requireInt(in, "files"),
               .missing = json::requireInt(in, "missing"),
               .new_ = json::requireStrings(in, "new"),
               .gone = json::requireStrings(in, "gone")};
}

History History::fromJson(const json::Json& in) {
  History history;
  for (const auto& check : json::requireArray(in, "checks")) history.checks.push_back(Check::fromJson(check));
  const json::Json& missing = json::requireObject(in, "missing");
  for (const auto& [path, projects] : missing.items()) {
    history.missing.emplace(path, json::requireStrings(missing, path));
  }
  return history;
}

void to_json(json::Json& out, const History::Check& check) {
  out = json::Json::object();
  out["at"] = check.at;
  out["files"] = check.files;
  out["missing"] = check.missing;
  out["new"] = check.new_;
  out["gone"] = check.gone;
}

void to_json(json::Json& out, const History& history) {
  out = json::Json::object();
  out["checks"] = history.checks;
  // Starts as an object so that a history with nothing missing still has the object that fromJson
  // requires.
  json::Json missing = json::Json::object();
  for (const auto& [path, projects] : history.missing) missing[path] = projects;
  out["missing"] = std::move(missing);
}

History::Stored History::loadStore(const std::string& path) {
  auto reading = stores::readStore(path);
  Stored stored{.store = {}, .found = reading.found};
  if (reading.found != stores::Found::read) return stored;
  json::Json all;
  try {
    all = json::parseStored(reading.text);
  } catch (const json::DecodeError&) {
    stored.found = stores::Found::undecodable;
    return stored;
  }
  if (!all.is_object()) {
    stored.found = stores::Found::undecodable;
    return stored;
  }
  for (const auto& [folder, history] : all.items()) {
    try {
      // A second key of the same text (another normal form) would be lost as well.
      if (!stored.store.emplace(folder, fromJson(history)).second) stored.found = stores::Found::undecodable;
    } catch (const json::DecodeError&) {
      // Left out; the others still count.
      stored.found = stores::Found::undecodable;
    }
  }
  return stored;
}

void History::writeStore(const std::string& path, const Store& store, stores::Found found) {
  json::Json all = json::Json::object();
  for (const auto& [folder, history] : store) all[folder] = history;
  // Encoded before the old store is touched, so that a failure here leaves it in place.
  const std::string text = json::dumpStored(all);
  stores::makeWayFor(path, found);
  SafeFiles::makeFolders(PathParts::of(path).folder, 0755);
  SafeFiles::storeWhole(path, view(text));
}

}  // namespace vantrel
