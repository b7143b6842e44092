/*
 * Counts leftover originals from the relink records and rebuilds reports around a changed scan.
 * oldCounts() draws on relinkRecords() for each root, while renewed() and withKnown() build a new
 * Report from a scan and then date it, leaving the report passed in untouched. No state is kept
 * between calls.
 */
#include "app/state/Upkeep.h"

#include <set>

#include "core/check/Others.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/Stores.h"
#include "core/platform/Lookup.h"

namespace vantrel::Upkeep {

std::vector<Relink::Record> relinkRecords(const std::string& relinked) {
  try {
    const auto text = stores::readOwnList(relinked);
    if (!text) return {};
    const json::Json list = json::parseStored(*text);
    if (!list.is_array()) return {};
    std::vector<Relink::Record> records;
    records.reserve(list.size());
    // One element that does not decode throws out of the loop, so the good records before it are
    // dropped too.
    for (const auto& element : list) records.push_back(Relink::Record::fromJson(element));
    return records;
  } catch (const std::exception&) {
    // Unreadable (ReadError) or not of the list's shape (DecodeError): no records.
    return {};
  }
}

std::map<std::string, std::int64_t> oldCounts(const std::vector<std::string>& roots, const std::string& relinked,
                                              const Cancel& cancel) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& root : roots) {
    if (cancel.stop_requested()) break;
    const std::string real = canonicalPath(root);
    // A set, so an original with copies at two places counts once.
    std::set<std::string> originals;
    for (const auto& record : relinkRecords(relinked)) {
      if (record.backup || record.from == record.to) continue;
      if (isAtOrInside(canonicalPath(record.from), real)) originals.insert(record.from);
    }
    std::int64_t count = 0;
    for (const auto& from : originals) count += Lookup::exists(from) ? 1 : 0;
    // Keyed by the root as the caller spelled it, not by its canonical path.
    if (count > 0) counts[root] = count;
  }
  return counts;
}

Report renewed(const Report& report, Scan::Result scan, Date date) {
  if (report.root != scan.root) return report;
  // Has to happen before the scan is moved into the new report below.
  scan.others = report.scan ? report.scan->others : std::nullopt;
  Report result(std::move(scan));
  result.checked = date;
  return result;
}

Report withKnown(const Report& report, const std::optional<Others::Known>& known) {
  if (!report.scan) return report;
  Scan::Result scan = *report.scan;
  scan.others = known;
  Report result(std::move(scan));
  result.checked = report.checked;
  return result;
}

}  // namespace vantrel::Upkeep
