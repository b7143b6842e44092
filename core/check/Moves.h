#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A plan of folder moves: which folders will move or get a new name, and to where, so
// that a check can tell what the links will find afterwards before anything moves.
//
// A folder `from` fits a path p when p begins with it, case ignored, at a "/" boundary
// (the match ends at the end of p or before a "/"); the rest of p is what follows the
// match. Plain value; any task may use it.
struct Moves {
  struct Pair {
    std::string from;  // where the folder is now
    std::string to;    // where it will be
    friend bool operator==(const Pair&, const Pair&) = default;
  };

  // Order matters: the first pair that fits a path is used.
  std::vector<Pair> pairs{};
  // The moved folders arrive where nothing else of this machine can be reached, as on
  // another computer.
  bool alone = false;

  // Whether the moved folders arrive `alone`.
  enum class Arrival { withThisMachine, alone };

  Moves() = default;
  Moves(std::vector<Pair> pairs, Arrival arrival);

  // Where the file or folder that will be at `path` is now; nothing when nothing of this
  // machine can be there (the place is emptied by the move, or the plan is alone).
  std::optional<std::string> before(const std::string& path) const;

  // `path` carried by the first pair whose `from` fits it; unchanged when none does.
  std::string carried(const std::string& path) const;

  // The first reason the plan cannot be checked, as a sentence for the user; nothing
  // when it is sound. Reads the disk on every call.
  std::optional<std::string> problem() const;

  friend bool operator==(const Moves&, const Moves&) = default;
};

// `path` carried by one pair: `to` followed by the rest when `from` fits it.
std::optional<std::string> movedPath(const std::string& path, const std::string& from, const std::string& to);

// Whether two texts are equal when letter case and composition are ignored.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The rest of `path` after `prefix` when the prefix fits it as above (empty, or
// beginning with "/"); nothing when it does not.
std::optional<std::string> restAfter(const std::string& path, const std::string& prefix);

}  // namespace vantrel
