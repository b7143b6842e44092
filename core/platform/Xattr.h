#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/Bytes.h"

namespace vantrel {

// The extended attributes that mark files, by their Mac names; on Linux each lives in
// the `user.` namespace ("vantrel.made" is stored as "user.vantrel.made"). A file
// system without user attributes (ENOTSUP and the like) simply keeps no marks: that
// is never an error that stops work. All look-ups follow symbolic links. Thread-safe.
namespace Xattr {

inline constexpr std::string_view kMade = "vantrel.made";                  // on copies Vantrel made
inline constexpr std::string_view kBackup = "vantrel.backup";              // on backups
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

}  // namespace Xattr
}  // namespace vantrel
