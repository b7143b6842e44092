// Writing one project of a relink plan: a relinked copy beside the original or in a
// "_relinked" folder, or the original replaced in place after a verified backup.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/files/CopyMarks.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/files/SafeMoves.h"
#include "core/files/VerifiedCopy.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Uuid.h"
#include "core/platform/Xattr.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

// What the written project at `written` would not find as `map` intends, resolved as a
// check of the plan's folder would: gap entries, without duplicates, sorted. Throws what
// reading the file throws.
std::vector<std::string> verifyCopy(const Relink& plan, const std::string& written, const Relink::Project& project,
                                    const std::map<std::string, std::string>& map) {
  const Scan scan(plan.root);
  const auto founds = scan.resolveAll(ProjectFile::links(written), written);

  // The new targets by their canonical paths; of two with one canonical path the first counts.
  std::map<std::string, std::string> targets;
  for (const auto& [link, target] : map) targets.emplace(canonicalPath(target), target);

  std::set<std::string, text::Before> entries;
  std::set<std::string> reached;
  for (const Scan::Found& found : founds) {
    const Link& link = found.link;
    const std::string path = link.path.starts_with('/') || link.fromPC()
                                 ? link.path
                                 : joinedPath(PathParts::of(found.project).folder, link.path);
    const std::string canonical = canonicalPath(path);
    const bool targeted = targets.contains(canonical);
    if (targeted) reached.insert(canonical);
    if (!Relink::needsFix(found)) {
      // A tile name stands for many files, none of which is the name itself.
      if (targeted && udimToken(link.name()) == std::string::npos && found.actual &&
          canonicalPath(*found.actual) != canonical) {
        entries.insert(link.name() + ", which opens another file");
      }
    } else if (targeted || project.leads.contains(link.path) || map.contains(link.path)) {
      entries.insert(link.name());
    }
  }
  for (const auto& [canonical, target] : targets) {
    if (!reached.contains(canonical)) entries.insert(PathParts::of(target).name);
  }

  const std::string usedBy = ", used by " + PathParts::of(project.to).name;
  std::vector<std::string> gaps;
  gaps.reserve(entries.size());
  for (const auto& entry : entries) gaps.push_back(entry + usedBy);
  return gaps;
}

constexpr const char* kSavedSinceChecked = "It was saved since it was checked. Check the folder again.";
constexpr const char* kSavedMeanwhile = "It was saved while this was running. Nothing was changed.";

std::mutex hookLock;
std::function<void(Relink::WriteStep, const std::string&)> writeHook;

void step(Relink::WriteStep at, const std::string& path) {
  std::function<void(Relink::WriteStep, const std::string&)> hook;
  {
    std::lock_guard lock(hookLock);
    hook = writeHook;
  }
  if (hook) hook(at, path);
}

