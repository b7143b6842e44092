// The collect run: proves the plan still holds, copies, checks the copy as another
// computer would see it, and takes everything back when any step fails.
#include "core/collect/CollectRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/check/Families.h"
#include "core/check/Result.h"
#include "core/collect/Collect.h"
#include "core/files/CanonicalPath.h"
#include "core/files/CopyMarks.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/files/Sameness.h"
#include "core/files/VerifiedCopy.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"

namespace vantrel {
namespace {

// The map for relinking a project copy: each stored link path answered with its planned
// path, nothing for the others. `table` must outlive the answer.
PathMap lookupIn(const absl::btree_map<std::string, std::string>& table) {
  return [&table](const std::string& path) -> std::optional<std::string> {
    const auto entry = table.find(path);
    if (entry == table.end()) return std::nullopt;
    return entry->second;
  };
}

constexpr const char* kNothingKept = " Nothing was kept.";

std::string nameOf(const std::string& path) { return PathParts::of(path).name; }

[[noreturn]] void fail(const std::string& message) { throw ReadError::unreadable(message); }

bool isRewritten(const std::string& project) {
  const auto facts = ProjectFile::factsOf(lowerExtension(nameOf(project)));
  return facts && facts->rewritesCopies;
}

// The sentence that ends a failed run.
std::string messageOf(const std::exception& error) {
  std::string message = sentenceOf(error);
  // The project writer may have said it already.
  if (!message.ends_with(kNothingKept)) message += kNothingKept;
  return message;
}

// Every name in a folder; nothing when it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator each(folder, error), end; !error && each != end; each.increment(error)) {
    names.push_back(each->path().filename().string());
  }
  return names;
}

