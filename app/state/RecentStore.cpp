#include "app/state/RecentStore.h"

#include "core/check/ScanJson.h"
#include "core/platform/Json.h"
#include "core/platform/JsonWriter.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::RecentStore {

Stored load(const std::string& file) {
  const auto reading = stores::readStorePadded(file, ScanJson::kPadding);
  if (reading.found != stores::Found::read) return {.reports = {}, .found = reading.found};
  std::vector<ScanJson::Dated> list;
  try {
    list = ScanJson::readList(
        std::string_view(reinterpret_cast<const char*>(reading.bytes.data()), reading.bytes.size()));
  } catch (const json::DecodeError&) {
    return {.reports = {}, .found = stores::Found::undecodable};
  }
  std::vector<Report> reports;
  reports.reserve(list.size());
  for (auto& dated : list) {
    // The report takes the scan read as it is: a copy would leave the original's freed
    // records scattered between the copy's, which the process keeps.
    Report report(std::move(dated.scan));
    // The rebuilt report would otherwise carry the time of reading.
    report.checked = dated.checked;
    reports.push_back(std::move(report));
  }
  return {.reports = std::move(reports), .found = stores::Found::read};
}

std::optional<std::vector<Report>> read(const std::string& file) {
  auto stored = load(file);
  if (stored.found != stores::Found::read) return std::nullopt;
  return std::move(stored.reports);
}

void write(const std::string& file, const std::vector<Report>& reports, stores::Found found) {
  stores::makeWayFor(file, found);
  SafeFiles::storeWritten(file, [&](const SafeFiles::Put& put) {
    json::Writer out([&](std::string_view piece) {
      put({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    });
    out.beginArray();
    for (const auto& report : reports) {
      if (report.scan) ScanJson::writeDated(out, report.checked, *report.scan);
    }
    out.endArray();
    out.finish();
  });
}

}  // namespace vantrel::RecentStore
