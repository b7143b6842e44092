#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

enum class Follow { links, none };

// Look-ups that find a file whether its name is asked in NFC or NFD, as the Mac's disks
// do: each tries the path as given, then its NFC form, then its NFD form (a form equal
// to one already tried is skipped). Only a missing item (ENOENT, ENOTDIR) moves on to
// the next form; on failure errno is that of the path as given. Thread-safe.
namespace Lookup {

// The spelling under which an item exists, or nothing; `status` receives its stat.
std::optional<std::string> spelling(const std::string& path, Follow follow = Follow::links,
                                    struct stat* status = nullptr);

bool stat(const std::string& path, struct stat& out);   // follows links
bool lstat(const std::string& path, struct stat& out);  // the item itself
bool exists(const std::string& path);                   // follows links, as a file manager does

// The names in a folder but "." and "..", in the file system's order; nothing when it
// cannot be listed.
std::optional<std::vector<std::string>> entries(const std::string& folder);

// open(2) with these flags; a descriptor or -1.
int open(const std::string& path, int flags, mode_t mode = 0);

}  // namespace Lookup
}  // namespace vantrel
