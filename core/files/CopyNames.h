#pragma once

#include <string>

namespace vantrel {

// Whether the file's base name (its last component without the extension) carries a
// copy suffix: "Edit_collected 2.aep", "Edit_relinked_collected.prproj"; not
// "Edit_collected2.aep" nor "Edit_collected copy.aep". Purely lexical; thread-safe.
bool hasCopySuffix(const std::string& path);

}  // namespace vantrel
