#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/files/Cloud.h"
#include "core/files/DesktopWords.h"
#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"
#include "core/platform/Volumes.h"

namespace vantrel::Online {

namespace {

// Kept free on every volume a download plan touches, whatever it lands on.
constexpr std::int64_t kMargin = 1'000'000'000;

// Reads the file through, so that a provider that fetches on read brings all of it
// down. Failures don't matter: whether the file came down is looked at afterwards.
void readThrough(const std::string& path, const std::function<bool()>& abandoned) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  std::vector<char> buffer(1 << 20);
  while (!abandoned()) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::close(file);
}

// The read of a `sync` file runs on a thread of its own that the caller may walk away
// from: a provider can keep a read blocked for as long as it likes.
void fetchBySync(const std::string& path, const Cancel& cancel) {
  struct Shared {
    std::mutex lock;
    std::condition_variable_any ended;
    bool done = false;
    std::atomic<bool> abandoned{false};
  };
  auto shared = std::make_shared<Shared>();
  const Env& env = Env::current();
  const SyncReader reader = env.syncReader ? env.syncReader : SyncReader(readThrough);
  std::thread([shared, reader, path] {
    reader(path, [shared] { return shared->abandoned.load(); });
    const std::lock_guard held(shared->lock);
    shared->done = true;
    shared->ended.notify_all();
  }).detach();

  std::unique_lock held(shared->lock);
  shared->ended.wait(held, cancel, [&] { return shared->done; });
  if (!shared->done) {
    shared->abandoned = true;
    throw Cancelled();
  }
}

std::string parentOf(const std::string& path) { return PathParts::of(path).folder; }

bool isCacheName(std::string_view name) {
  if (name.size() != 32) return false;
  for (const char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

void room(const std::vector<Item>& items) {
  std::int64_t need = 0;
  for (const Item& item : items) {
    const std::int64_t bytes = item.bytes.value_or(0);
    if (bytes > 0) need = bytes > std::numeric_limits<std::int64_t>::max() - need ? need : need + bytes;
  }
  std::vector<std::string> places{Folders::home()};
  for (const Item& item : items) places.push_back(item.id);
  const std::int64_t wanted = need > std::numeric_limits<std::int64_t>::max() - kMargin
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : need + kMargin;
  for (const std::string& place : places) {
    const auto facts = Volumes::facts(place);
    if (!facts || facts->free <= 0) continue;
    if (facts->free < wanted) {
      throw ReadError::because(ReadError::Code::refused, "These need " + text::byteCount(need) + ", and this Mac has " +
                                                             text::byteCount(facts->free) + " free.");
    }
  }
}

void get(const Item& item, Dropbox* dropbox, const Cancel& cancel) {
  switch (item.way) {
    case Way::sync: {
      fetchBySync(item.id, cancel);
      throwIfCancelled(cancel);
      if (Cloud::isOnlineOnly(item.id)) {
        throw ReadError::because(ReadError::Code::onlineOnly,
                                 PathParts::of(item.id).name + " didn't download. Check that its sync app is running.");
      }
      return;
    }
    case Way::dropbox: {
      const auto location = dropbox ? cacheLocation(item.id) : std::nullopt;
      if (!location) throw ReadError::because(ReadError::Code::refused, "Connect Dropbox first.");
      makeCacheRoot();
      dropbox->download(item.id, *location, cancel);
      return;
    }
    case Way::hand:
      throw ReadError::because(ReadError::Code::onlineOnly, desktopWords::kMakeAvailableOffline);
  }
}

void drop(const std::vector<std::string>& paths) {
  const std::string root = cacheRoot();
  for (const std::string& path : paths) {
    const auto location = cacheLocation(path);
    if (!location) continue;
    const std::string folder = parentOf(*location);
    if (parentOf(folder) != root) continue;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

void clear(double days, std::chrono::system_clock::time_point now) {
  // Someone else's folder at the cache root is not ours to empty.
  if (!cacheRootTrusted()) return;
  const std::string root = cacheRoot();
  DIR* listing = ::opendir(root.c_str());
  if (!listing) return;
  // Ages in whole nanoseconds: in seconds as doubles, an entry exactly `days` old could
  // come out a fraction younger and stay.
  const auto limit = static_cast<std::int64_t>(days * 86'400e9);
  const bool birthTimes = Env::current().birthTimes;
  const std::int64_t nowNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const int folder = ::dirfd(listing);
  std::vector<std::string> old;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!isCacheName(name)) continue;
    struct statx facts {};
    if (::statx(folder, entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &facts) != 0) continue;
    const bool born = (facts.stx_mask & STATX_BTIME) && birthTimes;
    if (!born && !(facts.stx_mask & STATX_MTIME)) continue;
    const statx_timestamp& stamp = born ? facts.stx_btime : facts.stx_mtime;
    const std::int64_t age = nowNanoseconds - (std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec);
    if (age < 0 || age < limit) continue;
    old.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : old) {
    // remove_all removes a symbolic link itself and never follows links inside.
    std::error_code ignored;
    std::filesystem::remove_all(root + "/" + name, ignored);
  }
}

}  // namespace vantrel::Online
