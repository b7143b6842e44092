// Collect's destination index: the destination keys, the deep listings of destination
// folders and the index of the checked folder's items.

#include "core/collect/DestinationIndex.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>

#include "core/collect/NameView.h"
#include "core/files/Paths.h"
#include "core/platform/Lookup.h"
#include "core/platform/Mounts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

std::function<void(const std::string&)>& listingWatch() {
  static std::function<void(const std::string&)> watch;
  return watch;
}

}  // namespace

void walkTree(const std::string& folder, const std::function<void(const FolderWalk::Item&)>& visit) {
  if (const auto& watch = listingWatch()) watch(folder);
  FolderWalk::run(
      folder,
      [&visit](const FolderWalk::Item& item) {
        visit(item);
        return true;
      },
      {}, Mounts::table());
}

void Collect::watchListingsForTesting(std::function<void(const std::string& folder)> watch) {
  listingWatch() = std::move(watch);
}

bool FolderItems::at(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !text::isAscii(path)) {
    return Lookup::spelling(path, Follow::none).has_value();
  }
  const Listing& listing = listingOf(std::string_view(path).substr(0, slash == 0 ? 1 : slash));
  if (listing && !listing->contains(absl::string_view(name.data(), name.size()))) return false;
  return Lookup::spelling(path, Follow::none).has_value();
}

const FolderItems::Listing& FolderItems::listingOf(std::string_view folder) {
  {
    const std::shared_lock hold(lock_);
    if (const auto known = listed_.find(absl::string_view(folder.data(), folder.size())); known != listed_.end()) {
      return *known->second;
    }
  }
  // Listed outside the lock; should two threads list one folder, the first listing stays.
  auto names = Lookup::entries(std::string(folder));
  const int failure = errno;
  auto made = std::make_unique<Listing>();
  if (names) {
    made->emplace(std::make_move_iterator(names->begin()), std::make_move_iterator(names->end()));
  } else if (failure == ENOENT || failure == ENOTDIR) {
    made->emplace();  // no folder there, so nothing below it
  }
  const std::unique_lock hold(lock_);
  return *listed_.try_emplace(std::string(folder), std::move(made)).first->second;
}

std::vector<std::string> Collect::Tree::paths(const std::string& name, const std::string& folder) {
  // The index holds the tree of the folder it was first asked about.
  const std::string inside = insideKeyOf(folder);
  std::vector<std::string> paths;
  for (const Item& item : items(name, folder)) {
    if (item.key.starts_with(inside)) paths.push_back(item.path);
  }
  return paths;
}

const std::vector<Collect::Tree::Item>& Collect::Tree::items(const std::string& name, const std::string& folder) {
  static const std::vector<Item> none;
  // Once built the index never changes: it is read without the lock.
  if (!built_.load(std::memory_order_acquire)) {
    const std::lock_guard hold(lock_);
    if (!all_) {
      all_.emplace();
      walkTree(folder, [this](const FolderWalk::Item& item) {
        (*all_)[nameKey(std::string(item.name))].push_back(Item{item.path, nameKey(item.path)});
      });
      built_.store(true, std::memory_order_release);
    }
  }
  // The planner asks with name keys, mostly plain ASCII: their own key, not made again.
  const bool ownKey = text::isAscii(name) && std::ranges::none_of(name, [](char c) { return c >= 'A' && c <= 'Z'; });
  const auto found = all_->find(ownKey ? name : nameKey(name));
  return found == all_->end() ? none : found->second;
}

bool Collect::Tree::isBuilt() const { return built_.load(std::memory_order_acquire); }

void DestinationKeys::add(const std::string& name, const std::string& path, const std::string& key,
                          const DestinationNames* index) {
  byName_[name].push_back(Destination{path, key, registrations_++, index});
}

const DestinationKeys::List* DestinationKeys::find(const std::string& name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : &found->second;
}

void DestinationKeys::reserveMore(std::size_t more) { byName_.reserve(byName_.size() + more); }

std::span<const DestinationKeys::Destination> DestinationKeys::asOf(const List& list, std::uint64_t registrations) {
  // Registered in order, so the ones made by then come first.
  const auto then =
      std::ranges::partition_point(list, [&](const Destination& each) { return each.order < registrations; });
  return {list.begin(), then};
}

}  // namespace vantrel