// The content sum, or nothing when it cannot be taken. Never cancelled: once the
// original is being replaced, the replacement runs to its end.
std::optional<std::string> sumOf(const std::string& path) {
  try {
    return fileSum(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool present(const std::string& path) {
  struct stat item {};
  return ::lstat(path.c_str(), &item) == 0;
}

void exchangeIgnoringFailure(const std::string& a, const std::string& b) {
  try {
    SafeFiles::exchange(a, b);
  } catch (const FileError&) {
  }
}

bool moveIgnoringFailure(const std::string& from, const std::string& to) {
  try {
    moveExclusive(from, to);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// After the original changed during its replacement and the replacement was undone as
// far as it would go: says what now stands at the original's place and where any other
// version was kept, as the sums find them. "Nothing was changed." only when the place
// holds a version that is not the new file and nothing else was left beside it.
[[noreturn]] void failAfterUndo(const std::string& original, const std::string& newSum,
                                const std::vector<std::string>& leftovers) {
  std::string kept;
  for (const auto& path : leftovers) {
    if (!present(path)) continue;
    if (!kept.empty()) kept += " and ";
    kept += curlyQuoted(PathParts::of(path).name);
  }
  const auto there = sumOf(original);
  if (there && *there != newSum) {
    if (kept.empty()) throw ReadError::unreadable(kSavedMeanwhile);
    throw ReadError::unreadable(
        "It was saved while this was running, so it wasn't replaced. Another version of it "
        "is kept beside it as " +
        kept + ".");
  }
  std::string message = "It was saved while this was running, and the saved version couldn't be put back in its place.";
  if (there) message += " The relinked version is there now.";
  if (!kept.empty()) message += " The saved version is kept beside it as " + kept + ".";
  throw ReadError::unreadable(message);
}

// Where the backup of `original` goes: the backup folder, the checked folder's name, then
// the original's path inside the checked folder (or just its name when it lies outside).
std::string backupPlace(const Relink& plan, const std::string& original) {
  const std::string inside = plan.root + "/";
  const std::string relative =
      original.starts_with(inside) ? original.substr(inside.size()) : PathParts::of(original).name;
  return joinPath(joinPath(plan.output.backup, PathParts::of(plan.root).name), relative);
}

// The new file takes over what the original's owner set: owner and group (only root may
// give a file away, so a refusal is no failure), extended attributes and access control
// list (as far as they go over), and the permissions. The creation date cannot be set on
// Linux; the modification date is that of the write.
void keepAttributes(const std::string& original, const std::string& replacement) {
  struct stat status {};
  if (::stat(original.c_str(), &status) != 0) throwFileError(errno, "examine", original);
  const int fd = ::open(replacement.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) throwFileError(errno, "change", replacement);
  const FileHandle file(fd, replacement);
  if (::fchown(fd, status.st_uid, status.st_gid) != 0 && errno != EPERM) throwFileError(errno, "change", replacement);
  try {
    Xattr::copy(original, replacement);
  } catch (const FileError&) {
    // What the replacement cannot keep is still on the backup.
  }
  if (::fchmod(fd, status.st_mode & 07777) != 0) throwFileError(errno, "change", replacement);
}

Relink::Written writeCopy(const Relink& plan, const Relink::Project& project,
                          const std::map<std::string, std::string>& map, const PathMap& lookup,
                          const std::string& fromSum, Temporaries::Sweep& sweep, const Cancel& cancel) {
  const std::string& copy = project.to;
  const std::string folder = PathParts::of(copy).folder;
  if (!folder.empty()) SafeFiles::makeFolders(folder, 0777);
  sweep.before(folder.empty() ? "." : folder);
  ProjectFile::relink(project.from, copy, lookup);  // leaves nothing behind when it fails
  Relink::Written written{.record = {.from = project.from, .to = copy, .fromSum = fromSum, .toSum = {}}};
  try {
    written.gaps = verifyCopy(plan, copy, project, map);
    written.record.toSum = fileSum(copy, cancel);
    throwIfCancelled(cancel);
  } catch (...) {
    ::unlink(copy.c_str());
    throw;
  }
  markMade(copy);
  written.record.made = now();
  return written;
}

Relink::Written replaceOriginal(const Relink& plan, const Relink::Project& project,
                                const std::map<std::string, std::string>& map, const PathMap& lookup,
                                const std::string& stamp, const std::string& fromSum, Temporaries::Sweep& sweep,
                                const Cancel& cancel) {
  const std::string& original = project.from;
  if (const auto refusal = Relink::problem(plan.output.backup, plan.root)) throw ReadError::unreadable(*refusal);

  const auto [folder, name] = PathParts::of(original);
  const std::string extension = NameParts::of(name).extension;
  const std::string place = folder.empty() ? "." : folder;
  sweep.before(place);
  const std::string temporary = joinPath(place, Temporaries::newName(extension));
  ProjectFile::relink(original, temporary, lookup);          // leaves nothing behind when it fails
  const auto held = Temporaries::Hold::existing(temporary);  // no sweep takes it while it is used

  std::string backup;
  std::string toSum;
  try {
    const auto gaps = verifyCopy(plan, temporary, project, map);
    throwIfCancelled(cancel);
    if (!gaps.empty()) {
      throw ReadError::unreadable("The new one wouldn't find " + gaps.front() + ", so nothing was changed.");
    }
    backup = freeName(backupPlace(plan, original), PathSet{});
    SafeFiles::makeFolders(PathParts::of(backup).folder, 0777);
    sweep.before(PathParts::of(backup).folder);
    copyVerified(original, backup, cancel);
    // From here the backup stays, whatever follows: a verified copy of the original.
    step(Relink::WriteStep::backedUp, original);
    if (madeStamp(original) != stamp) throw ReadError::unreadable(kSavedMeanwhile);
    if (fileSum(backup, cancel) != fromSum) throw ReadError::unreadable(kSavedMeanwhile);
    toSum = fileSum(temporary, cancel);
    markBackup(original, backup);
    syncToDisk(backup);
    keepAttributes(original, temporary);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The exchange leaves the original under the temporary's name until it is removed, and
  // after a crash there it may be the only copy of a version saved at the last moment:
  // it takes a name that no sweep counts as Vantrel's own.
  const std::string swapping = joinPath(place, "." + newUuid() + (extension.empty() ? "" : "." + extension));
  try {
    moveExclusive(temporary, swapping);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  step(Relink::WriteStep::beforeSwap, original);
  Relink::swapIn(swapping, original, fromSum, toSum);
  return {.record = {.from = original, .to = original, .backup = backup, .fromSum = fromSum, .toSum = toSum},
          .gaps = {}};
}

}  // namespace

Relink::Written Relink::writeProject(const Project& project, const std::map<std::string, std::string>& map,
                                     const Cancel& cancel) const {
  const Env::Use in(Env::orCurrent(env));
  Temporaries::Sweep sweep;
  return writeProject(project, map, sweep, cancel);
}

Relink::Written Relink::writeProject(const Project& project, const std::map<std::string, std::string>& map,
                                     Temporaries::Sweep& sweep, const Cancel& cancel) const {
  const Env::Use in(Env::orCurrent(env));
  std::set<std::string> media;
  for (const Link& link : ProjectFile::links(project.from)) {
    if (link.use == Link::Use::media) media.insert(link.path);
  }
  throwIfCancelled(cancel);
  if (media != project.links) throw ReadError::unreadable(kSavedSinceChecked);
  const std::string stamp = madeStamp(project.from);
  const std::string fromSum = fileSum(project.from, cancel);

  const PathMap lookup = ProjectFile::lookupIn(map);
  if (output.kind == Output::Kind::replace) {
    return replaceOriginal(*this, project, map, lookup, stamp, fromSum, sweep, cancel);
  }
  return writeCopy(*this, project, map, lookup, fromSum, sweep, cancel);
}

void Relink::swapIn(const std::string& temporary, const std::string& original, const std::string& originalSum,
                    const std::string& newSum) {
  SafeFiles::Exchange exchanged = SafeFiles::Exchange::unsupported;
  try {
    exchanged = SafeFiles::exchange(temporary, original);
  } catch (const FileError&) {
    ::unlink(temporary.c_str());
    throw;
  }

  if (exchanged == SafeFiles::Exchange::done) {
    step(WriteStep::swapped, temporary);
    const auto displaced = sumOf(temporary);  // what stood at the original's place
    if (displaced == originalSum) {
      ::unlink(temporary.c_str());
      return;
    }
    // Saved after the backup was checked: give the user's version its place back.
    exchangeIgnoringFailure(temporary, original);
    if (const auto back = sumOf(temporary); back && *back != newSum) {
      exchangeIgnoringFailure(temporary, original);  // that exchange did not take place
    }
    const auto kept = dropLeftover(temporary, newSum, original);
    failAfterUndo(original, newSum, kept ? std::vector{*kept} : std::vector<std::string>{});
  }

  // This file system cannot exchange two files: set the original aside under a free name,
  // move the new file in, and remove the original only while it still holds what it held.
  if (sumOf(original) != originalSum) {
    ::unlink(temporary.c_str());
    throw ReadError::unreadable(kSavedMeanwhile);
  }
  const std::string aside = freeName(original, PathSet{});
  try {
    moveExclusive(original, aside);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  step(WriteStep::setAside, aside);
  const bool placed = moveIgnoringFailure(temporary, original);
  const auto asideSum = sumOf(aside);
  if (placed && asideSum == originalSum) {
    ::unlink(aside.c_str());
    return;
  }
  // The original changed while it was set aside, or the new file could not take its
  // place: put the set-aside file back; when it cannot go, it stays under its free name.
  if (placed) moveIgnoringFailure(original, temporary);
  moveIgnoringFailure(aside, original);
  const auto kept = dropLeftover(temporary, newSum, original);
  std::vector<std::string> leftovers{aside};
  if (kept) leftovers.push_back(*kept);
  failAfterUndo(original, newSum, leftovers);
}

std::optional<std::string> Relink::dropLeftover(const std::string& leftover, const std::string& newSum,
                                                const std::string& original) {
  if (!present(leftover)) return std::nullopt;
  if (sumOf(leftover) == newSum) {
    ::unlink(leftover.c_str());
    return std::nullopt;
  }
  const std::string kept = freeName(original, PathSet{});
  return moveIgnoringFailure(leftover, kept) ? kept : leftover;
}

void Relink::setWriteHookForTesting(std::function<void(WriteStep, const std::string&)> hook) {
  std::lock_guard lock(hookLock);
  writeHook = std::move(hook);
}

}  // namespace vantrel
