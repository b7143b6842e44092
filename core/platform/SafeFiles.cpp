#include "core/platform/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"

namespace vantrel::SafeFiles {
namespace {

std::atomic<MoveWay> moveWay{MoveWay::best};
std::atomic<ExchangeWay> exchangeWay{ExchangeWay::best};

std::string parentOf(const std::string& path) {
  std::string folder = PathParts::of(path).folder;
  return folder.empty() ? "." : folder;
}

std::string moving(const std::string& from, const std::string& to) { return from + " to " + to; }

// The kernel or the file system does not know RENAME_NOREPLACE.
bool noExclusiveRename(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

void moveByLink(const std::string& from, const std::string& to) {
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) throwFileError(errno, "move", moving(from, to));
  if (S_ISDIR(source.st_mode)) {
    // Folders cannot be linked. rename(2) replaces only an empty folder, so the one
    // risk left is an empty folder made at `to` between the look and the rename.
    struct stat ignored {};
    if (::lstat(to.c_str(), &ignored) == 0) throwFileError(EEXIST, "move", moving(from, to));
    if (::rename(from.c_str(), to.c_str()) != 0) throwFileError(errno, "move", moving(from, to));
    return;
  }
  if (::link(from.c_str(), to.c_str()) != 0) throwFileError(errno, "move", moving(from, to));
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());  // leave things as they were
    throwFileError(error, "move", moving(from, to));
  }
}

}  // namespace

void setMoveWay(MoveWay way) { moveWay.store(way); }

void moveNoReplace(const std::string& from, const std::string& to) {
  bool moved = false;
  if (moveWay.load() == MoveWay::best) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      moved = true;
    } else if (!noExclusiveRename(errno)) {
      throwFileError(errno, "move", moving(from, to));
    }
  }
  if (!moved) moveByLink(from, to);
  try {
    syncFolder(parentOf(to));
  } catch (const FileError&) {
    // The move is done; a folder that will not sync does not undo it.
  }
}

void setExchangeWay(ExchangeWay way) { exchangeWay.store(way); }

Exchange exchange(const std::string& a, const std::string& b) {
  if (exchangeWay.load() == ExchangeWay::unsupported) return Exchange::unsupported;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    if (noExclusiveRename(errno)) return Exchange::unsupported;
    throwFileError(errno, "exchange", a + " and " + b);
  }
  for (const auto& folder : {parentOf(a), parentOf(b)}) {
    try {
      syncFolder(folder);
    } catch (const FileError&) {
      // The exchange is done; a folder that will not sync does not undo it.
    }
  }
  return Exchange::done;
}

namespace {

// The contents of `file` in a buffer with `padding` zeroed bytes after them.
FileBytes readPadded(FileHandle& file, std::int64_t size, std::size_t padding) {
  // The size is only a hint: the file may grow or shrink while it is read. One byte more
  // than it tells shows the end without a second look.
  std::size_t capacity = static_cast<std::size_t>(size > 0 ? size : 0) + 1;
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity + padding);
  std::size_t done = 0;
  for (;;) {
    done += file.read({bytes.get() + done, capacity - done});
    if (done < capacity) break;
    const std::size_t grown = capacity + std::max<std::size_t>(capacity / 2, 65536);
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(grown + padding);
    std::memcpy(larger.get(), bytes.get(), done);
    bytes = std::move(larger);
    capacity = grown;
  }
  std::memset(bytes.get() + done, 0, padding);
  return FileBytes(std::move(bytes), done);
}

}  // namespace

FileBytes readWhole(const std::string& path, Cache cache) {
  FileHandle file = FileHandle::openRegular(path);
  if (cache == Cache::drop) posix_fadvise(file.fd(), 0, 0, POSIX_FADV_DONTNEED);
  return readWhole(file, file.status().st_size);
}

FileBytes readWhole(FileHandle& file, std::int64_t size) { return readPadded(file, size, 0); }

FileBytes readWholePadded(const std::string& path, std::size_t padding) {
  FileHandle file = FileHandle::openRegular(path);
  return readPadded(file, file.status().st_size, padding);
}

FileBytes readWholePadded(FileHandle& file, std::int64_t size, std::size_t padding) {
  return readPadded(file, size, padding);
}

void writeNew(const std::string& path, ByteView bytes, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwFileError(errno, "write", path);
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(path.c_str());
    throwFileError(error, "write", path);
  }
}

void storeWhole(const std::string& path, ByteView bytes) {
  storeWritten(path, [&](const Put& put) { put(bytes); });
}

void storeWritten(const std::string& path, const std::function<void(const Put& put)>& write) {
  const std::string folder = parentOf(path);
  // What a killed write of any store here left behind goes before this one adds its own.
  Temporaries::sweep(folder, Temporaries::now());
  const std::string temporary = joinPath(folder, Temporaries::newStoreName(PathParts::of(path).name));
  // Errors name the store: its temporary is nothing the user knows.
  Temporaries::Hold held;
  try {
    held = Temporaries::Hold::make(temporary, 0644);
  } catch (const FileError& error) {
    throwFileError(error.code().value(), "save", path);
  }
  int error = 0;
  try {
    write([&](ByteView piece) { FileCopy::writeAll(held.fd(), piece, path); });
    if (::fsync(held.fd()) != 0) error = errno;
  } catch (const FileError& failure) {
    error = failure.code().value();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throwFileError(error, "save", path);
  }
  syncFolder(folder);
}

void makeFolders(const std::string& folder, mode_t mode) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) throwFileError(errno, "make", part);
  }
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwFileError(errno, "sync", folder);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL && error != EROFS) throwFileError(error, "sync", folder);
}

}  // namespace vantrel::SafeFiles
