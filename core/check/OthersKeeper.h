#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/check/Others.h"
#include "core/files/StoreAside.h"
#include "core/platform/Cancel.h"

namespace vantrel {

// The index of other folders last read from or written to one store, handed out again
// while the store is the very file it came from: the same device, inode, size, change and
// modification times to the nanosecond (the store is replaced by a rename, so a new store
// is a new inode). Otherwise the store is read afresh, so every answer is the one a fresh
// Others::load gives. Readers share one immutable index instead of each parsing the
// whole store.
//
// One per store, shared by whoever reads and writes it (std::shared_ptr); any thread. A
// mutex guards only the held index; reading and writing the store happen outside it, so
// two threads that find no held index may both read the store.
class OthersKeeper {
 public:
  struct Held {
    std::shared_ptr<const Others> index;  // never null
    stores::Found found = stores::Found::nothing;
  };

  explicit OthersKeeper(std::string store) : store_(std::move(store)) {}

  const std::string& store() const { return store_; }

  // As Others::load: a store that is missing, unreadable or undecodable reads as the empty
  // index (and is not held).
  Held load();
  std::shared_ptr<const Others> from() { return load().index; }
  // As Others::change and Others::merge; the index written is held.
  std::shared_ptr<const Others> change(const Others::Edit& edit, const Cancel& cancel = {});
  std::shared_ptr<const Others> merge(const Others& searched, const Cancel& cancel = {});

 private:
  // What tells one file at the store's path from another.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static Stamp of(const struct stat& status) {
      return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    friend bool operator==(const Stamp& a, const Stamp& b) {
      return a.device == b.device && a.inode == b.inode && a.size == b.size && same(a.modified, b.modified) &&
             same(a.changed, b.changed);
    }
    static bool same(const struct timespec& x, const struct timespec& y) {
      return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    }
  };

  // The stamp of what lies at the store's path now; nothing when nothing can be looked at.
  std::optional<Stamp> stampNow() const;
  void hold(const Stamp& stamp, std::shared_ptr<const Others> index);

  const std::string store_;
  std::mutex mutex_;
  std::optional<Stamp> stamp_;  // guarded by mutex_, as is index_
  std::shared_ptr<const Others> index_;
};

}  // namespace vantrel
