/*
 * Names, locks and removes temporary files. A new name carries a tagged UUID, and Hold creates or
 * opens the file and tries to lock it for as long as its descriptor is open. A sweep checks name,
 * age, lock and identity, in that order of cost or need, before it unlinks anything. Sweep fixes
 * its start time when it is constructed, so files changed later in the same operation are spared.
 */
#include "core/platform/Temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <array>
#include <cerrno>
#include <utility>

#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"

namespace vantrel::Temporaries {
namespace {

// "VANTRL" in ASCII: the first 48 bits of every tagged UUID.
constexpr std::array<unsigned char, 6> kTag = {0x56, 0x41, 0x4E, 0x54, 0x52, 0x4C};
// The six tag bytes as hexadecimal with the UUID's first dash, then the second dash and the
// version digit.
constexpr std::string_view kTagText = "56414E54-524C-8";
constexpr std::size_t kUuidLength = 36;

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A tagged UUID: the tag, version 8, the RFC 4122 variant, upper-case hexadecimal.
bool isTaggedUuid(std::string_view text) {
  if (text.size() != kUuidLength || !text.starts_with(kTagText)) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
    if (dash ? text[at] != '-' : !isUpperHex(text[at])) return false;
  }
  // The top two bits of byte 8 are 10, which leaves only these four digits.
  const char variant = text[19];
  return variant == '8' || variant == '9' || variant == 'A' || variant == 'B';
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the leftover `name` in the open folder when it is ours to remove.
bool removeLeftover(int folder, const char* name, const timespec& since) {
  // Never opened unless it is a regular file: opening a device may do something.
  struct stat looked {};
  // O_NOFOLLOW and O_NONBLOCK below cover a name replaced after this look: a link is refused and a
  // FIFO does not block.
  if (::fstatat(folder, name, &looked, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(looked.st_mode)) return false;
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  // Looked up again under the lock: device and inode must match the open file, or the name now
  // belongs to another one.
  struct stat named {};
  // The lock first: a holder may be between making the file and writing it.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      earlier(opened.st_ctim, since) && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    removed = ::unlinkat(folder, name, 0) == 0;
  }
  ::close(fd);  // after the unlink: nobody could take the name in between
  return removed;
}

}  // namespace

std::string newUuid() {
  uuid_t value;
  uuid_generate_random(value);
  for (std::size_t at = 0; at < kTag.size(); ++at) value[at] = kTag[at];
  // Keeps the low four random bits: 0xB7 becomes 0x87, version 8.
  value[6] = static_cast<unsigned char>(0x80 | (value[6] & 0x0F));
  // Keeps the low six random bits: 0xD5 becomes 0x95, so the digit isTaggedUuid checks is 9.
  value[8] = static_cast<unsigned char>(0x80 | (value[8] & 0x3F));
  char text[kUuidLength + 1];
  uuid_unparse_upper(value, text);
  return text;
}

std::string newName(std::string_view extension) {
  std::string name = "." + newUuid();
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

std::string newStoreName(std::string_view name) { return "." + std::string(name) + "." + newUuid(); }

// A bare trailing dot is refused, and so is an empty name in the second form: ".a." and a UUID
// make 39 characters, the shortest accepted there.
bool isOurs(std::string_view name) {
  if (!name.starts_with('.')) return false;
  // ".<UUID>" or ".<UUID>.<extension>"
  if (name.size() > kUuidLength && isTaggedUuid(name.substr(1, kUuidLength))) {
    const std::string_view rest = name.substr(1 + kUuidLength);
    if (rest.empty() || (rest.size() > 1 && rest.starts_with('.'))) return true;
  }
  // ".<name>.<UUID>"
  return name.size() > kUuidLength + 2 && name[name.size() - kUuidLength - 1] == '.' &&
         isTaggedUuid(name.substr(name.size() - kUuidLength));
}

Hold::~Hold() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so only one of the two closes the descriptor and ends the lock.
Hold::Hold(Hold&& other) noexcept : fd_(std::exchange(other.fd_, -1)), use_(other.use_) {}

Hold& Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Lets go of the file held until now, and its lock, before taking over the other.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    use_ = other.use_;
  }
  return *this;
}

Hold Hold::make(const std::string& path, mode_t mode) {
  int fd = -1;
  do {
    // O_EXCL makes an existing name fail with EEXIST, which is thrown like any other error but
    // EINTR.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwFileError(errno, "write", path);
  // A file system without locks keeps the file unlocked; its age still protects it.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
  return Hold(fd, Use::write);
}

Hold Hold::existing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // A Hold without a descriptor: nothing is locked and the destructor has nothing to close.
  if (fd < 0) return {};
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
  return Hold(fd, Use::lockOnly);
}

timespec now() {
  if (const Env& env = Env::current(); env.clock) return env.clock();
  timespec time{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &time);
  return time;
}

int sweep(const std::string& folder, const timespec& since) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    // Some file systems give no type here; removeLeftover finds it out with fstatat.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!isOurs(entry->d_name)) continue;
    if (removeLeftover(::dirfd(listing), entry->d_name, since)) ++removed;
  }
  ::closedir(listing);
  return removed;
}

void Sweep::before(const std::string& folder) {
  {
    std::lock_guard lock(lock_);
    // Marked before the sweep, which runs outside the lock: a second thread writing to this folder
    // goes on without waiting for it.
    if (!swept_.insert(folder).second) return;
  }
  sweep(folder, start_);
}

}  // namespace vantrel::Temporaries
