#include "updater/update/Staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "updater/update/Refused.h"

namespace vantrel::update {

namespace {

std::string prefixOf(const std::string& appName) { return "." + appName + ".update-"; }

// The folder opened and locked without waiting; -1 when another process holds it or it
// cannot be opened.
int lockFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the open folder `fd` is still the one at `folder` (a sweep may have removed it
// between its making and its lock).
bool stillThere(int fd, const std::filesystem::path& folder) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(folder.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Removes `folder` and what it holds, links removed and never followed. A folder that
// lacks its owner's write or search right (an installed version may have such) is opened
// up first, so that what the update layer leaves can always go.
bool removeTree(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (!error) return true;
  const auto openUp = [](const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) ::chmod(path.c_str(), status.st_mode | S_IRWXU);
  };
  openUp(folder);
  std::error_code walking;
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, walking);
       !walking && entry != std::filesystem::recursive_directory_iterator(); entry.increment(walking)) {
    openUp(entry->path());
  }
  error.clear();
  std::filesystem::remove_all(folder, error);
  return !error;
}

}  // namespace

Staging Staging::make(const std::filesystem::path& parent, const std::string& appName) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string pattern = (parent / (prefixOf(appName) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw Refused(Refusal::fileError, "The update's staging folder could not be made in " + parent.string() + ": " +
                                            std::generic_category().message(errno) + ".");
    }
    const int lock = lockFolder(pattern);
    if (lock >= 0 && stillThere(lock, pattern)) return Staging(pattern, lock);
    if (lock >= 0) ::close(lock);
  }
  throw Refused(Refusal::fileError, "The update's staging folder could not be kept in " + parent.string() + ".");
}

Staging::Staging(Staging&& other) noexcept : folder_(std::move(other.folder_)), lock_(other.lock_) { other.lock_ = -1; }

Staging::~Staging() {
  if (lock_ >= 0) ::close(lock_);
}

void Staging::remove() {
  if (folder_.empty()) return;
  removeTree(folder_);
  folder_.clear();
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

int sweepStaging(const std::filesystem::path& parent, const std::string& appName) {
  const std::string prefix = prefixOf(appName);
  std::error_code error;
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && entry.is_directory(error) &&
        !entry.is_symlink(error)) {
      found.push_back(entry.path());
    }
  }
  int removed = 0;
  for (const auto& folder : found) {
    const int lock = lockFolder(folder);
    if (lock < 0) continue;
    if (removeTree(folder)) ++removed;
    ::close(lock);
  }
  return removed;
}

bool sameDrive(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

}  // namespace vantrel::update
