#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/container/node_hash_map.h"
#include "core/check/FolderWalk.h"
#include "core/collect/Collect.h"
#include "core/files/Paths.h"

namespace vantrel {

// The destination index of a collect being planned: the books that keep two different
// files off one name where an application could confuse them, and reuse a file already
// at the destination. What the run reads of it lives in the plan (Collect's names,
// taken, planned and runs); the planner asks and fills it through indexFolder,
// registerName, entry, addCopy, clashes and familyFolder, and keeps the destination keys
// below beside it. Names compare by their name key (nameKey), destinations by their key.
// Lists only the folders it is asked about, each once, and never writes to the disk.

// Visits every item below `folder`, depth first; hidden items and all they hold are left
// out and symbolic links are not followed. A folder that cannot be listed adds nothing.
// Each call is one deep listing, which Collect::watchListingsForTesting sees.
void walkTree(const std::string& folder, const std::function<void(const FolderWalk::Item&)>& visit);

// Whether an item lies at a destination path, answered from one listing of the path's
// folder: a plan asks about many names in few folders. Each folder is listed once, when
// first asked about, and never again, so an item made there afterwards is not seen (the
// drive checks and the run look again, and the run never writes over one). A name found
// in a listing is confirmed on the disk, as is every path the listings cannot answer
// for: one not in ASCII (the disk finds it under other spellings too), one in a folder
// that could not be listed although it is there. Thread-safe.
class FolderItems {
 public:
  FolderItems() = default;
  FolderItems(const FolderItems&) = delete;
  FolderItems& operator=(const FolderItems&) = delete;

  // Anything at all at `path`, a broken symbolic link too (lstat(2)).
  bool at(const std::string& path);

 private:
  // A folder's names; nothing when the folder is there but could not be listed.
  using Listing = std::optional<absl::flat_hash_set<std::string>>;
  // Listings stay where they are until the whole is destroyed.
  const Listing& listingOf(std::string_view folder);
  // Many plans ask at once, and mostly about folders listed already: asked by a view of
  // the path, with no copy of the folder's.
  std::shared_mutex lock_;
  absl::flat_hash_map<std::string, std::unique_ptr<const Listing>> listed_;
};

// One destination folder's names: the name key of every name in the folder's tree to
// what it stands for there.
using DestinationNames = std::unordered_map<std::string, Collect::Entry>;

// Every destination registered under a name key, in the order registered, with its key:
// the clash question compares keys for every placed link. The lists and their entries
// stay where they are while more are added, so callers may keep pointers to them. Used
// by one thread.
class DestinationKeys {
 public:
  struct Destination {
    std::string path;
    std::string key;                          // nameKey(path)
    std::uint64_t order = 0;                  // how many destinations were registered before it
    const DestinationNames* index = nullptr;  // of the folder it went into
  };
  using List = std::vector<Destination>;

  // Registers `path`, whose key is `key`, under the name key `name`, as going into the
  // folder whose names are `index`.
  void add(const std::string& name, const std::string& path, const std::string& key, const DestinationNames* index);
  // The destinations registered under the name key `name`, or nothing.
  const List* find(const std::string& name) const;
  // How many destinations were registered so far.
  std::uint64_t registrations() const { return registrations_; }
  // Room for `more` name keys beyond those held.
  void reserveMore(std::size_t more);

  // The part of `list` that was registered when `registrations` had been made.
  static std::span<const Destination> asOf(const List& list, std::uint64_t registrations);
  // Whether a destination of `list` other than the folder's own one for the name (`own`,
  // nothing when the name stands for nothing there) lies in the area whose inside key
  // (insideKeyOf) `areaKey()` gives, made only when needed: a project looking for the
  // name there could find that file instead of its own.
  template <typename AreaKey>
  static bool clashAmong(std::span<const Destination> list, const std::string* own, const AreaKey& areaKey) {
    std::optional<std::string> ownKey;
    for (const Destination& each : list) {
      if (own && each.path == *own) continue;  // the same path, so the same key
      if (!each.key.starts_with(areaKey())) continue;
      if (!own) return true;
      if (!ownKey) ownKey = nameKey(*own);
      if (*ownKey != each.key) return true;
    }
    return false;
  }

 private:
  absl::node_hash_map<std::string, List> byName_{};
  std::uint64_t registrations_ = 0;
};

}  // namespace vantrel
