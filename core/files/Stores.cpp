#include "core/files/Stores.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

}  // namespace

std::string StoreLock::lockPath(const std::string& store) {
  const auto [folder, name] = PathParts::of(store);
  return joinPath(folder, "." + name + ".lock");
}

StoreLock::StoreLock(const std::string& store, const Cancel& cancel) {
  if (const auto folder = PathParts::of(store).folder; !folder.empty()) SafeFiles::makeFolders(folder, 0755);
  const std::string path = lockPath(store);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwFileError(errno, "open", path);
  file_ = FileHandle(fd, path);

  if (!cancel.stop_possible()) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) throwFileError(errno, "lock", path);
    }
    return;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) throwFileError(errno, "lock", path);
    throwIfCancelled(cancel);
    std::this_thread::sleep_for(kPoll);
    throwIfCancelled(cancel);
  }
}

namespace stores {

ReadError ownListRefusal(const std::string& store) {
  return ReadError::unreadable("Vantrel's own list can't be read: " + store + ".");
}

std::optional<std::string> readOwnList(const std::string& store) {
  struct stat item {};
  if (::lstat(store.c_str(), &item) != 0 && errno == ENOENT) return std::nullopt;
  // Whatever else is there (unreadable, not a file, a broken link) must not be
  // replaced by a list that lost its entries.
  try {
    const Bytes bytes = SafeFiles::readWhole(store);
    return std::string(bytes.begin(), bytes.end());
  } catch (const FileError&) {
    throw ownListRefusal(store);
  }
}

void writeOwnList(const std::string& store, const json::Json& list) {
  SafeFiles::storeWhole(store, view(json::dumpStored(list)));
}

}  // namespace stores
}  // namespace vantrel
