#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/check/Report.h"

namespace vantrel {

// recent.json: the recent checks, newest first, each as {"checked": date, "scan": the
// scan result}, dates as numbers of seconds since 2001 that read back exactly. Written
// whole and atomically from the main thread, without a lock file.
namespace RecentStore {

// The reports rebuilt from their scans, each with its stored date; nothing when the file
// cannot be read or any part of it does not decode.
std::optional<std::vector<Report>> read(const std::string& file);

// Writes the reports that carry a scan, in order. Throws FileError; the file is then as
// it was.
void write(const std::string& file, const std::vector<Report>& reports);

}  // namespace RecentStore
}  // namespace vantrel
