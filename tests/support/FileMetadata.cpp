#include "tests/support/FileMetadata.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vantrel::testing {
namespace {

void appendLittle(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void entry(Bytes& out, std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
  appendLittle(out, tag, 2);
  appendLittle(out, permissions, 2);
  appendLittle(out, id, 4);
}

}  // namespace

bool setLock(const std::string& path, Lock lock) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    if (lock == Lock::immutable) flags |= FS_IMMUTABLE_FL;
    if (lock == Lock::appendOnly) flags |= FS_APPEND_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

Bytes aclGrantingRead(unsigned uid) {
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  Bytes out;
  appendLittle(out, 2, 4);     // version
  entry(out, 0x01, 6, kNoId);  // owner
  entry(out, 0x02, 4, uid);    // the named user
  entry(out, 0x04, 4, kNoId);  // group
  entry(out, 0x10, 4, kNoId);  // mask
  entry(out, 0x20, 0, kNoId);  // others
  return out;
}

bool aclsWork(const std::string& folder) {
  const std::string probe = folder + "/.acl-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  const Bytes acl = aclGrantingRead(12345);
  const bool works = ::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  ::unlink(probe.c_str());
  return works;
}

}  // namespace vantrel::testing
