// Settling what a stopped run or put back logged in cleaned.json and did not do.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "core/cleanup/CleanUp.h"
#include "core/files/SafeMoves.h"
#include "core/files/Stores.h"
#include "core/platform/FileError.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Trash.h"

namespace vantrel {
namespace {

std::mutex movingLock;
std::multiset<std::string> movingMarks;

bool isMoving(const std::optional<std::string>& mark) {
  if (!mark) return false;
  std::lock_guard lock(movingLock);
  return movingMarks.contains(*mark);
}

bool somethingAt(const std::string& path) {
  struct stat status {};
  return Lookup::lstat(path, status);
}

// The file's sum, or nothing when it cannot be taken.
std::optional<std::string> sumOrNothing(const std::string& path, const Cancel& cancel) {
  try {
    return fileSum(path, cancel);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool sameEntry(const CleanUp::Away& a, const CleanUp::Away& b) {
  return a.from == b.from && a.to == b.to && a.mark == b.mark;
}

// A move between drives stopped while its source lay set aside at `aside` (which is
// there): finishes it when the copy stands at the other end with the entry's sum, else
// puts the source back where the move began and removes a copy there of the old
// contents. False when neither can be done safely; everything then stays as it is.
bool settleAside(const CleanUp::Away& entry, const std::string& aside, const Cancel& cancel) {
  // The set-aside name lies beside the file's place before the move: `from` when it
  // was being put away, `to` when it was being put back.
  const bool puttingAway = PathParts::of(aside).folder == PathParts::of(entry.from).folder;
  const std::string& source = puttingAway ? entry.from : entry.to;
  const std::string& destination = puttingAway ? entry.to : entry.from;
  const auto asideSum = sumOrNothing(aside, cancel);
  if (!asideSum) return false;
  const auto copySum = somethingAt(destination) ? sumOrNothing(destination, cancel) : std::nullopt;
  if (*asideSum == entry.sum && copySum == entry.sum) return ::unlink(aside.c_str()) == 0;
  if (somethingAt(source)) return false;
  try {
    moveExclusive(aside, source);
  } catch (const FileError&) {
    return false;
  }
  // Saved while it lay aside: the copy holds the contents it had before and goes.
  if (copySum == entry.sum) ::unlink(destination.c_str());
  return true;
}

enum class Outcome { keep, clear, drop };

Outcome settle(const CleanUp::Away& entry, const Cancel& cancel) {
  if (entry.aside && somethingAt(*entry.aside) && !settleAside(entry, *entry.aside, cancel)) return Outcome::keep;
  if (somethingAt(entry.to)) return entry.moving || entry.aside ? Outcome::clear : Outcome::keep;
  // Nothing at its place in the archive or the trash, and the original at home: the move
  // never happened, or the file went back and its entry stayed.
  if (somethingAt(entry.from) && (entry.moving || sumOrNothing(entry.from, cancel) == entry.sum)) return Outcome::drop;
  // Nowhere to be seen (a drive that is not there, perhaps): left as logged, except for a
  // set-aside name that was never taken or was just settled.
  if (entry.aside && !somethingAt(*entry.aside)) return Outcome::clear;
  return Outcome::keep;
}

}  // namespace

CleanUp::Moving::Moving(std::optional<std::string> mark) : mark_(std::move(mark)) {
  if (!mark_) return;
  std::lock_guard lock(movingLock);
  movingMarks.insert(*mark_);
}

CleanUp::Moving::~Moving() {
  if (!mark_) return;
  std::lock_guard lock(movingLock);
  movingMarks.erase(movingMarks.find(*mark_));
}

std::vector<CleanUp::Away> CleanUp::reconcile(const std::string& log, const Cancel& cancel) {
  std::vector<Away> dropped;
  std::vector<Away> cleared;
  for (const auto& entry : Away::all(log)) {
    if (isMoving(entry.mark)) continue;
    switch (settle(entry, cancel)) {
      case Outcome::keep:
        break;
      case Outcome::clear:
        cleared.push_back(entry);
        break;
      case Outcome::drop:
        // Its information file first: a stop between the two leaves an entry that the
        // next reconcile drops again, never an information file that nothing names.
        if (const auto item = Trash::locate(entry.to)) Trash::release(*item);
        // As a put back does: the archive folder that would have held it, when empty.
        if (!inTrash(entry.to)) ::rmdir(PathParts::of(entry.to).folder.c_str());
        dropped.push_back(entry);
        break;
    }
  }
  if (dropped.empty() && cleared.empty()) return {};
  try {
    withLock(log, [&] {
      updateList<Away>(log, [&](std::vector<Away>& list) {
        std::erase_if(list, [&](const Away& stored) {
          return std::any_of(dropped.begin(), dropped.end(), [&](const Away& gone) { return sameEntry(gone, stored); });
        });
        for (auto& stored : list) {
          if (std::any_of(cleared.begin(), cleared.end(), [&](const Away& done) { return sameEntry(done, stored); })) {
            stored.moving = false;
            stored.aside.reset();
          }
        }
      });
    });
  } catch (const std::exception&) {
    return {};  // the files are settled; the next reconcile finds the entries so again
  }
  return dropped;
}

}  // namespace vantrel
