#include "core/platform/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/Xattr.h"

namespace vantrel::FileCopy {
namespace {

constexpr std::size_t kChunk = 4'194'304;

// Owns a file this call made with O_EXCL: removes it unless it is kept.
class NewFile {
 public:
  NewFile(const std::string& path, mode_t mode) : path_(path) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throwFileError(errno, "write", path);
  }
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int fd() const { return fd_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throwFileError(errno, "write", path_);
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Errors of a file system that cannot set a piece of metadata at all.
bool refused(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

void checkFault(const std::string& path) {
  if (Env::current().diskFull) throwFileError(ENOSPC, "write", path);
}

// The data by copy_file_range, which lets the file system share or offload the copy;
// read and write when it is refused before anything was copied.
void copyData(FileHandle& from, int to, const std::string& toPath) {
  checkFault(toPath);
  bool any = false;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from.fd(), nullptr, to, nullptr, kChunk, 0);
    if (copied > 0) {
      any = true;
      continue;
    }
    if (copied == 0) return;
    if (errno == EINTR) continue;
    const int error = errno;
    if (any || (error != EXDEV && error != EINVAL && error != ENOSYS && error != EOPNOTSUPP && error != EBADF)) {
      throwFileError(error, "write", toPath);
    }
    break;
  }
  Bytes chunk(kChunk);
  for (;;) {
    const std::size_t got = from.read(chunk);
    if (got == 0) return;
    writeAll(to, ByteView(chunk).first(got), toPath);
    if (got < chunk.size()) return;
  }
}

}  // namespace

bool clone(const std::string& from, const std::string& to) {
  if (const Env& env = Env::current(); env.clone) return env.clone(from, to);
  try {
    FileHandle source = FileHandle::openRegular(from);
    NewFile copy(to, 0644);
    if (::ioctl(copy.fd(), FICLONE, source.fd()) != 0) return false;
    copy.close();
    copy.keep();
    return true;
  } catch (const FileError&) {
    return false;
  }
}

void copyWithMetadata(const std::string& from, const std::string& to) {
  FileHandle source = FileHandle::openRegular(from);
  const struct stat status = source.status();
  NewFile copy(to, 0600);  // private until its own mode is set
  copyData(source, copy.fd(), to);
  const auto refuse = [&](int error) {
    if (refused(error)) throw MetadataRefused(fileError(error, "keep the metadata of", to));
    throwFileError(error, "keep the metadata of", to);
  };
  // Attributes while the copy is still ours to write (user attributes need write
  // access); then the owner, whose change clears set-user-ID bits; then the mode, which
  // agrees with the access list just copied.
  Xattr::copy(from, to);
  if (::fchown(copy.fd(), status.st_uid, status.st_gid) != 0 && errno != EPERM) refuse(errno);
  if (::fchmod(copy.fd(), status.st_mode & 07777) != 0) refuse(errno);
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (::futimens(copy.fd(), times) != 0) refuse(errno);
  copy.close();
  copy.keep();
}

void writeAll(int fd, ByteView bytes, const std::string& path) {
  checkFault(path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throwFileError(errno, "write", path);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

void dropCached(int fd, const std::string& path) {
  // Dirty pages cannot be dropped: flush them first.
  if (::fdatasync(fd) != 0 && errno != EINVAL) throwFileError(errno, "write", path);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

}  // namespace vantrel::FileCopy
