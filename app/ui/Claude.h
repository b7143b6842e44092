#pragma once

#include <optional>
#include <string>
#include <vector>

// The Claude desktop application, as far as the panel offers to hand it our extension.
// It counts as installed when a desktop entry with its application id lies in one of the
// XDG application folders. GUI thread only.
namespace vantrel::Claude {

inline constexpr const char* kId = "com.anthropic.claudefordesktop";
// The extension file, in the Resources folder of the application folder.
inline constexpr const char* kExtension = "Vantrel.mcpb";

// The desktop entry's path, looked up now: $XDG_DATA_HOME/applications first, then each
// folder of $XDG_DATA_DIRS; nothing when none holds it.
std::optional<std::string> entry();

// The program and arguments that open `file` with the entry's Exec line, its field codes
// filled in; nothing when the entry has no usable Exec line.
std::optional<std::vector<std::string>> command(const std::string& entryPath, const std::string& file);

// Opens the application folder's extension (Resources/Vantrel.mcpb in `applicationFolder`)
// with the Claude application. Nothing happens, and false is the answer, when the
// application or the file is missing or the program cannot be started; failures are not
// reported to the user.
bool addToClaude(const std::string& applicationFolder);

}  // namespace vantrel::Claude