// A linked folder's members as the plan counts them: the names not beginning with ".".
std::vector<std::string> visibleNames(const std::string& folder) {
  std::vector<std::string> names = namesIn(folder);
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

// The full digest read past the cache; nothing when the file cannot be read.
std::optional<Digest> digestOf(const std::string& path, const Cancel& cancel) {
  try {
    return fileSHA256(path, cancel);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Projects saved in the checked folder since the check, found afresh, that are not
// copies a collect or relink made: the plan knows nothing of them.
void refuseNewProjects(const Collect& plan, const Cancel& cancel) {
  const Scan scan(plan.root());
  Scan::Result result;
  result.root = scan.root;
  const auto walked = scan.walk(result, cancel);
  throwIfCancelled(cancel);
  std::set<std::string> known;
  for (const auto& path : plan.had()) known.insert(canonicalPath(path));
  for (const auto& project : walked.projects) {
    if (known.contains(project) || known.contains(canonicalPath(project))) continue;
    const std::string name = nameOf(project);
    const std::string base = NameParts::of(name).base;
    if (withoutCopySuffixes(base) != base) continue;
    fail(name + " was added since the files were added up. Try again.");
  }
}

void refuseSavedProjects(const Collect& plan, const Cancel& cancel) {
  const auto refuseSaved = [&](const std::string& project, const absl::btree_set<std::string>& links) {
    throwIfCancelled(cancel);
    absl::btree_set<std::string> media;
    for (const Link& link : ProjectFile::links(project)) {
      if (link.use == Link::Use::media) media.insert(link.path);
    }
    if (media != links) fail(nameOf(project) + " was saved since its files were added up. Try again.");
  };
  for (const auto& record : plan.projects) refuseSaved(record.from, record.links);
  for (const auto& read : plan.read) refuseSaved(read.from, read.links);
}

void confirmAlike(const Collect& plan, const Collect::Progress& progress, const Cancel& cancel) {
  for (const auto& [first, second] : plan.alike) {
    throwIfCancelled(cancel);
    if (progress) progress(0, "Comparing " + nameOf(first));
    const auto a = fileDigest(first, DigestKind::full, Compute::ifMissing, cancel);
    const auto b = fileDigest(second, DigestKind::full, Compute::ifMissing, cancel);
    throwIfCancelled(cancel);
    if (!a || !b || *a != *b) {
      fail("Two files named " + nameOf(first) + " looked the same and aren't. Try again and both are kept.");
    }
  }
}

}  // namespace

std::vector<std::string> Collect::run(const Progress& progress, const Cancel& cancel) const {
  const Env::Use in(Env::orCurrent(options().env));
  if (!stops.empty()) fail(stops.front());

  std::vector<CollectMade> made;
  try {
    if (options().folder) refuseNewProjects(*this, cancel);
    if (const auto name = added()) fail(*name + " was added since the files were added up. Try again.");
    refuseSavedProjects(*this, cancel);
    confirmAlike(*this, progress, cancel);

    // The total comes from the planned sizes: nothing is examined for progress.
    std::int64_t total = 0;
    Temporaries::Sweep sweep;  // leftovers of killed runs, in each folder written in
    for (const Copy& copy : copies) {
      throwIfCancelled(cancel);
      if (progress) progress(total, nameOf(copy.from));
      makeParents(copy.to, made);
      sweep.before(PathParts::of(copy.to).folder);
      copyVerified(copy.from, copy.to, progress, total, copy.from, cancel);
      made.push_back({copy.to, CollectMade::Kind::file});
      total += copy.bytes;
    }
    for (const Project& project : projects) {
      throwIfCancelled(cancel);
      if (progress) progress(total, nameOf(project.to));
      makeParents(project.to, made);
      sweep.before(PathParts::of(project.to).folder);
      total += project.bytes;
      if (isRewritten(project.from)) {
        ProjectFile::relink(project.from, project.to, lookupIn(project.map));
      } else {
        copyVerified(project.from, project.to, cancel);
      }
      made.push_back({project.to, CollectMade::Kind::file});
    }

    std::vector<std::string> notes = checkMoved(cancel);
    notes.insert(notes.end(), lacks.begin(), lacks.end());
    if (const auto name = added()) notes.push_back(*name + ", saved while the rest was being copied");
    throwIfCancelled(cancel);

    // Only copies beside their projects are marked: a copy in another folder is no
    // candidate for being made again.
    if (!options().folder) {
      for (const Project& project : projects) markMade(project.to);
    }
    std::sort(notes.begin(), notes.end());
    return notes;
  } catch (const Cancelled&) {
    removeMade(made);
    throw;
  } catch (const std::exception& error) {
    removeMade(made);
    fail(messageOf(error));
  } catch (...) {
    removeMade(made);
    throw;
  }
}

std::optional<std::string> Collect::added() const {
  const Env::Use in(Env::orCurrent(options().env));
  for (const auto& [key, then] : runsThen) {
    const std::vector<std::string> now = then.f ? sequenceMembers(then.at, *then.f) : visibleNames(then.at);
    const std::set<std::string> seen(then.names.begin(), then.names.end());
    std::optional<std::string> smallest;
    for (const auto& name : now) {
      if (!seen.contains(name) && (!smallest || name < *smallest)) smallest = name;
    }
    if (smallest) return smallest;
  }
  return std::nullopt;
}

std::vector<std::string> Collect::checkMoved(const Cancel& cancel) const {
  const Env::Use in(Env::orCurrent(options().env));
  const std::string folder = canonicalPath(home());
  const Moves moves({{folder, "/Users/someone-else/Desktop/" + nameOf(folder)}}, Moves::Arrival::alone);
  const Scan scan(folder, moves);
  const bool premiere = std::any_of(projects.begin(), projects.end(),
                                    [](const Project& project) { return project.to.ends_with(".prproj"); });
  if (premiere) {
    // Premiere finds a moved file by its name near the project: the scan's index of
    // names must hold everything in the folder.
    Scan::Result result;
    result.root = scan.root;
    scan.walk(result, cancel);
  }

  std::vector<std::string> notes;
  for (const Project& project : projects) {
    throwIfCancelled(cancel);
    const std::string copy = canonicalPath(project.to);
    for (const Scan::Found& found : scan.resolveAll(ProjectFile::links(copy), copy, cancel)) {
      if (auto note = movedNote(found, project, copy, moves, cancel)) notes.push_back(std::move(*note));
    }
  }
  throwIfCancelled(cancel);
  std::sort(notes.begin(), notes.end());
  return notes;
}

std::optional<std::string> movedNote(const Scan::Found& found, const Collect::Project& project, const std::string& copy,
                                     const Moves& moves, const Cancel& cancel) {
  const std::string& path = found.link.path;
  const bool lost = project.lost.contains(path);
  const std::string note = found.link.name() + ", used by " + nameOf(copy);
  const std::string other = note + ", which opens another file with that name";
  const auto broken = [&]() -> std::optional<std::string> {
    if (lost) return std::nullopt;
    return note;
  };

  if (found.standing != Standing::inside || !found.actual) return broken();
  const auto before = moves.before(*found.actual);
  if (!before) return broken();
  const auto aim = project.aims.find(path);
  if (aim == project.aims.end()) {
    // A link the plan gave up on that now reaches some file of its name.
    if (lost) return other;
    return std::nullopt;
  }
  if (canonicalPath(aim->second) == canonicalPath(*before)) return std::nullopt;
  if (looksSame(aim->second, *before, cancel)) {
    const auto a = digestOf(aim->second, cancel);
    const auto b = digestOf(*before, cancel);
    if (a == b) return std::nullopt;
  }
  throwIfCancelled(cancel);
  return other;
}

void makeParents(const std::string& path, std::vector<CollectMade>& made) {
  const std::string parent = PathParts::of(path).folder;
  if (parent.empty() || exists(parent)) return;
  makeParents(parent, made);
  if (::mkdir(parent.c_str(), 0777) == 0) {
    made.push_back({parent, CollectMade::Kind::folder});
    return;
  }
  // Made by someone else meanwhile: theirs to keep.
  if (errno == EEXIST && isFolder(parent)) return;
  throwFileError(errno, "make the folder", parent);
}

void removeMade(const std::vector<CollectMade>& made) {
  for (auto each = made.rbegin(); each != made.rend(); ++each) {
    const std::string& path = each->path;
    if (each->kind == CollectMade::Kind::file) {
      ::unlink(path.c_str());
      continue;
    }
    if (::rmdir(path.c_str()) == 0 || errno != ENOTEMPTY) continue;
    // A folder the file manager opened meanwhile may hold its settings file; anything
    // else in it is someone's and keeps the folder.
    if (namesIn(path) == std::vector<std::string>{".DS_Store"}) {
      ::unlink(joinPath(path, ".DS_Store").c_str());
      ::rmdir(path.c_str());
    }
  }
}

}  // namespace vantrel
