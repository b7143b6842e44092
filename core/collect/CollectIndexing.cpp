// The planner's side of the destination index: the plan's names, taken places, planned
// names and families, kept with the destination keys.

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/check/Families.h"
#include "core/check/FolderWalk.h"
#include "core/collect/CollectPlanner.h"
#include "core/collect/DestinationIndex.h"
#include "core/collect/NameView.h"
#include "core/files/OnlineCache.h"
#include "core/files/Paths.h"
#include "core/files/Sameness.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

std::string indexNameOf(const std::string& path) { return PathParts::of(path).name; }
std::string indexFolderOf(const std::string& path) { return PathParts::of(path).folder; }

}  // namespace

void CollectPlanner::indexFolder(const std::string& folder) { indexed(folder); }

bool CollectPlanner::mayExist(const std::string& path) const {
  return freshHome_.empty() || !path.starts_with(freshHome_);
}

bool CollectPlanner::itemAt(const std::string& path) const {
  return mayExist(path) && items_->at(path);
}

std::string CollectPlanner::freePlace(const std::string& want,
                                      const std::function<bool(const std::string&)>& rejects) const {
  const auto refused = [&](const std::string& candidate) {
    return itemAt(candidate) || (rejects && rejects(candidate));
  };
  return freeName(want, taken, refused, Disk::skip);
}

std::unordered_map<std::string, CollectPlanner::Entry>& CollectPlanner::indexed(const std::string& folder) {
  const auto [index, fresh] = names.try_emplace(folder);
  // Elements stay where they are while the map grows.
  std::unordered_map<std::string, Entry>& own = index->second;
  if (!fresh || !mayExist(folder)) return own;
  const auto list = [&folder](const std::function<void(const std::string&)>& found) {
    walkTree(folder, [&found](const FolderWalk::Item& item) {
      if (item.kind == FolderWalk::Kind::folder) return;
      // An online-only file counts when its downloaded copy is there to be compared.
      struct stat status {};
      if (Lookup::stat(readablePath(item.path), status) && S_ISREG(status.st_mode)) found(item.path);
    });
  };
  if (shared_ == nullptr || !shared_->sharesListings) {
    list([this, &folder](const std::string& path) { registerName(path, path, folder); });
    return own;
  }
  // The plans of counts() mostly share their media folders: each is listed once.
  std::shared_ptr<const std::vector<std::string>> listing;
  {
    const std::lock_guard hold(shared_->listingsLock);
    auto& known = shared_->listings[folder];
    if (!known) {
      auto made = std::make_shared<std::vector<std::string>>();
      list([&made](const std::string& path) { made->push_back(path); });
      known = std::move(made);
    }
    listing = known;
  }
  for (const std::string& path : *listing) registerName(path, path, folder);
  return own;
}

void CollectPlanner::registerName(const std::string& source, const std::string& destination,
                                  const std::string& folder) {
  registerNamed(source, destination, folder, nameKey(indexNameOf(destination)), nameKey(destination));
}

void CollectPlanner::registerNamed(const std::string& source, const std::string& destination, const std::string& folder,
                                   const std::string& name, const std::string& key,
                                   std::unordered_map<std::string, Entry>* indexOf) {
  auto& index = indexOf ? *indexOf : names[folder];
  index.insert_or_assign(name, Entry{source, destination});
  // Only the questions about Premiere projects left in place read these, which a count never asks.
  if (!counting_) planned[name].push_back(destination);
  destinationKeys_.add(name, destination, key, &index);
}

std::optional<CollectPlanner::Entry> CollectPlanner::entry(const std::string& destination,
                                                           const std::string& folder) const {
  const auto index = names.find(folder);
  if (index == names.end()) return std::nullopt;
  const auto found = index->second.find(nameKey(indexNameOf(destination)));
  if (found == index->second.end()) return std::nullopt;
  return found->second;
}

void CollectPlanner::addCopy(const std::string& source, const std::string& destination, const std::string& folder) {
  addCopyNamed(source, destination, folder, nameKey(indexNameOf(destination)), nameKey(destination), Placing{});
}

