#include "core/files/VerifiedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/Cloud.h"
#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/files/Sameness.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Temporaries.h"

namespace vantrel {
namespace {

constexpr std::size_t kChunk = 4'194'304;

void step(CopyStep at, int count, const std::string& path) {
  if (const Env& env = Env::current(); env.copyStep) env.copyStep(at, count, path);
}

// The size and modification time of the source, links followed: what tells that it
// changed while it was copied.
struct Attributes {
  off_t size = 0;
  timespec modified{};

  bool operator==(const Attributes& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

Attributes attributesOf(const std::string& path) {
  struct stat status {};
  if (!Lookup::stat(path, status)) throwFileError(errno, "examine", path);
  return {status.st_size, status.st_mtim};
}

// The hidden name beside the destination, held from the moment it is made and removed on
// every way out unless it became the destination. Only a name this call made is ever
// removed.
class Temporary {
 public:
  explicit Temporary(const std::string& destination) {
    std::string folder = PathParts::of(destination).folder;
    path_ = joinPath(folder.empty() ? "." : folder, Temporaries::newName());
  }
  ~Temporary() {
    if (made_) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& path() const { return path_; }
  // Makes the file here and holds it; its descriptor, open for writing.
  int make() {
    held_ = Temporaries::Hold::make(path_, 0644);
    made_ = true;
    return held_.fd();
  }
  // Holds the file another call made here.
  void made() {
    held_ = Temporaries::Hold::existing(path_);
    made_ = true;
  }
  void moved() { made_ = false; }

 private:
  std::string path_;
  Temporaries::Hold held_;  // let go after the unlink
  bool made_ = false;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Streams `from` into the new file `to` through a digest, syncs it, then reads it
// back past the cache through a second digest. True when the two agree.
bool stream(const std::string& from, const std::string& to, Temporary& temporary, const CopyProgress* progress,
            std::int64_t before, const std::string& name, const Cancel& cancel) {
  FileHandle source = FileHandle::openRegular(from);
  // A second descriptor of the held file: closing it, which reports late write errors,
  // keeps the hold.
  const int fd = ::fcntl(temporary.make(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throwFileError(errno, "write", to);
  Descriptor copy(fd);

  Sha256 written;
  Bytes chunk(kChunk);
  std::int64_t done = 0;
  int chunks = 0;
  for (;;) {
    const std::size_t got = source.read(chunk);
    if (got == 0) break;
    throwIfCancelled(cancel);
    const ByteView piece = ByteView(chunk).first(got);
    written.add(piece);
    FileCopy::writeAll(copy.fd(), piece, to);
    done += static_cast<std::int64_t>(got);
    if (progress && *progress) (*progress)(before + done, name);
    step(CopyStep::chunkWritten, ++chunks, from);
    if (got < chunk.size()) break;
  }
  if (::fsync(copy.fd()) != 0) throwFileError(errno, "write", to);
  if (::close(copy.release()) != 0 && errno != EINTR) throwFileError(errno, "write", to);
  step(CopyStep::synced, chunks, to);

  FileHandle back = FileHandle::openRegular(to);
  FileCopy::dropCached(back.fd(), to);
  Sha256 read;
  for (;;) {
    const std::size_t got = back.read(chunk);
    if (got == 0) break;
    throwIfCancelled(cancel);
    read.add(ByteView(chunk).first(got));
    if (got < chunk.size()) break;
  }
  return written.finish() == read.finish();
}

void copy(const std::string& source, const std::string& destination, const CopyProgress* progress, std::int64_t before,
          const std::string& named, const Cancel& cancel) {
  const std::string readable = readablePath(source);
  const std::string name = PathParts::of(readable).name;
  if (Cloud::isOnlineOnly(readable))
    throw ReadError::because(ReadError::Code::onlineOnly, name + " is online only now.");
  Temporary temporary(destination);
  const Attributes first = attributesOf(readable);

  bool cloned = false;
  try {
    cloned = cloneVerified(readable, temporary.path());
  } catch (...) {
    ::unlink(temporary.path().c_str());  // the clone that could not be checked
    throw;
  }
  if (cloned) {
    temporary.made();
    if (::chmod(temporary.path().c_str(), 0644) != 0) throwFileError(errno, "write", temporary.path());
  } else {
    const std::string reported = progress ? PathParts::of(named).name : name;
    if (!stream(readable, temporary.path(), temporary, progress, before, reported, cancel)) {
      throw ReadError::because(ReadError::Code::refused, name + " didn't copy correctly.");
    }
    // The copy keeps the source's modification time; a failure to set it is harmless.
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, first.modified};
    ::utimensat(AT_FDCWD, temporary.path().c_str(), times, 0);
  }
  if (!(attributesOf(readable) == first))
    throw ReadError::because(ReadError::Code::changed, name + " changed while it was being copied.");
  // Never over what is there; the folder is synced too, so the name survives a crash.
  SafeFiles::moveNoReplace(temporary.path(), destination);
  temporary.moved();
}

}  // namespace

void copyVerified(const std::string& source, const std::string& destination, const Cancel& cancel) {
  copy(source, destination, nullptr, 0, source, cancel);
}

void copyVerified(const std::string& source, const std::string& destination, const CopyProgress& progress,
                  const std::int64_t& before, const std::string& named, const Cancel& cancel) {
  copy(source, destination, &progress, before, named, cancel);
}

bool cloneVerified(const std::string& source, const std::string& temporary) {
  if (!FileCopy::clone(source, temporary)) return false;
  // Linux clones carry no immutable or append-only attribute over, so nothing is cleared.
  struct stat clone {};
  struct stat original {};
  if (::stat(temporary.c_str(), &clone) == 0 && ::stat(source.c_str(), &original) == 0 &&
      clone.st_size == original.st_size) {
    // Throws to the caller, which removes the clone with its temporary name.
    if (sampledDigest(source, original.st_size) == sampledDigest(temporary, clone.st_size)) return true;
  }
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace vantrel
