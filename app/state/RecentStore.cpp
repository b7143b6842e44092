#include "app/state/RecentStore.h"

#include "core/check/Result.h"
#include "core/platform/FileError.h"
#include "core/platform/Json.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::RecentStore {
namespace {

std::optional<std::vector<Report>> reportsOf(const std::string& text) {
  try {
    const json::Json list = json::parseStored(text);
    if (!list.is_array()) return std::nullopt;
    std::vector<Report> reports;
    reports.reserve(list.size());
    for (const auto& element : list) {
      if (!element.is_object()) return std::nullopt;
      const Date checked = json::requireNumber(element, "checked");
      Report report(Scan::Result::fromJson(json::field(element, "scan")));
      // The rebuilt report would otherwise carry the time of reading.
      report.checked = checked;
      reports.push_back(std::move(report));
    }
    return reports;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

Stored load(const std::string& file) {
  const auto reading = stores::readStore(file);
  if (reading.found != stores::Found::read) return {.reports = {}, .found = reading.found};
  auto reports = reportsOf(reading.text);
  if (!reports) return {.reports = {}, .found = stores::Found::undecodable};
  return {.reports = std::move(*reports), .found = stores::Found::read};
}

std::optional<std::vector<Report>> read(const std::string& file) {
  auto stored = load(file);
  if (stored.found != stores::Found::read) return std::nullopt;
  return std::move(stored.reports);
}

void write(const std::string& file, const std::vector<Report>& reports, stores::Found found) {
  json::Json list = json::Json::array();
  for (const auto& report : reports) {
    if (!report.scan) continue;
    list.push_back({{"checked", report.checked}, {"scan", *report.scan}});
  }
  const std::string text = json::dumpStored(list);
  stores::makeWayFor(file, found);
  SafeFiles::storeWhole(file, view(text));
}

}  // namespace vantrel::RecentStore
