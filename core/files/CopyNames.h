#pragma once

#include <string>

namespace vantrel {

// Whether the file's base name (its last component without the extension) carries a
// copy suffix: "Edit_collected 2.aep", "Edit_relinked_collected.prproj"; not
// "Edit_collected2.aep" nor "Edit_collected copy.aep". Purely lexical; thread-safe.
bool hasCopySuffix(const std::string& path);

// Where `path` lies against the folders a collect of the checked folder `root` made
// inside it: folders below `root` named after it followed by "_collected" (and perhaps
// " 2" …). `path` is expected inside `root`. Purely lexical; thread-safe.
enum class CollectedPlace {
  none,            // in no such folder
  inCopyFolder,    // directly in one (where a collect writes the project copies)
  belowCopyFolder  // deeper (the collected media)
};
CollectedPlace collectedPlace(const std::string& path, const std::string& root);

}  // namespace vantrel