void CollectPlanner::addCopyNamed(const std::string& source, const std::string& destination, const std::string& folder,
                                  const std::string& name, const std::string& key, const Placing& placing) {
  const SourceFacts* known = placing.source ? placing.source : sourceOf(source);
  const auto size = known ? known->size : fileSize(source);
  if (!size) return;  // a folder or a vanished file: nothing to copy here
  // The placer asked these just now.
  if (!placing.free) {
    if (const auto held = taken.find(key); held != taken.end()) {
      const std::string earlier = held->second;
      if (earlier == source) return;
      if (looksSame(earlier, source)) {
        alike.emplace_back(earlier, source);
        return;
      }
      stops.push_back("Two files would get the same name: " + indexNameOf(destination));
      return;
    }
    if (itemAt(destination)) {
      if (destination == source) return;
      if (looksSame(destination, source)) {
        alike.emplace_back(destination, source);
        return;
      }
      // Planned all the same: the drive checks refuse a destination that exists.
    }
  }
  taken.emplace(key, source);
  registerNamed(source, destination, folder, name, key, placing.index);
  if (const auto family = sequenceKey(std::string(nameView(destination)))) {
    runs[nameKey(indexFolderOf(destination)) + "/" + *family] = indexFolderOf(source);
  }
  // A count reads only how many copies there are and their bytes.
  copies.push_back(counting_ ? Copy{{}, {}, *size} : Copy{source, destination, *size});
  // The drive checks need not look at it again.
  if (known && !known->onlineOnly) {
    copiesNotOnline_.resize(copies.size(), false);
    copiesNotOnline_.back() = true;
  }
}

template <typename MediaKey, typename AreaKey>
bool CollectPlanner::liesInAreaOutside(const std::string& name, const MediaKey& mediaKey,
                                       const AreaKey& areaKey) const {
  const std::vector<Tree::Item>& named = options_.tree->items(name, root_);
  if (named.empty()) return false;
  const std::string inRoot = insideKeyOf(root_);
  std::optional<std::string> inMedia;
  for (const Tree::Item& item : named) {
    if (!item.key.starts_with(inRoot) || !item.key.starts_with(areaKey())) continue;
    if (!inMedia) inMedia = mediaKey();
    if (!item.key.starts_with(*inMedia)) return true;
  }
  return false;
}

bool CollectPlanner::clashes(const std::string& candidate, const std::string& media,
                             const std::optional<std::string>& area) const {
  const auto index = names.find(media);
  return clashesIn(candidate, media, index == names.end() ? nullptr : &index->second, area);
}

bool CollectPlanner::clashesIn(const std::string& candidate, const std::string& media,
                               const std::unordered_map<std::string, Entry>* index,
                               const std::optional<std::string>& area) const {
  if (!area) return false;
  return clashesNamed(nameKey(std::string(nameView(candidate))), media, index, area);
}

bool CollectPlanner::clashesNamed(const std::string& name, const std::string& media,
                                  const std::unordered_map<std::string, Entry>* index,
                                  const std::optional<std::string>& area, Looked* looked) const {
  if (!area) return false;
  const DestinationKeys::List* list = looked ? looked->list : nullptr;
  if (!list) {
    list = destinationKeys_.find(name);
    if (looked) looked->list = list;
  }
  const bool beside = !options_.folder;
  if (!beside && !list) return false;
  // Nothing that decides the answer changed since it was no clash; next to the projects
  // that includes the folder's tree, which never changes and is asked with the area.
  const std::size_t listed = list ? list->size() : 0;
  const bool remembers = looked && areaOf_ && *areaOf_ == *area;
  if (remembers && looked->clearIn == areaVersion_ && looked->clearWith == listed) return false;
  // The planned project's area has its key made already.
  const std::string* areaKeyOf = nullptr;
  std::string areaKey;
  const auto inArea = [&]() -> const std::string& {
    if (!areaKeyOf) {
      if (areaOf_ && *areaOf_ == *area) {
        areaKeyOf = &areaKey_;
      } else {
        areaKey = insideKeyOf(*area);
        areaKeyOf = &areaKey;
      }
    }
    return *areaKeyOf;
  };
  const auto mediaKey = [&] { return insideKeyOf(media); };
  if (beside && liesInAreaOutside(name, mediaKey, inArea)) return true;
  if (list) {
    // What the name stands for in the media folder is no clash with itself.
    const Entry* ownEntry = looked ? looked->own : nullptr;
    if (!ownEntry && index) {
      if (const auto found = index->find(name); found != index->end()) ownEntry = &found->second;
      if (looked) looked->own = ownEntry;
    }
    if (DestinationKeys::clashAmong(*list, ownEntry ? &ownEntry->to : nullptr, inArea)) return true;
  }
  if (remembers) {
    looked->clearWith = listed;
    looked->clearIn = areaVersion_;
  }
  return false;
}

