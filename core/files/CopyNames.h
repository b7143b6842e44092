#pragma once

#include <string>

namespace vantrel {

// Whether the file's base name (its last component without the extension) carries a
// copy suffix: "Edit_collected 2.aep", "Edit_relinked_collected.prproj"; not
// "Edit_collected2.aep" nor "Edit_collected copy.aep". Purely lexical; thread-safe.
bool hasCopySuffix(const std::string& path);

// Whether `path` lies in a folder that a collect of the checked folder `root` made
// inside it: a folder below `root` named after it followed by "_collected" (and
// perhaps " 2" …). A file directly in such a folder counts only when it is a project
// copy, which a collect writes there for After Effects (".aep") and Premiere
// (".prproj") projects (the other kinds get a folder of their own); anything deeper
// counts. `path` is expected inside `root`. Purely lexical; thread-safe.
bool isCollectedCopy(const std::string& path, const std::string& root);

}  // namespace vantrel
