#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/platform/Cancel.h"

namespace vantrel {

// The index of file names that a check meets: for each walked folder, the paths of its
// items by lowercased name, in the order met. It answers every same-name question of a
// check from one walk; a folder outside the walked ones is walked at most once, never
// beyond kLimit items, and folders at the top of the disk are never walked for it.
// Entries are only added. Shared by a scan and its copies; thread-safe: questions about
// folders met before are answered side by side (a check's threads ask thousands), and a
// walk made for a question holds back only the questions that wait for that folder.
class Names {
 public:
  static constexpr std::size_t kLimit = 50'000;

  Names() = default;
  // Answers from the walks `learnt` holds now, as they were when walked, and walks the
  // rest itself: a later look at the same moment (a move's check after the check of its
  // folder) need not walk the folder again. Walks are shared, not copied.
  explicit Names(const Names& learnt);
  Names& operator=(const Names&) = delete;

  // Records `item` under the walked folder `folder`. Only while the index is filled by
  // the walk of its scan's folder, before anyone else is given its walks.
  void add(const std::string& item, const std::string& folder);

  // The paths of the items named `name` (case ignored) inside `folder`, in the order met.
  // Answers from `folder`'s own walk, else from the nearest walked folder that holds it
  // and was walked whole; with neither, walks `folder` once (nothing, and nothing
  // recorded, for a folder of 3 path components or fewer, such as /Users/ann), and stops
  // that walk when `cancel` is set. The answer never depends on which questions came
  // before.
  std::vector<std::string> find(const std::string& name, const std::string& folder, const Cancel& cancel = {});

  // Frees the walks of one of `parts` shares, for threads that free a large index
  // together at the end of its use: nothing may be asked or added afterwards. Only once
  // no other call is under way.
  void release(std::size_t part, std::size_t parts);

 private:
  using Lists = std::unordered_map<std::string, std::vector<std::string>>;
  struct Walked {
    std::string folder;
    Lists lists;  // lowercased name → paths
    // False when the walk stopped at kLimit or was cancelled: it then answers only for
    // its own folder, since a folder inside it, walked by itself, may hold more.
    bool whole = true;
  };
  Walked& walkedOf(const std::string& folder);
  // Adds a walked folder (exclusive lock held).
  Walked& install(std::shared_ptr<Walked> walked);
  // The walked folder that answers for `folder`, if known already (shared lock held).
  const Walked* known(const std::string& folder) const;
  // The same, worked out and remembered (exclusive lock held).
  const Walked* nearest(const std::string& folder);
  static std::vector<std::string> inside(const Walked& walked, const std::string& key, const std::string& folder);

  mutable std::shared_mutex mutex_;  // over all below: shared to read, exclusive to add
  std::condition_variable_any walked_;  // a walk made for a question ended

  // The walked folders, in the order they were added; a finished walk never changes, so
  // an index made from this one may hold it too.
  std::vector<std::shared_ptr<Walked>> lists_;
  std::size_t last_ = 0;  // the folder of the latest add, which is asked again and again
  // The nearest walked folder (its index in lists_, or kNone) of each folder asked about.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::size_t> nearest_;
  std::vector<std::string> walking_;  // folders walked for questions right now
};

}  // namespace vantrel
