#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// The lexical folder and name of a path, as removing and taking its last component do.
// Trailing slashes are ignored. Nothing is looked up on disk.
struct PathParts {
  std::string folder;  // "" when the path holds no "/"; "/" for a top-level item and for "/"
  std::string name;    // the last component; "" for "/"

  static PathParts of(std::string path);
};

// A file name split by the path-extension rule: the extension is the text after the last
// "." of the name, unless the name begins or ends with that dot (then it is empty and the
// base is the whole name).
struct NameParts {
  std::string base;
  std::string extension;

  static NameParts of(const std::string& name);
};

// The extension of a file name by the rule above, lowercased (text::lower).
std::string lowerExtension(std::string_view name);

// folder + "/" + name with exactly one "/" between; an empty folder gives the name alone.
std::string joinPath(const std::string& folder, const std::string& name);
// `folder` followed by each part as joinPath adds a name; "/" and empty parts add nothing.
std::string joinParts(std::string folder, std::span<const std::string> parts);

}  // namespace vantrel
