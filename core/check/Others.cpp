/*
 * Turns the index of other folders into JSON values and back, merges a freshly searched copy into
 * the stored index, and keeps the folder list and its project entries in step. Decoding goes from
 * the outer object down to folders, projects, twins and links, and a wrong shape surfaces as
 * json::DecodeError. A merge runs through change, which loads the store under its lock and hands
 * that copy to mergeStored, so the caller's own copy stays as it was. The remaining methods work
 * on the folders and projects of the copy they are called on, with no lock.
 */
#include "core/check/Others.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/StoreAside.h"
#include "core/files/Stores.h"
#include "core/platform/FileError.h"
#include "core/platform/Folders.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/SystemCalls.h"

namespace vantrel {
namespace {

std::vector<Link> linksFromJson(const json::Json& in, std::string_view key) {
  std::vector<Link> links;
  for (const auto& link : json::requireArray(in, key)) links.push_back(linkFromJson(link));
  return links;
}

}  // namespace

// --- Records

std::optional<std::string> Others::Project::anyWhy() const {
  // The project's own reason wins. Twins are then tried in the byte order of their volume
  // identities, since they sit in a std::map, so the same index gives the same answer each time.
  if (why) return why;
  if (twins) {
    for (const auto& [key, twin] : *twins) {
      if (twin.why) return twin.why;
    }
  }
  return std::nullopt;
}

// Duplicates are kept: a link held by both the project and one of its twins appears twice.
std::vector<Link> Others::Project::linksInFull() const {
  std::vector<Link> all = links;
  if (twins) {
    for (const auto& [key, twin] : *twins) all.insert(all.end(), twin.links.begin(), twin.links.end());
  }
  return all;
}

std::vector<std::string> Others::Project::viaInFull() const {
  std::vector<std::string> all = via;
  if (twins) {
    for (const auto& [key, twin] : *twins) {
      // A twin without via adds nothing here, just like one whose via is an empty list.
      if (twin.via) all.insert(all.end(), twin.via->begin(), twin.via->end());
    }
  }
  return all;
}

Others::Folder Others::Folder::fromJson(const json::Json& in) {
  Folder folder(json::requireString(in, "path"));
  folder.searched = json::optionalNumber(in, "searched");
  folder.volume = json::optionalString(in, "volume");
  return folder;
}

Others::Project::Twin Others::Project::Twin::fromJson(const json::Json& in) {
  Twin twin{.links = linksFromJson(in, "links"), .why = json::optionalString(in, "why")};
  // An absent key leaves via disengaged while an empty array gives an engaged empty list, and the
  // defaulted operator== tells the two apart.
  if (json::optionalField(in, "via") != nullptr) twin.via = json::requireStrings(in, "via");
  return twin;
}

Others::Project Others::Project::fromJson(const json::Json& in) {
  Project project{.size = json::requireInt(in, "size"),
                  .saved = json::requireNumber(in, "saved"),
                  .links = linksFromJson(in, "links"),
                  .why = json::optionalString(in, "why"),
                  .via = json::requireStrings(in, "via"),
                  .volume = json::optionalString(in, "volume")};
  if (json::optionalField(in, "twins") != nullptr) {
    std::map<std::string, Twin> twins;
    for (const auto& [volume, twin] : json::requireObject(in, "twins").items())
      twins.emplace(volume, Twin::fromJson(twin));
    project.twins = std::move(twins);
  }
  return project;
}

Others Others::fromJson(const json::Json& in) {
  if (!in.is_object()) throw json::DecodeError("the index is not an object");
  Others index;
  for (const auto& folder : json::requireArray(in, "folders")) {
    if (!folder.is_object()) throw json::DecodeError("a folder is not an object");
    index.folders.push_back(Folder::fromJson(folder));
  }
  for (const auto& [path, project] : json::requireObject(in, "projects").items()) {
    if (!project.is_object()) throw json::DecodeError("a project is not an object");
    // The map orders by text::Before, so two keys that differ in bytes can still be one path. The
    // later value then replaces the earlier one, while the first spelling stays as the key.
    index.projects.insert_or_assign(path, Project::fromJson(project));
  }
  return index;
}

void to_json(json::Json& out, const Others::Folder& folder) {
  out = json::Json::object();
  out["path"] = folder.path;
  // Keys without a value are left out rather than written as null.
  if (folder.searched) out["searched"] = *folder.searched;
  if (folder.volume) out["volume"] = *folder.volume;
}

void to_json(json::Json& out, const Others::Project::Twin& twin) {
  out = json::Json::object();
  out["links"] = twin.links;
  if (twin.why) out["why"] = *twin.why;
  if (twin.via) out["via"] = *twin.via;
}

void to_json(json::Json& out, const Others::Project& project) {
  out = json::Json::object();
  out["size"] = project.size;
  out["saved"] = project.saved;
  out["links"] = project.links;
  if (project.why) out["why"] = *project.why;
  out["via"] = project.via;
  if (project.volume) out["volume"] = *project.volume;
  if (project.twins) {
    json::Json twins = json::Json::object();
    for (const auto& [volume, twin] : *project.twins) twins[volume] = twin;
    out["twins"] = std::move(twins);
  }
}

void to_json(json::Json& out, const Others& index) {
  out = json::Json::object();
  out["folders"] = index.folders;
  json::Json projects = json::Json::object();
  for (const auto& [path, project] : index.projects) projects[path] = project;
  out["projects"] = std::move(projects);
}

Others::Known Others::Known::fromJson(const json::Json& in) {
  OthersKnown known;
  known.folders = json::requireStrings(in, "folders");
  known.searched = json::optionalNumber(in, "searched");
  known.projects = json::requireInt(in, "projects");
  known.unread = json::requireInt(in, "unread");
  for (const auto& link : json::requireArray(in, "links")) known.links.push_back(ScanRecords::Found::fromJson(link));
  return known;
}

void to_json(json::Json& out, const Others::Known& known) {
  out = json::Json::object();
  out["folders"] = known.folders;
  if (known.searched) out["searched"] = *known.searched;
  out["projects"] = known.projects;
  out["unread"] = known.unread;
  out["links"] = known.links;
}

// --- The store

std::string Others::file() { return joinPath(Folders::dataFolder(), "others.json"); }

// The result is the stored index after the merge, which can differ from this copy when the folder
// list changed during the search.
Others Others::merge(const std::string& store, const Cancel& cancel) const {
  return change(
      store, [this](Others& stored) { mergeStored(stored); }, cancel);
}

// Works in three steps: pick the folders whose search here is at least as recent, copy them over
// the stored ones, then swap the project entries under them. The winners are pointers into this
// copy's folders, so that list must not change during the call.
void Others::mergeStored(Others& stored) const {
  std::vector<const Folder*> winners;
  for (const auto& mine : folders) {
    const auto theirs = std::find_if(stored.folders.begin(), stored.folders.end(),
                                     [&](const Folder& f) { return text::same(f.path, mine.path); });
    // A folder missing from the store, or never searched there, counts as searched in the distant
    // past, so this copy wins it. With stamps 100 stored and 200 here this copy wins; with 300
    // stored and 200 here the stored one stays.
    const Date storedDate = theirs != stored.folders.end() ? theirs->searched.value_or(kDistantPast) : kDistantPast;
    if (storedDate <= mine.searched.value_or(kDistantPast)) winners.push_back(&mine);
  }
  for (auto& folder : stored.folders) {
    const auto winner =
        std::find_if(winners.begin(), winners.end(), [&](const Folder* w) { return text::same(w->path, folder.path); });
    if (winner != winners.end()) folder = **winner;
  }
  const auto heldByWinner = [&](const std::string& path) {
    return std::any_of(winners.begin(), winners.end(), [&](const Folder* w) { return isAtOrInside(path, w->path); });
  };
  // This must come before the loop below, because emplace does not overwrite an existing entry. It
  // also drops projects that the newer search no longer found.
  std::erase_if(stored.projects, [&](const auto& entry) { return heldByWinner(entry.first); });
  for (const auto& [path, project] : projects) {
    if (!heldByWinner(path)) continue;
    // A winning folder may have left the stored list meanwhile. If /a was removed, its entries are
    // not put back; if /a gave way to its parent, the parent holds them and they are kept.
    const bool listed = std::any_of(stored.folders.begin(), stored.folders.end(),
                                    [&](const Folder& f) { return isAtOrInside(path, f.path); });
    if (listed) stored.projects.emplace(path, project);
  }
}

// --- The folder list

void Others::add(const std::string& path) {
  const std::string real = canonicalPath(path);
  for (const auto& folder : folders) {
    // Being the same folder counts too, so adding one twice changes nothing.
    if (isAtOrInside(real, folder.path)) return;
  }
  // Keeps the rule that no listed folder holds another. The new folder carries no stamp, so
  // searched() gives nothing until a search has finished it.
  std::erase_if(folders, [&](const Folder& folder) { return isAtOrInside(folder.path, real); });
  folders.emplace_back(real);
}

void Others::remove(const std::string& path) {
  // The path is compared as given, without being made canonical, so callers pass it as the list
  // holds it.
  std::erase_if(folders, [&](const Folder& folder) { return text::same(folder.path, path); });
  std::erase_if(projects, [&](const auto& entry) {
    // With no folders left, none_of is true for each entry and the projects are emptied.
    return std::none_of(folders.begin(), folders.end(),
                        [&](const Folder& f) { return isAtOrInside(entry.first, f.path); });
  });
}

std::optional<Date> Others::searched() const {
  std::optional<Date> earliest;
  for (const auto& folder : folders) {
    // One folder without a stamp decides the whole answer: stamps 300 and 100 give 100, but 300
    // and none give nothing.
    if (!folder.searched) return std::nullopt;
    if (!earliest || *folder.searched < *earliest) earliest = folder.searched;
  }
  return earliest;
}

std::int64_t Others::unread() const {
  // A project counts once, however many of its twins have a reason.
  return std::count_if(projects.begin(), projects.end(),
                       [](const auto& entry) { return entry.second.anyWhy().has_value(); });
}

}  // namespace vantrel
