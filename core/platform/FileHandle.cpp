#include "core/platform/FileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/FileError.h"
#include "core/platform/Lookup.h"
#include "core/platform/SystemCalls.h"

namespace vantrel {
namespace {

[[noreturn]] void notRegular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) throwFileError(EISDIR, "read", path, "it is a folder");
  throwFileError(EINVAL, "read", path, "it is not a regular file");
}

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void FileHandle::close() noexcept {
  if (fd_ >= 0) ::close(fd_);  // a close error of a read-only descriptor tells nothing
  fd_ = -1;
}

FileHandle FileHandle::openRegular(const std::string& path) {
  // Look before opening: opening some devices already does something.
  struct stat before {};
  if (!Lookup::stat(path, before)) throwFileError(errno, "open", path);
  if (!S_ISREG(before.st_mode)) notRegular(path, before.st_mode);
  // O_NONBLOCK keeps a FIFO swapped in after the look from blocking the open.
  const int fd = Lookup::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throwFileError(errno, "open", path);
  FileHandle file(fd, path);
  const struct stat now = file.status();
  if (!S_ISREG(now.st_mode)) notRegular(path, now.st_mode);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

FileHandle FileHandle::openLooked(const std::string& path, const struct stat& looked) {
  if (!S_ISREG(looked.st_mode)) notRegular(path, looked.st_mode);
  const int fd = Lookup::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throwFileError(errno, "open", path);
  return FileHandle(fd, path);
}

struct stat FileHandle::status() const {
  struct stat out {};
  if (SystemCalls::fstat(fd_, &out) != 0) throwFileError(errno, "examine", path_);
  return out;
}

std::size_t FileHandle::read(std::span<std::uint8_t> into) { return fill(into, -1); }

std::size_t FileHandle::readAt(std::span<std::uint8_t> into, std::int64_t offset) {
  if (offset < 0) throwFileError(EINVAL, "read", path_);
  return fill(into, offset);
}

std::size_t FileHandle::fill(std::span<std::uint8_t> into, std::int64_t offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = offset < 0
                            ? ::read(fd_, into.data() + done, into.size() - done)
                            : ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwFileError(errno, "read", path_);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace vantrel
