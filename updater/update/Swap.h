#pragma once

#include <filesystem>

namespace vantrel::update {

// Exchanges the folders `staged` and `installed` in one step (renameat2(RENAME_EXCHANGE)),
// so that the installed name always names one whole version. Where the file system cannot
// exchange, the installed folder is moved aside, the staged one put in its place and the
// old one moved to the staged name (a short moment without an installed folder; undone
// when the second move fails). Throws Refused(swapFailed) with nothing changed.
void exchangeFolders(const std::filesystem::path& staged, const std::filesystem::path& installed);

// Starts `program` with no arguments as a process of its own session (not a child of this
// one), standard input from /dev/null, signals at their defaults. Returns once the program
// has been executed; throws Refused(swapFailed) when it could not be.
void startDetached(const std::filesystem::path& program);

// Whether a process other than this one runs `program` (its /proc/<pid>/exe).
bool programRuns(const std::filesystem::path& program);

}  // namespace vantrel::update
