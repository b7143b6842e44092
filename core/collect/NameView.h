#pragma once

#include <string>
#include <string_view>

#include "core/files/Paths.h"
#include "core/platform/Text.h"

namespace vantrel {

// The name of the item at `path` (what PathParts::of gives as its name) without copying
// it: the planner asks for it for every link, and building strings there costs more than
// the rest of the work.
inline std::string_view nameView(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder of the item at `path` (what PathParts::of gives as its folder) without
// copying it.
inline std::string_view folderView(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return path;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Whether nameKey(path) begins with `key`, without building the key for a plain ASCII
// path (which is its own composition).
inline bool keyStartsWith(const std::string& path, std::string_view key) {
  if (!text::isAscii(path)) return nameKey(path).starts_with(key);
  return path.size() >= key.size() && text::asciiLowerEquals(std::string_view(path).substr(0, key.size()), key);
}

// The key of `folder` followed by one "/": what the keys of the paths below it begin with.
inline std::string insideKeyOf(const std::string& folder) {
  std::string key = nameKey(folder);
  if (!key.ends_with('/')) key += '/';
  return key;
}

}  // namespace vantrel
