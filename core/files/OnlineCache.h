#pragma once

#include <optional>
#include <string>

namespace vantrel {

// Where the downloaded copies of online-only files are kept.
namespace Online {

// The download cache's root: $VANTREL_ONLINE when set (a relative value is taken from
// the working folder), else Folders::cacheFolder()/Online. Read once, on first use, for
// the life of the process; later changes of the environment are not seen. The calling
// thread's Env::cacheRoot, when it has one, comes first. Thread-safe.
std::string cacheRoot();

// Tests only: the next use of cacheRoot() reads the process environment again, as a new
// process would.
void forgetCacheRootForTesting();

// Where the downloaded copy of the file at `path` is or would be kept:
// cacheRoot()/<32 hex digits>/<file name>, the digits naming the file's canonical path,
// size, modification time and placeholder mark, so a changed file gets a new place.
// Nothing when the file cannot be examined, or when the cache root exists but is not
// trusted (see cacheRootTrusted): nobody else may plant a "downloaded copy".
std::optional<std::string> cacheLocation(const std::string& path);

// A cache root is trusted when it is missing (it will be made private) or is a folder
// owned by this user (or root) that no other user can write to: neither world-writable
// nor writable by a group other than the user's own.
bool cacheRootTrusted();

}  // namespace Online

// Where to read the file at `path` from: the path itself, or, for an online-only file
// whose downloaded copy exists in the download cache, that copy. Never throws.
std::string readablePath(const std::string& path);

}  // namespace vantrel
