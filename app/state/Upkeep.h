#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/check/Report.h"
#include "core/check/Result.h"
#include "core/platform/Cancel.h"
#include "core/platform/Dates.h"
#include "core/relink/Relink.h"

namespace vantrel {

// Keeping the recent reports current after their check: fresh scans handed back by the
// operations, the count of old projects per folder. Plain functions; any thread.
namespace Upkeep {

// The written copies recorded in relinked.json, in file order; a missing file, or one
// that cannot be read or decoded, gives none. Reads without the store's lock: the store
// is replaced atomically.
std::vector<Relink::Record> relinkRecords(const std::string& relinked);

// For each root, the number of its old projects: originals inside it (canonical paths
// compared) that have a copy written to another path without a backup, and that are still
// there. relinked.json is read again for every root. Only counts above 0 are kept. A
// cancelled count stops early and gives what it has.
std::map<std::string, std::int64_t> oldCounts(const std::vector<std::string>& roots, const std::string& relinked,
                                              const Cancel& cancel = {});

// `report` renewed from a fresh scan of its folder made at `date`: the report itself when
// the scan is of another folder; otherwise the report of the scan, keeping what the other
// folders were known to hold (the fresh scan does not look at them) and dated `date`.
Report renewed(const Report& report, Scan::Result scan, Date date);

// `report` rebuilt with `known` as its other-folders summary, keeping its date; the
// report itself when it has no scan.
Report withKnown(const Report& report, const std::optional<Others::Known>& known);

}  // namespace Upkeep
}  // namespace vantrel
