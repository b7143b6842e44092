#include "core/platform/Xattr.h"

#include <sys/xattr.h>

#include <cerrno>

#include "core/platform/Env.h"
#include "core/platform/FileError.h"

namespace vantrel::Xattr {
namespace {

constexpr std::string_view kUser = "user.";
constexpr std::string_view kAcl = "system.posix_acl_access";

// The test's stand-in for a file system without attributes.
bool withoutAttributes(const std::string& path) {
  const auto& noneBelow = Env::current().noAttributesBelow;
  return noneBelow && path.starts_with(*noneBelow + "/");
}

// Every attribute name of the file, as the system spells them; nothing when its file
// system keeps none.
std::optional<std::vector<std::string>> systemNames(const std::string& path) {
  if (withoutAttributes(path)) return std::nullopt;
  for (;;) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      if (unsupported(errno)) return std::nullopt;
      throwFileError(errno, "list the attributes of", path);
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
    if (got < 0 && errno == ERANGE) continue;  // an attribute came between the two calls
    if (got < 0) throwFileError(errno, "list the attributes of", path);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = names.find('\0', at);
      if (end == std::string::npos || end > static_cast<std::size_t>(got)) break;
      if (end > at) out.push_back(names.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
}

// The value of one attribute; nothing when it went away meanwhile.
std::optional<Bytes> value(const std::string& path, const std::string& name) {
  for (;;) {
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0 && errno == ENODATA) return std::nullopt;
    if (size < 0) throwFileError(errno, "read the attributes of", path);
    Bytes out(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), out.data(), out.size());
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got < 0 && errno == ENODATA) return std::nullopt;
    if (got < 0) throwFileError(errno, "read the attributes of", path);
    out.resize(static_cast<std::size_t>(got));
    return out;
  }
}

// Errors of a destination that cannot keep an attribute.
bool attributesRefused(int error) { return unsupported(error) || error == EINVAL || error == E2BIG || error == ERANGE; }

[[noreturn]] void throwRefused(int error, const std::string& path) {
  throw MetadataRefused(fileError(error, "keep the attributes of", path));
}

}  // namespace

std::string systemName(std::string_view name) { return "user." + std::string(name); }

bool unsupported(int error) {
  // EPERM: user attributes are refused on symbolic links and special files.
  return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EPERM;
}

std::optional<Bytes> read(const std::string& path, std::string_view name, std::size_t cap) {
  if (withoutAttributes(path)) return std::nullopt;
  Bytes value(cap);
  // A value longer than the buffer fails with ERANGE, which counts as none.
  const ssize_t size = ::getxattr(path.c_str(), systemName(name).c_str(), value.data(), value.size());
  // With an empty buffer the call answers the size instead of the value.
  if (size < 0 || static_cast<std::size_t>(size) > value.size()) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

bool exists(const std::string& path, std::string_view name) {
  if (withoutAttributes(path)) return false;
  return ::getxattr(path.c_str(), systemName(name).c_str(), nullptr, 0) >= 0;
}

bool write(const std::string& path, std::string_view name, ByteView value) {
  if (withoutAttributes(path)) return false;
  if (::setxattr(path.c_str(), systemName(name).c_str(), value.data(), value.size(), 0) == 0) return true;
  if (unsupported(errno)) return false;
  throwFileError(errno, "mark", path);
}

void remove(const std::string& path, std::string_view name) {
  if (withoutAttributes(path)) return;
  if (::removexattr(path.c_str(), systemName(name).c_str()) == 0) return;
  if (errno == ENODATA || unsupported(errno)) return;
  throwFileError(errno, "unmark", path);
}

std::vector<std::string> list(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& name : systemNames(path).value_or(std::vector<std::string>{})) {
    if (name.starts_with(kUser) && name.size() > kUser.size()) out.push_back(name.substr(kUser.size()));
  }
  return out;
}

void copy(const std::string& from, const std::string& to) {
  const auto names = systemNames(from);
  if (!names) return;
  for (const auto& name : *names) {
    if (!name.starts_with(kUser) && name != kAcl) continue;
    const auto bytes = value(from, name);
    if (!bytes) continue;
    if (withoutAttributes(to)) throwRefused(ENOTSUP, to);
    if (::setxattr(to.c_str(), name.c_str(), bytes->data(), bytes->size(), 0) == 0) continue;
    if (attributesRefused(errno)) throwRefused(errno, to);
    throwFileError(errno, "keep the attributes of", to);
  }
}

}  // namespace vantrel::Xattr
