#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/files/Cloud.h"
#include "core/files/OnlineCache.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Dataless.h"
#include "core/platform/Env.h"

namespace vantrel::Online {

namespace {

// Enough requests in flight to hide Dropbox's latency, few enough not to be throttled.
constexpr std::size_t kProbesAtOnce = 8;

}  // namespace

std::string_view rawValue(Way way) {
  switch (way) {
    case Way::sync:
      return "sync";
    case Way::dropbox:
      return "dropbox";
    case Way::hand:
      return "hand";
  }
  return "hand";
}

std::optional<Way> wayNamed(std::string_view raw) {
  for (const Way way : {Way::sync, Way::dropbox, Way::hand}) {
    if (rawValue(way) == raw) return way;
  }
  return std::nullopt;
}

bool away(const std::string& path) { return Cloud::isOnlineOnly(readablePath(path)); }

std::set<std::string> onlineOnlyPaths(const std::set<std::string>& paths) {
  std::set<std::string> kept;
  for (const std::string& path : paths) {
    if (away(path)) kept.insert(kept.end(), path);
  }
  return kept;
}

Item probe(const std::string& path, Dropbox* dropbox, const Cancel& cancel) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) status = {};
  if (dropbox) {
    try {
      if (const auto size = dropbox->size(path, cancel)) return {path, *size, Way::dropbox};
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception&) {
      // Refused, not found, unreachable: the file only loses its Dropbox way.
      throwIfCancelled(cancel);
    }
  }
  if (Dataless::is(status)) return {path, static_cast<std::int64_t>(status.st_size), Way::sync};
  return {path, std::nullopt, Way::hand};
}

std::vector<Item> look(const std::vector<std::string>& paths, Dropbox* dropbox, const Cancel& cancel) {
  if (dropbox) dropbox->ready(cancel);
  const std::set<std::string> kept = onlineOnlyPaths({paths.begin(), paths.end()});
  const std::vector<std::string> order(kept.begin(), kept.end());
  std::vector<std::optional<Item>> items(order.size());

  // The probes share one stop: the caller's, or the first probe's failure.
  std::stop_source group;
  const std::stop_callback forward(cancel, [&group] { group.request_stop(); });
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::exception_ptr failure;
  auto work = [&] {
    for (;;) {
      if (group.stop_requested()) return;
      const std::size_t at = next++;
      if (at >= order.size()) return;
      try {
        items[at] = probe(order[at], dropbox, group.get_token());
      } catch (...) {
        const std::lock_guard held(lock);
        if (!failure) failure = std::current_exception();
        group.request_stop();
        return;
      }
    }
  };
  {
    std::vector<std::jthread> probes;
    const Env& env = Env::current();
    for (std::size_t i = 0; i < std::min(kProbesAtOnce, order.size()); ++i) {
      probes.emplace_back([&work, &env] {
        const Env::Use in(env);
        work();
      });
    }
  }
  if (failure) std::rethrow_exception(failure);
  throwIfCancelled(cancel);

  // `order` is sorted, so the items are too, however the probes finished.
  std::vector<Item> result;
  result.reserve(items.size());
  for (auto& item : items) result.push_back(std::move(*item));
  return result;
}

}  // namespace vantrel::Online
