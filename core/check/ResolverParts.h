#pragma once

#include <optional>
#include <string>

namespace vantrel {

// Path helpers of the resolver that other parts of the check (and Relink) use as well.
// Defined with the resolver, in Resolver.cpp.

// True when the folder holds an entry whose name does not begin with "."; a folder that
// cannot be listed counts as one entry named "?".
bool hasEntries(const std::string& folder);

// The path that `path`, on a drive that has since been renamed or remounted, has on the
// drive of `folder`, when that drive carries the same name (but for a number such as
// " 2") and the file is there inside `folder`.
std::optional<std::string> renamedDrivePath(const std::string& path, const std::string& folder);

}  // namespace vantrel
