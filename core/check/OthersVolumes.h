#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/platform/Mounts.h"

namespace vantrel {

struct Others;

// Volume identities for the length of one operation: the mount table is read once,
// each mount point's identity worked out once, each folder's canonical form taken once.
// Used by one task at a time. Known as Others::Volumes.
class OthersVolumes {
 public:
  OthersVolumes() = default;
  explicit OthersVolumes(std::vector<Mount> table) : table_(std::move(table)) {}

  // This machine's mount table (or the one a test set), read on first use.
  const std::vector<Mount>& table();
  // canonicalPath of a folder, worked out once.
  const std::string& real(std::string_view folder);

 private:
  friend struct Others;

  // Hash look-ups by string_view, so that a hit makes no string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <typename Value>
  using Map = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

  // A folder as given: its canonical form, the identity of the disk holding it, and
  // whether a mount point lies directly inside it.
  struct FolderDisk {
    std::string real;
    std::string identity{};
    bool pointsInside = false;
  };
  const FolderDisk& folderDisk(std::string_view folder);
  // The identity of the disk holding a canonical path.
  const std::string& identityOf(const std::string& canonical);
  // The folders that directly hold a mount point other than "/".
  const std::vector<std::string>& pointFolders();

  std::optional<std::vector<Mount>> table_;
  std::optional<std::vector<std::string>> pointFolders_;
  Map<std::string> byPoint_;  // mount point → identity
  Map<FolderDisk> folderDisks_;
};

}  // namespace vantrel
