#include "app/state/RecentStore.h"

#include "core/check/Result.h"
#include "core/platform/FileError.h"
#include "core/platform/Json.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::RecentStore {

std::optional<std::vector<Report>> read(const std::string& file) {
  try {
    const FileBytes bytes = SafeFiles::readWhole(file);
    const json::Json list = json::parse(asText(bytes));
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
  } catch (const FileError&) {
    return std::nullopt;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

void write(const std::string& file, const std::vector<Report>& reports) {
  json::Json list = json::Json::array();
  for (const auto& report : reports) {
    if (!report.scan) continue;
    list.push_back({{"checked", report.checked}, {"scan", *report.scan}});
  }
  const std::string text = json::dump(list);
  SafeFiles::storeWhole(file, view(text));
}

}  // namespace vantrel::RecentStore