bool CollectPlanner::uncheckedHold(std::size_t from, std::size_t to) const {
  const bool beside = !options_.folder;
  for (std::size_t at = from; at < to; ++at) {
    const Unchecked& one = unchecked_[at];
    const std::string& areaKey = areaKeys_[one.areaVersion - 1];
    const auto inArea = [&]() -> const std::string& { return areaKey; };
    // The folder's tree never changes: what lay in the area then lies there now.
    if (beside && liesInAreaOutside(
                      one.memo->name, [&]() -> const std::string& { return mediaKeys_[one.memo->media]; }, inArea)) {
      return false;
    }
    const DestinationKeys::List* list = destinationKeys_.find(one.memo->name);
    if (!list) continue;
    // The list as it was then, and the media folder's own entry for the name then: the
    // last one registered into that folder.
    const auto then = DestinationKeys::asOf(*list, one.registrations);
    const auto* index = mediaIndexes_[one.memo->media];
    const std::string* own = nullptr;
    for (const DestinationKeys::Destination& each : then) {
      if (each.index == index) own = &each.path;
    }
    if (DestinationKeys::clashAmong(then, own, inArea)) return false;
  }
  return true;
}

std::string CollectPlanner::familyFolder(const std::vector<std::string>& members, const std::string& from,
                                         const std::string& want) {
  const std::set<std::string> memberNames(members.begin(), members.end());
  std::set<std::string> keys;
  for (const std::string& member : members) {
    if (auto key = sequenceKey(member)) keys.insert(std::move(*key));
  }
  const auto fits = [&](const std::string& folder) {
    const std::string folderKey = nameKey(folder);
    for (const std::string& key : keys) {
      const auto run = runs.find(folderKey + "/" + key);
      if (run != runs.end() && run->second != from) return false;  // another family of that key goes there
    }
    if (!keys.empty() && mayExist(folder)) {
      for (const std::string& entry : Lookup::entries(folder).value_or(std::vector<std::string>{})) {
        const auto key = sequenceKey(entry);
        if (key && keys.contains(*key) && !memberNames.contains(entry)) return false;  // one lies there
      }
    }
    if (taken.contains(folderKey)) return false;  // made for something else
    for (const std::string& member : members) {
      const std::string destination = joinPath(folder, member);
      const std::string source = joinPath(from, member);
      if (const auto held = taken.find(nameKey(destination)); held != taken.end()) {
        if (held->second != source) return false;
        continue;
      }
      if (!itemAt(destination) || destination == source) continue;
      if (!looksSame(destination, source)) return false;
      alike.emplace_back(destination, source);
    }
    return true;
  };
  if (fits(want)) return want;
  const auto [parent, name] = PathParts::of(want);
  // Ends: a folder that does not exist fails only on what the plan claims, which is finite.
  for (std::uint64_t number = 2;; ++number) {
    const std::string candidate = joinPath(parent, name + " " + std::to_string(number));
    if (fits(candidate)) return candidate;
  }
}

}  // namespace vantrel
