#include "core/check/Names.h"

#include <algorithm>

#include "core/check/FolderWalk.h"
#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
Names::Names(const Names& learnt) {
  const std::shared_lock lock(learnt.mutex_);
  lists_ = learnt.lists_;
}

Names::Walked& Names::walkedOf(const std::string& folder) {
  if (last_ < lists_.size() && lists_[last_]->folder == folder) return *lists_[last_];
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    if (text::same(lists_[i]->folder, folder)) {
      last_ = i;
      return *lists_[i];
    }
  }
  return install(std::make_shared<Walked>(Walked{folder, Lists{}}));
}

Names::Walked& Names::install(std::shared_ptr<Walked> walked) {
  lists_.push_back(std::move(walked));
  last_ = lists_.size() - 1;
  nearest_.clear();  // a folder now may have a nearer walked one
  return *lists_.back();
}

void Names::add(const std::string& item, const std::string& folder) {
  const std::lock_guard lock(mutex_);
  walkedOf(folder).lists[nameKey(PathParts::of(item).name)].push_back(item);
}

const Names::Walked* Names::known(const std::string& folder) const {
  const auto found = nearest_.find(folder);
  if (found == nearest_.end() || found->second == kNone) return nullptr;
  return lists_[found->second].get();
}

const Names::Walked* Names::nearest(const std::string& folder) {
  // Of the walked folders that hold this one, the nearest has the fullest answer (a far
  // one may be the whole disk's top). One cut short answers only for itself. A check asks
  // about the same few folders again and again.
  auto known = nearest_.find(folder);
  if (known == nearest_.end()) {
    std::size_t nearest = kNone;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
      const Walked& walked = *lists_[i];
      if (text::same(walked.folder, folder)) {
        nearest = i;
        break;
      }
      if (walked.whole && isInside(folder, walked.folder) &&
          (nearest == kNone || walked.folder.size() > lists_[nearest]->folder.size())) {
        nearest = i;
      }
    }
    known = nearest_.emplace(folder, nearest).first;
  }
  return known->second == kNone ? nullptr : lists_[known->second].get();
}

std::vector<std::string> Names::inside(const Walked& walked, const std::string& key, const std::string& folder) {
  std::vector<std::string> out;
  const auto found = walked.lists.find(key);
  if (found == walked.lists.end()) return out;
  for (const auto& path : found->second) {
    if (isInside(path, folder)) out.push_back(path);
  }
  return out;
}

std::vector<std::string> Names::find(const std::string& name, const std::string& folder, const Cancel& cancel) {
  const std::string key = nameKey(name);
  {
    const std::shared_lock lock(mutex_);
    if (const Walked* walked = known(folder)) return inside(*walked, key, folder);
  }
  std::unique_lock lock(mutex_);
  const auto beingWalked = [&] {
    return std::any_of(walking_.begin(), walking_.end(), [&](const std::string& f) { return text::same(f, folder); });
  };
  // A walk of this folder under way for another question: its answer is this one's.
  walked_.wait(lock, [&] { return !beingWalked(); });
  if (const Walked* walked = nearest(folder)) return inside(*walked, key, folder);
  // Not recorded: a top folder kept as walked and empty would hide the folders inside it.
  if (pathComponents(folder).size() <= 3) return {};
  // The walk goes on without the lock: questions about other folders are answered
  // meanwhile (the walk of a large folder takes milliseconds).
  walking_.push_back(folder);
  lock.unlock();
  auto fresh = std::make_shared<Walked>(Walked{folder, Lists{}});
  std::size_t count = 0;
  try {
    FolderWalk::run(
        folder,
        [&](const FolderWalk::Item& item) {
          fresh->lists[nameKey(std::string(item.name))].push_back(item.path);
          fresh->whole = ++count < kLimit && !cancel.stop_requested();
          return fresh->whole;
        },
        {}, Mounts::table());
  } catch (...) {
    lock.lock();
    std::erase(walking_, folder);
    walked_.notify_all();
    throw;
  }
  lock.lock();
  std::erase(walking_, folder);
  install(fresh);
  walked_.notify_all();
  return inside(*fresh, key, folder);
}

void Names::release(std::size_t part, std::size_t parts) {
  for (std::size_t i = part; i < lists_.size(); i += parts) lists_[i].reset();
}

}  // namespace vantrel
