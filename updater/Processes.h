#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantrel::updater {

// Whether a process of the application with this identifier runs, other than `except` and
// this one: a process whose program lies in a folder whose Info.json names the identifier.
// Only this user's processes can be seen, which are the only ones that count. Any thread.
bool applicationRuns(const std::string& identifier, pid_t except);

// Starts the program of the application folder (its Info.json's "executable") on its own,
// without arguments; the failure's sentence, or none. Any thread.
std::optional<std::string> openApplication(const std::string& folder);

}  // namespace vantrel::updater
