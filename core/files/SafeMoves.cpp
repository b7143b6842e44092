#include "core/files/SafeMoves.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/Cloud.h"
#include "core/files/ReadError.h"
#include "core/files/Sameness.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {

std::string fileSum(const std::string& path, const Cancel& cancel) {
  if (Cloud::isOnlineOnly(path)) throw ReadError::onlineOnly();
  return sha256Hex(fileSHA256(path, cancel));
}

void moveExclusive(const std::string& from, const std::string& to) { SafeFiles::moveNoReplace(from, to); }

void syncToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throwFileError(errno, "sync", path);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) throwFileError(error, "sync", path);
  const std::string folder = PathParts::of(path).folder;
  try {
    SafeFiles::syncFolder(folder.empty() ? "." : folder);
  } catch (const FileError&) {
    // The file is on the disk; a folder that cannot be synced is not reported.
  }
}

}  // namespace vantrel
