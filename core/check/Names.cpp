#include "core/check/Names.h"

#include "core/check/FolderWalk.h"
#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
Names::Lists& Names::listsOf(const std::string& folder) {
  if (last_ < lists_.size() && lists_[last_].folder == folder) return lists_[last_].lists;
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    if (text::same(lists_[i].folder, folder)) {
      last_ = i;
      return lists_[i].lists;
    }
  }
  lists_.push_back(Walked{folder, Lists{}});
  last_ = lists_.size() - 1;
  nearest_.clear();  // a folder now may have a nearer walked one
  return lists_.back().lists;
}

void Names::add(const std::string& item, const std::string& folder) {
  const std::lock_guard lock(mutex_);
  listsOf(folder)[nameKey(PathParts::of(item).name)].push_back(item);
}

const Names::Walked* Names::known(const std::string& folder) const {
  const auto found = nearest_.find(folder);
  if (found == nearest_.end() || found->second == kNone) return nullptr;
  return &lists_[found->second];
}

std::vector<std::string> Names::inside(const Walked& walked, const std::string& key, const std::string& folder) const {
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
  // Of the walked folders that hold this one, the nearest has the fullest answer (a far
  // one may be the whole disk's top). One cut short answers only for itself. A check asks
  // about the same few folders again and again.
  const std::unique_lock lock(mutex_);
  auto known = nearest_.find(folder);
  if (known == nearest_.end()) {
    std::size_t nearest = kNone;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
      const Walked& walked = lists_[i];
      if (text::same(walked.folder, folder)) {
        nearest = i;
        break;
      }
      if (walked.whole && isInside(folder, walked.folder) &&
          (nearest == kNone || walked.folder.size() > lists_[nearest].folder.size())) {
        nearest = i;
      }
    }
    known = nearest_.emplace(folder, nearest).first;
  }
  if (known->second != kNone) return inside(lists_[known->second], key, folder);
  // Not recorded: a top folder kept as walked and empty would hide the folders inside it.
  if (pathComponents(folder).size() <= 3) return {};
  Lists& fresh = listsOf(folder);
  std::size_t count = 0;
  bool whole = true;
  FolderWalk::run(
      folder,
      [&](const FolderWalk::Item& item) {
        fresh[nameKey(std::string(item.name))].push_back(item.path);
        whole = ++count < kLimit && !cancel.stop_requested();
        return whole;
      },
      {}, Mounts::table());
  lists_[last_].whole = whole;
  return inside(lists_[last_], key, folder);
}

void Names::release(std::size_t part, std::size_t parts) {
  for (std::size_t i = part; i < lists_.size(); i += parts) Lists().swap(lists_[i].lists);
}

}  // namespace vantrel
