#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Mounts.h"

namespace vantrel {

// The walks of the folder check: depth first, each folder's entries in ascending byte
// order of their names, hidden items (names beginning with ".") left out with all they
// hold. Symbolic links are reported, never followed. Folders on kernel and automounter
// file systems (see Mounts::isPseudoType) are never entered, so no path can lead a walk
// into /proc or make it wait on an automounter. No state; any task may run one.
namespace FolderWalk {

enum class Kind { folder, link, other };

// Valid only during the call of `visit` that gets it.
struct Item {
  const std::string& path;  // the folder's path as given, then the item's names
  std::string_view name;    // NUL-terminated
  int depth;                // 1 for the folder's own entries
  Kind kind;
  int folder;  // a descriptor of the folder holding the item, or -1 (very deep folders)
};

// Calls `visit` for every item until it returns false. A folder that cannot be listed
// (the walked folder itself included) goes to `failed` with its errno, and the walk goes
// on. `mounts` is the mount table that tells where the pseudo file systems are.
void run(const std::string& folder, const std::function<bool(const Item&)>& visit,
         const std::function<void(const std::string& path, int error)>& failed, const std::vector<Mount>& mounts);

// lstat(2) of the item. Looked up inside its open folder where the walk holds one, so
// the kernel resolves one name instead of the whole path.
bool status(const Item& item, struct stat& out);

}  // namespace FolderWalk
}  // namespace vantrel
