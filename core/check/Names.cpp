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

std::vector<std::string> Names::find(const std::string& name, const std::string& folder, const Cancel& cancel) {
  // Of the walked folders that hold this one, the nearest has the fullest answer (a far
  // one may be the whole disk's top). One cut short answers only for itself. A check asks
  // about the same few folders again and again.
  const std::lock_guard lock(mutex_);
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
  const Lists* walked = known->second == kNone ? nullptr : &lists_[known->second].lists;
  std::vector<std::string> out;
  if (walked == nullptr) {
    // Not recorded: a top folder kept as walked and empty would hide the folders inside it.
    if (pathComponents(folder).size() <= 3) return out;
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
    walked = &fresh;
  }
  const auto found = walked->find(nameKey(name));
  if (found == walked->end()) return out;
  for (const auto& path : found->second) {
    if (isInside(path, folder)) out.push_back(path);
  }
  return out;
}

}  // namespace vantrel
