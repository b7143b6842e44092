#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Cancel.h"

namespace vantrel {

class Dropbox;

// Online-only files: which of a list are only online, how each can come down and how
// large it is; bringing them down, and the download cache (core/files/OnlineCache.h).
// Each call works in the calling thread's Env: its volumes, cache root, sync reader and
// birth times.
namespace Online {

// How an online-only file can come down.
enum class Way {
  sync,     // a file provider's placeholder: reading it through makes the provider fetch it
  dropbox,  // a file in the connected Dropbox: downloaded into the download cache
  hand,     // neither: only the user can bring it down
};
// "sync", "dropbox", "hand"; any other text gives nothing.
std::string_view rawValue(Way way);
std::optional<Way> wayNamed(std::string_view raw);

// One online-only file. A plain value, never stored.
struct Item {
  std::string id;                     // the path exactly as it was given to the look
  std::optional<std::int64_t> bytes;  // its size when known
  Way way = Way::hand;
  friend bool operator==(const Item&, const Item&) = default;
};

// Whether the file at `path` is online only with no downloaded copy standing in for it.
bool away(const std::string& path);
// The members of `paths` that are away (each kept as given, not as its copy's path).
std::set<std::string> onlineOnlyPaths(const std::set<std::string>& paths);

// One item per distinct path that is away, sorted by id. With a client, its ready()
// runs first (even for no paths) and its failure is the look's. At most 8 files are
// probed at a time; a Dropbox answer sizes a file in the connected Dropbox, a Dropbox
// error only costs that file its Dropbox way. Throws ReadError (from ready()) or
// Cancelled.
std::vector<Item> look(const std::vector<std::string>& paths, Dropbox* dropbox, const Cancel& cancel = {});
// One file's item; throws only Cancelled.
Item probe(const std::string& path, Dropbox* dropbox, const Cancel& cancel = {});

// Refuses a download plan with ReadError "These need <need>, and this Mac has <free>
// free." when the home folder's volume, or the volume of any item in turn, has less
// than the items' known bytes + 1,000,000,000 free. Volumes that can't be asked, or
// report no free bytes at all, are passed over.
void room(const std::vector<Item>& items);

// Brings one item down by its way. `sync`: the file is read through on a worker thread,
// which a cancellation abandons at once (a blocked read never holds the caller up);
// still online only afterwards: "<name> didn't download. Check that its sync app is
// running.". `dropbox`: downloaded into the cache ("Connect Dropbox first." without a
// client or a cache location). `hand`: "Right-click it in the file manager and choose Make
// Available Offline.". Throws ReadError, the client's errors, FileError or Cancelled.
void get(const Item& item, Dropbox* dropbox, const Cancel& cancel = {});

// Removes the downloaded copies of `paths` (their folders directly under the cache
// root only). Never fails.
void drop(const std::vector<std::string>& paths);

// Removes the cache's copies at least `days` old: only entries directly under the cache
// root named by exactly 32 lower-case hexadecimal digits, aged by their birth time or,
// where the file system keeps none, their modification time; an entry whose age can't
// be told, or that lies in the future, stays. Symbolic links are removed, never
// followed; the root itself is never touched. Never fails.
void clear(double days, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Makes the cache root (and any missing folders above it) with mode 0700 and returns
// it. Throws FileError when it cannot be made or is not trusted.
std::string makeCacheRoot();

// What reads a `sync` file through (Env::syncReader stands in for the real read).
using SyncReader = std::function<void(const std::string& path, const std::function<bool()>& abandoned)>;

}  // namespace Online
}  // namespace vantrel
