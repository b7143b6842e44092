// Putting projects back from their archive folder or the Trash.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/cleanup/CleanUp.h"
#include "core/files/Cloud.h"
#include "core/files/DesktopWords.h"
#include "core/files/ReadError.h"
#include "core/files/SafeMoves.h"
#include "core/platform/FileError.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Trash.h"

namespace vantrel {
namespace {

constexpr const char* kFolderGone = "Its folder was renamed or moved, so it stays in the archive.";
constexpr const char* kNameTaken = "There's already a file with its name there.";
using desktopWords::kNotInTrash;
constexpr const char* kNotInArchive = "It isn't in the archive any more.";
constexpr const char* kOnlineOnly = desktopWords::kOnlineOnlyNow;
constexpr const char* kNotTheOne = "The file in the archive isn't the one that was put away. It stayed there.";

ReadError refusal(const char* message) { return ReadError::because(ReadError::Code::refused, message); }

bool isFolder(const std::string& path) {
  struct stat status {};
  return Lookup::stat(path, status) && S_ISDIR(status.st_mode);
}

// Anything at all, a dangling symbolic link included, under any spelling of its name.
bool anythingAt(const std::string& path) {
  struct stat status {};
  return Lookup::lstat(path, status);
}

void putBack(const CleanUp::Away& entry, const std::string& log, Temporaries::Sweep& sweep, const Cancel& cancel) {
  const bool trash = CleanUp::inTrash(entry.to);
  if (!isFolder(PathParts::of(entry.from).folder)) throw refusal(kFolderGone);
  if (anythingAt(entry.from)) throw refusal(kNameTaken);
  if (!anythingAt(entry.to)) throw refusal(trash ? kNotInTrash : kNotInArchive);
  if (Cloud::isOnlineOnly(entry.to)) throw refusal(kOnlineOnly);
  if (fileSum(entry.to, cancel) != entry.sum) throw ReadError::because(ReadError::Code::changed, kNotTheOne);

  sweep.before(PathParts::of(entry.from).folder);
  // Marked as moving before anything moves, and between drives with the name the
  // archived file takes beside itself, so that reconcile can settle a stopped put back.
  const CleanUp::Moving moving(entry.mark);
  CleanUp::Away going = entry;
  going.moving = true;
  CleanUp::Away::replace(entry, going, log);
  try {
    CleanUp::moveKeepingMetadata(entry.to, entry.from, entry.sum, {}, cancel, [&](const std::string& aside) {
      CleanUp::Away noted = going;
      noted.aside = aside;
      CleanUp::Away::replace(going, noted, log);
    });
  } catch (...) {
    CleanUp::Away stays = entry;
    stays.moving = false;
    stays.aside.reset();
    try {
      CleanUp::Away::replace(entry, stays, log);
    } catch (const std::exception&) {
      // The file is where it was; reconcile clears the marks.
    }
    throw;
  }
  // Out of the trash, its information file would show a ghost there.
  if (const auto item = Trash::locate(entry.to)) Trash::release(*item);
  CleanUp::Away::remove({entry}, log);
}

}  // namespace

bool CleanUp::inTrash(const std::string& to) {
  // "/.Trash" also keeps entries written where the trash was a folder of that name.
  return Trash::holds(to) || to.find("/.Trash") != std::string::npos;
}

CleanUp::Done CleanUp::back(const std::vector<Away>& entries, const std::string& log, const Cancel& cancel) {
  // An entry settled here because its file is already at its own path counts as put back.
  const auto home = reconcile(log, cancel);
  Done done;
  Temporaries::Sweep sweep;
  for (const auto& entry : entries) {
    const bool alreadyHome = std::any_of(home.begin(), home.end(), [&entry](const Away& at) {
      return at.from == entry.from && at.to == entry.to && at.mark == entry.mark;
    });
    try {
      if (!alreadyHome) putBack(entry, log, sweep, cancel);
    } catch (const std::exception& error) {
      done.failed[entry.from] = sentenceOf(error);
      continue;
    }
    done.away.push_back(entry);
    const std::string folder = PathParts::of(entry.to).folder;
    // Only the archive folder that held it, and only when it is now empty; never a
    // folder of a trash.
    if (!inTrash(entry.to) && !folder.empty()) ::rmdir(folder.c_str());
  }
  return done;
}

}  // namespace vantrel
