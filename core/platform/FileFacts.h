#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace vantrel {

// What statx(2) knows of a file beyond stat(2). Never throws; thread-safe.
namespace FileFacts {

// A file locked against change: immutable (no write, rename or removal, even by its
// owner) or append-only. Linux's stand-ins for "locked in Finder".
struct Locks {
  bool immutable = false;
  bool appendOnly = false;
  bool any() const { return immutable || appendOnly; }
};

// The locks of the item itself (a final symbolic link is not followed); nothing when
// it cannot be examined. A file system that does not report these attributes has none.
std::optional<Locks> locks(const std::string& path);

// When the file was made, following links, where the file system records it; nothing
// otherwise. It cannot be set on Linux, so copies and moves cannot keep it.
std::optional<timespec> birthTime(const std::string& path);

}  // namespace FileFacts
}  // namespace vantrel
