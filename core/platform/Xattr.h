#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Bytes.h"

namespace vantrel {

// The extended attributes that mark files, by their Mac names; on Linux each lives in
// the `user.` namespace ("vantrel.made" is stored as "user.vantrel.made"). A file
// system without user attributes (ENOTSUP and the like) simply keeps no marks: that
// is never an error that stops work. All look-ups follow symbolic links. Thread-safe.
// Paths below the calling thread's Env::noAttributesBelow behave as on a file system
// without user attributes (nothing read, every write refused).
namespace Xattr {

inline constexpr std::string_view kMade = "vantrel.made";                    // on copies Vantrel made
inline constexpr std::string_view kBackup = "vantrel.backup";                // on backups
inline constexpr std::string_view kPlaceholder = "com.dropbox.placeholder";  // on online-only files

std::string systemName(std::string_view name);

// The value, or nothing when absent, unreadable, unsupported or longer than `cap`.
std::optional<Bytes> read(const std::string& path, std::string_view name, std::size_t cap);
bool exists(const std::string& path, std::string_view name);

// True when stored; false when the file system keeps no user attributes for this file.
// Any other failure throws FileError.
bool write(const std::string& path, std::string_view name, ByteView value);
// An absent mark, or a file system without marks, counts as removed. Other failures
// throw FileError.
void remove(const std::string& path, std::string_view name);

// Errors that mean "this file system keeps no user attributes here".
bool unsupported(int error);

// The names of the file's user attributes, by their Mac names, in the file system's
// order; empty when it has none or the file system keeps none. Throws FileError for
// other failures.
std::vector<std::string> list(const std::string& path);

// Puts every user attribute of `from`, and its POSIX access control list (the
// "system.posix_acl_access" attribute), on `to`. Throws MetadataRefused when `to`
// cannot keep one of them, FileError for other failures. What `from` cannot give (no
// attributes on its file system) is nothing to copy.
void copy(const std::string& from, const std::string& to);

}  // namespace Xattr
}  // namespace vantrel
