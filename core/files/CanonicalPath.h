#pragma once

#include <string>

namespace vantrel {

// The canonical form of a path, on which all path identity rests: links resolved,
// "." and ".." removed, names as the disk spells them (an NFC or NFD spelling of an
// existing name finds it). A tail that does not exist yet stays as written below the
// canonical form of its deepest existing folder; a missing top-level item (/nothing)
// comes back unchanged. Never throws; thread-safe.
std::string canonicalPath(const std::string& path);

}  // namespace vantrel
