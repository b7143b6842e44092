#pragma once

#include <string>
#include <vector>

#include "core/check/History.h"
#include "core/check/Report.h"

namespace vantrel {

// history.json in the data folder: each checked folder's root → its History. Read whole
// and written whole (compact, atomically) from the main thread, without a lock file.

// Adds `report` as the newest check of its folder. A missing file, or one that does not
// decode, starts an empty store (a folder entry that does not decode is left out); a file
// that did not decode, in whole or in part, is first set aside beside itself, so that one
// bad byte never costs every folder's history. A file that is there but cannot be read is
// left alone and nothing is recorded. Write failures are ignored.
void recordHistory(const Report& report, const std::string& data);
void recordHistory(const Report& report);  // in support().data

// The checks of `folder`, newest first; none when the file or the folder's entry is
// missing or cannot be read.
std::vector<History::Check> pastChecks(const std::string& folder, const std::string& data);
std::vector<History::Check> pastChecks(const std::string& folder);  // in support().data

}  // namespace vantrel
