#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantrel::updater {

// Whether the application of this folder runs, other than `except` and this one: a process
// whose program is the folder's own (its Info.json's "executable"). Another copy of the
// application elsewhere (a second install, a developer's build) never counts: the install
// waits for this folder's program alone. Only this user's processes can be seen, which are
// the only ones that count. Any thread.
bool applicationRuns(const std::string& folder, pid_t except);

// Starts the program of the application folder (its Info.json's "executable") on its own,
// without arguments; the failure's sentence, or none. Any thread.
std::optional<std::string> openApplication(const std::string& folder);

}  // namespace vantrel::updater
