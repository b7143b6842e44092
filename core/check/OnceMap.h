#pragma once

#include <absl/container/node_hash_map.h>
#include <absl/hash/hash.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vantrel {

// Whether a memo is asked by one task or by several threads at once.
enum class Sharing { oneTask, threads };

// A map whose values are each made once, by the first to ask, and then kept: answers by
// reference stay valid for the map's life. Shared among threads, it is split into shards
// with a lock each; whoever asks for a value another thread is making waits for it,
// holding no lock. Making a value may ask for others as long as no value, however made,
// waits (through the values it asks for) on itself. For one task there is one shard and
// no lock at all. A value handed out may be changed by its holder only while no other
// thread uses the map.
template <typename Key, typename Value, typename Hash = absl::Hash<Key>, typename Equal = std::equal_to<>>
class OnceMap {
 public:
  explicit OnceMap(Sharing sharing) : shards_(sharing == Sharing::threads ? kShards : 1) {}

  // The value of `key`, made by `make()` when nobody has made it yet. `key` may be of any
  // type that `Hash` and `Equal` accept and Key can be made from.
  template <typename Asked, typename Make>
  Value& get(const Asked& key, Make&& make) {
    Shard& shard = shardOf(key);
    if (!shared()) {
      if (const auto known = shard.map.find(key); known != shard.map.end()) return known->second.value;
      // The value is kept only once made: making it may ask for other values in this map.
      Value made = make();
      Entry& entry = slot(shard, key);
      entry.value = std::move(made);
      entry.ready = true;
      return entry.value;
    }
    std::unique_lock lock(shard.mutex);
    Entry* entry = nullptr;
    for (;;) {
      const auto known = shard.map.find(key);
      if (known == shard.map.end()) {
        entry = &slot(shard, key);
        break;
      }
      if (known->second.ready) return known->second.value;
      shard.done.wait(lock);  // looked up again: a failed maker removes its entry
    }
    lock.unlock();
    try {
      Value made = make();
      lock.lock();
      entry->value = std::move(made);
      entry->ready = true;
    } catch (...) {
      lock.lock();
      shard.map.erase(key);
      shard.done.notify_all();
      throw;
    }
    shard.done.notify_all();
    return entry->value;
  }

  // The value of `key` when it is made already; never waits.
  template <typename Asked>
  Value* ready(const Asked& key) {
    Shard& shard = shardOf(key);
    std::unique_lock lock(shard.mutex, std::defer_lock);
    if (shared()) lock.lock();
    const auto known = shard.map.find(key);
    return known != shard.map.end() && known->second.ready ? &known->second.value : nullptr;
  }

  // Keeps `value` for `key` unless some value is kept or being made for it; never waits.
  template <typename Asked>
  void offer(const Asked& key, Value&& value) {
    Shard& shard = shardOf(key);
    std::unique_lock lock(shard.mutex, std::defer_lock);
    if (shared()) lock.lock();
    if (shard.map.contains(key)) return;
    Entry& entry = slot(shard, key);
    entry.value = std::move(value);
    entry.ready = true;
  }

  // Starts bringing the slot of `key` into the cache. For one task only: among threads it
  // would read a map that another may be changing.
  template <typename Asked>
  void prefetch(const Asked& key) const {
    if (!shared()) shards_.front().map.prefetch(key);
  }

  // Frees the entries of every `parts`-th shard from `part` on, so that several threads
  // can free a large map together. For a map that no thread asks any more.
  void release(std::size_t part, std::size_t parts) {
    for (std::size_t i = part; i < shards_.size(); i += parts) decltype(Shard::map)().swap(shards_[i].map);
  }

  std::size_t size() const {
    std::size_t out = 0;
    for (Shard& shard : shards_) {
      std::unique_lock lock(shard.mutex, std::defer_lock);
      if (shared()) lock.lock();
      out += shard.map.size();
    }
    return out;
  }

 private:
  static constexpr std::size_t kShards = 64;

  struct Entry {
    Value value{};
    bool ready = false;  // false while a thread makes it
  };
  // Own cache lines, so that threads working in different shards do not slow each other.
  struct alignas(64) Shard {
    mutable std::mutex mutex;
    std::condition_variable done;  // an entry of this shard was made, or its maker failed
    // Each key with its value in one node, which stays put: one allocation an entry, and
    // a look-up that finds the key finds the value beside it.
    absl::node_hash_map<Key, Entry, Hash, Equal> map;
  };

  template <typename Asked>
  static Entry& slot(Shard& shard, const Asked& key) {
    return shard.map.try_emplace(Key(key)).first->second;
  }

  bool shared() const { return shards_.size() > 1; }

  template <typename Asked>
  Shard& shardOf(const Asked& key) const {
    if (!shared()) return shards_.front();
    // The top bits of a scrambled hash: the map inside a shard uses the low ones.
    const auto hash = static_cast<std::uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15ull;
    return shards_[static_cast<std::size_t>(hash >> 58)];
  }

  mutable std::vector<Shard> shards_;
};

}  // namespace vantrel
