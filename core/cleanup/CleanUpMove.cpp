/*
 * Moves one file without losing its content, by a plain rename where that works and otherwise by a
 * copy that is compared by content sum before the original is removed. In the second case the
 * original is renamed aside, the copy takes the destination name, and the original is unlinked
 * last. An Undo object on the stack learns of each step as it completes, so an exception at any
 * point unwinds what was done so far. The steps also report to one process-wide hook guarded by a
 * mutex.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/cleanup/CleanUp.h"
#include "core/files/DesktopWords.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/files/SafeMoves.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/FileFacts.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Temporaries.h"

namespace vantrel {
namespace {

using desktopWords::kCannotKeep;
using desktopWords::kLocked;
constexpr const char* kSaved = "It was saved while it was being moved. It stayed where it was.";

std::mutex hookLock;
std::function<void(CleanUp::MoveStep, const std::string&)> moveHook;

void step(CleanUp::MoveStep at, const std::string& path) { CleanUp::reachedStep(at, path); }

// A bare file name gives "." rather than an empty string, which is also one of the values that end
// the loop in missingFolders.
std::string folderOf(const std::string& path) {
  const std::string folder = PathParts::of(path).folder;
  return folder.empty() ? "." : folder;
}

// The ancestors of `folder` (itself first) that do not exist yet, deepest first.
std::vector<std::string> missingFolders(std::string folder) {
  // With only "/a" there, "/a/b/c" gives "/a/b/c" then "/a/b". The walk stops at the first folder
  // that exists, or at an error other than ENOENT.
  std::vector<std::string> missing;
  struct stat item {};
  while (folder != "/" && folder != "." && ::lstat(folder.c_str(), &item) != 0 && errno == ENOENT) {
    missing.push_back(folder);
    folder = folderOf(folder);
  }
  return missing;
}

// Puts things back on every way out of a move: the destination this move placed, the
// set-aside original to its name, the temporary copy, then the folders the move made,
// deepest first and only when empty. Never removes anything else.
class Undo {
 public:
  // The placed copy goes first, then the original gets its name back, and folders come last
  // because rmdir refuses one that still holds something. That refusal also keeps new folders
  // after a successful move, so they need no check of failed_.
  ~Undo() {
    if (failed_ && placed_) ::unlink(destination_.c_str());
    if (failed_ && !setAside_.empty()) {
      try {
        moveExclusive(setAside_, original_);
      } catch (const FileError&) {
        // It stays under its set-aside name beside its own; nothing is lost.
      }
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    for (const auto& folder : folders_) ::rmdir(folder.c_str());
  }

  void madeFolders(std::vector<std::string> folders) { folders_ = std::move(folders); }
  void madeTemporary(const std::string& path) { temporary_ = path; }
  void temporaryGone() { temporary_.clear(); }
  void setAside(const std::string& original, const std::string& path) {
    original_ = original;
    setAside_ = path;
  }
  void placed(const std::string& destination) {
    destination_ = destination;
    placed_ = true;
  }
  void succeeded() { failed_ = false; }

 private:
  std::vector<std::string> folders_;
  std::string temporary_;
  std::string original_;
  std::string setAside_;
  std::string destination_;
  bool placed_ = false;
  bool failed_ = true;
};

// Errors of a rename that lead to the copying path; anything else, such as EACCES, is passed on to
// the caller.
bool crossesVolumes(int error) { return error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL; }

}  // namespace

void CleanUp::checkUnlocked(const std::string& path) {
  const auto locks = FileFacts::locks(path);
  if (locks && locks->any()) throw ReadError::because(ReadError::Code::refused, kLocked);
}

// Size and modification time to the nanosecond, or an empty list when stat fails. It is a quick
// comparison that reads no content.
std::vector<std::int64_t> CleanUp::fileStamp(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// Returns the sum to record for the moved file. An unreadable file keeps the expected sum; a
// changed one is moved back and reported by an exception, unless moving back fails.
std::string CleanUp::confirmMoved(const std::string& original, const std::string& moved, const std::string& sum) {
  std::string now;
  try {
    now = fileSum(moved);
  } catch (const std::exception&) {
    return sum;
  }
  if (now == sum) return sum;
  try {
    moveExclusive(moved, original);
  } catch (const FileError&) {
    return now;  // it stays moved; the caller records the sum it really has
  }
  throw ReadError::because(ReadError::Code::changed, kSaved);
}

// `sum` is the content the caller expects at `from`. Both callbacks may be empty, and they run
// only on the copying path.
std::string CleanUp::moveKeepingMetadata(const std::string& from, const std::string& to, const std::string& sum,
                                         const std::function<void()>& lastCheck, const Cancel& cancel,
                                         const std::function<void(const std::string& aside)>& settingAside) {
  checkUnlocked(from);
  const std::string folder = folderOf(to);
  Undo undo;
  // Listed before makeFolders runs, since afterwards none would be missing and Undo could not tell
  // which are new.
  undo.madeFolders(missingFolders(folder));
  SafeFiles::makeFolders(folder, 0777);

  try {
    moveExclusive(from, to);
    undo.succeeded();  // moved: what confirmMoved decides stands
    step(MoveStep::renamed, to);
    return confirmMoved(from, to, sum);
  } catch (const FileError& error) {
    if (!crossesVolumes(error.code().value())) throw;
  }

  const std::string temporary = joinPath(folder, Temporaries::newName());
  try {
    FileCopy::copyWithMetadata(from, temporary);  // removes what it made when it fails
  } catch (const MetadataRefused&) {
    throw ReadError::because(ReadError::Code::refused, kCannotKeep);
  }
  undo.madeTemporary(temporary);
  const auto held = Temporaries::Hold::existing(temporary);  // no sweep takes it while it is used
  // The first sum proves the copy, the second that the original did not change while it was being
  // copied.
  if (fileSum(temporary, cancel) != sum || fileSum(from, cancel) != sum)
    throw ReadError::because(ReadError::Code::changed, kSaved);
  step(MoveStep::copyProved, from);

  // Renaming keeps size and modification time, so this stamp can still be compared once the file
  // has its set-aside name.
  const auto stamp = fileStamp(from);
  if (lastCheck) lastCheck();
  const std::string aside = freeName(from, PathSet{});
  // Recorded first: a process stopped from here on leaves the original under this name.
  if (settingAside) settingAside(aside);
  step(MoveStep::asideNoted, aside);
  moveExclusive(from, aside);
  undo.setAside(from, aside);
  step(MoveStep::setAside, aside);
  bool same = false;
  try {
    // Summed again under the new name to catch a save made since the last sum. If it can't be
    // read, `same` stays false and Undo restores the name.
    same = fileSum(aside) == sum;
  } catch (const std::exception&) {
  }
  if (!same) throw ReadError::because(ReadError::Code::changed, kSaved);

  moveExclusive(temporary, to);
  // From here the copy is known to Undo as the destination, no longer as the temporary.
  undo.temporaryGone();
  undo.placed(to);
  // The copy is flushed before the original is unlinked, as it is about to be the only one.
  syncToDisk(to);
  step(MoveStep::beforeUnlink, aside);
  // A program that still has the file open can write to it despite the rename, so the stamp is
  // compared right before the unlink.
  if (fileStamp(aside) != stamp) throw ReadError::because(ReadError::Code::changed, kSaved);
  if (::unlink(aside.c_str()) != 0) throwFileError(errno, "remove", aside);
  // Set only after the unlink; any earlier exception makes Undo remove the copy and give the
  // original its name back.
  undo.succeeded();
  step(MoveStep::finished, to);
  return sum;
}

void CleanUp::reachedStep(MoveStep at, const std::string& path) {
  std::function<void(MoveStep, const std::string&)> hook;
  {
    std::lock_guard lock(hookLock);
    // Copied under the lock but called outside it, so a hook may itself replace the hook without a
    // deadlock.
    hook = moveHook;
  }
  if (hook) hook(at, path);
}

void CleanUp::setMoveHookForTesting(std::function<void(MoveStep, const std::string&)> hook) {
  std::lock_guard lock(hookLock);
  moveHook = std::move(hook);
}

}  // namespace vantrel
