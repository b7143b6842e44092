#include "core/check/Moves.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/files/Paths.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (text::isAscii(a) && text::isAscii(b)) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
  }
  return nameKey(std::string(a)) == nameKey(std::string(b));
}

namespace {

// `path` lies below `folder` (begins with it and a "/"), case ignored.
bool isInsideIgnoringCase(const std::string& path, const std::string& folder) {
  const auto rest = restAfter(path, folder);
  return rest && !rest->empty();
}

std::string quoted(const std::string& path) { return "\u201C" + PathParts::of(path).name + "\u201D"; }

bool somethingAt(const std::string& path) {
  struct stat item {};
  return Lookup::lstat(path, item);
}

// Two paths name one item on disk. On a disk that ignores case, /Work/Job and /Work/job
// are one folder; on one that does not, they may be two, and only the disk can tell.
bool sameItem(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return Lookup::lstat(a, first) && Lookup::lstat(b, second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Where the rest of `path` begins when `prefix` fits it.
std::optional<std::size_t> fitEnd(const std::string& path, const std::string& prefix) {
  // Plain ASCII is compared letter by letter. A difference between two ASCII characters
  // decides, since composing and lowercasing never make two different ones equal; so
  // does a match of the whole prefix, which must then end at a "/".
  for (std::size_t i = 0;; ++i) {
    if (i == prefix.size()) {
      if (i == path.size() || path[i] == '/') return i;
      return std::nullopt;
    }
    if (i == path.size()) return std::nullopt;
    const auto a = static_cast<unsigned char>(path[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if ((a | b) >= 0x80) break;
    if (lowerAscii(static_cast<char>(a)) != lowerAscii(static_cast<char>(b))) return std::nullopt;
  }
  // Case mapping and composition never make or take a "/", so the match ends just
  // before the path's slash that follows as many slashes as the prefix holds.
  const auto slashes = static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '/'));
  std::size_t seen = 0;
  std::size_t end = path.size();
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (seen == slashes) {
      end = i;
      break;
    }
    ++seen;
  }
  if (seen < slashes) return std::nullopt;
  if (!equalIgnoringCase(std::string_view(path).substr(0, end), prefix)) return std::nullopt;
  return end;
}

// `head` followed by what follows `end` in `path`.
std::string joined(const std::string& head, const std::string& path, std::size_t end) {
  std::string out;
  out.reserve(head.size() + path.size() - end);
  out += head;
  out.append(path, end);
  return out;
}

}  // namespace

std::optional<std::string> restAfter(const std::string& path, const std::string& prefix) {
  const auto end = fitEnd(path, prefix);
  if (!end) return std::nullopt;
  return path.substr(*end);
}

std::optional<std::string> movedPath(const std::string& path, const std::string& from, const std::string& to) {
  const auto end = fitEnd(path, from);
  if (!end) return std::nullopt;
  return joined(to, path, *end);
}

Moves::Moves(std::vector<Pair> pairs_, Arrival arrival) : pairs(std::move(pairs_)), alone(arrival == Arrival::alone) {}

std::optional<std::string> Moves::before(const std::string& path) const {
  if (pairs.empty()) return alone ? std::nullopt : std::optional<std::string>(path);
  for (const auto& pair : pairs) {
    if (const auto end = fitEnd(path, pair.to)) return joined(pair.from, path, *end);
  }
  if (alone) return std::nullopt;
  for (const auto& pair : pairs) {
    if (fitEnd(path, pair.from)) return std::nullopt;  // that place is emptied by the move
  }
  return path;
}

std::string Moves::carried(const std::string& path) const {
  for (const auto& pair : pairs) {
    if (auto moved = movedPath(path, pair.from, pair.to)) return *moved;
  }
  return path;
}

std::optional<std::string> Moves::problem() const {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [from, to] = pairs[i];
    const std::string name = quoted(from);
    if (!somethingAt(from)) return name + " isn't there any more.";
    if (!to.starts_with('/') || to == from) return "Choose where " + name + " goes.";
    if (isInsideIgnoringCase(to, from)) return name + " can't move into itself.";
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      if (j != i && restAfter(from, pairs[j].from)) {
        return name + " already moves with " + quoted(pairs[j].from) + ".";
      }
    }
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      if (j != i && isInsideIgnoringCase(to, pairs[j].from)) {
        return quoted(pairs[j].from) + " moves too. Give " + name + " an address that doesn't.";
      }
    }
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      if (j != i && equalIgnoringCase(pairs[j].to, to)) return "Two folders can't have the same address.";
    }
    // A change of case only is no problem where the disk takes both names for one
    // folder; where it keeps them apart, the other folder is really in the way.
    if (somethingAt(to) && !sameItem(to, from)) {
      bool movesAway = false;
      for (std::size_t j = 0; j < pairs.size() && !movesAway; ++j) {
        movesAway = j != i && sameItem(pairs[j].from, to);
      }
      if (!movesAway) return "There's already something at " + to + ".";
    }
  }
  return std::nullopt;
}

}  // namespace vantrel
