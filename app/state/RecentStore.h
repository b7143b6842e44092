#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/check/Report.h"
#include "core/files/StoreAside.h"

namespace vantrel {

// recent.json: the recent checks, newest first, each as {"checked": date, "scan": the
// scan result}, dates as numbers of seconds since 2001 that read back exactly. Written
// whole and atomically, without a lock file, streamed to the file as it is made; read
// without a DOM. Keeps nothing between calls: any one thread at a time may call it (the
// GUI thread or a background job); a read while another process writes sees the old or
// the new list, never a mix.
namespace RecentStore {

// The reports rebuilt from their scans, each with its stored date, and what the reading
// found: the reports only when it is `read`; a file that does not decode in every part is
// `undecodable` and gives none.
struct Stored {
  std::vector<Report> reports;
  stores::Found found = stores::Found::nothing;
};
Stored load(const std::string& file);

// The reports of load; nothing when the file is missing, cannot be read or any part of it
// does not decode.
std::optional<std::vector<Report>> read(const std::string& file);

// Writes the reports that carry a scan, in order, in place of the file whose reading found
// `found`: one that did not decode is set aside first, one that could not be read is not
// replaced (ReadError "Vantrel's own list can't be read: <path>."). Throws FileError; the
// file is then as it was, or set aside.
void write(const std::string& file, const std::vector<Report>& reports, stores::Found found);

}  // namespace RecentStore
}  // namespace vantrel
