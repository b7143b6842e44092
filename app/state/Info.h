#pragma once

#include <optional>
#include <string>

namespace vantrel {

// The text under `key` in the application folder's Info.json (the folder of the running
// program): nothing when the file, the key or a text value is missing. Reads the file at
// each call; thread-safe.
std::optional<std::string> infoString(const std::string& key);
// The same over the Info.json of `folder`.
std::optional<std::string> infoString(const std::string& folder, const std::string& key);
// Whether the Info.json of `folder` holds `key` with any value at all.
bool infoHas(const std::string& folder, const std::string& key);

// The folder that holds the running program.
std::string applicationFolder();

}  // namespace vantrel
