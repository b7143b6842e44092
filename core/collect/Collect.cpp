#include "core/collect/Collect.h"

#include <cmath>
#include <cstdio>

#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {

Collect::Collect(std::string root, std::string home, Options options, std::set<std::string> had)
    : home_(std::move(home)), root_(std::move(root)), options_(std::move(options)), had_(std::move(had)) {}

std::int64_t Collect::bytes() const {
  std::int64_t total = 0;
  for (const Copy& copy : copies) total += copy.bytes;
  for (const Project& project : projects) total += project.bytes;
  return total;
}

bool Collect::isEmpty() const { return copies.empty() && projects.empty(); }

std::string Collect::size(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  const std::string sign = bytes < 0 ? "-" : "";
  // Work unsigned so that the most negative count has a magnitude too.
  const std::uint64_t count = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
  if (count == 1) return sign + "1 byte";
  if (count < 1000) return sign + std::to_string(count) + " bytes";

  struct Unit {
    const char* name;
    int decimals;
  };
  static constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
  double scaled = static_cast<double>(count);
  std::size_t unit = 0;
  for (;;) {
    scaled /= 1000.0;
    const double step = std::pow(10.0, kUnits[unit].decimals);
    const double rounded = std::round(scaled * step) / step;
    if (rounded < 1000.0 || unit + 1 == std::size(kUnits)) {
      scaled = rounded;
      break;
    }
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", kUnits[unit].decimals, scaled);
  std::string number = text;
  if (number.find('.') != std::string::npos) {
    while (number.ends_with('0')) number.pop_back();
    if (number.ends_with('.')) number.pop_back();
  }
  return sign + number + " " + kUnits[unit].name;
}

bool Collect::isCollectedCopy(const std::string& path, const std::string& root) {
  const std::string rest = path.size() > root.size() ? path.substr(root.size()) : std::string();
  std::vector<std::string> folders = pathComponents(rest);
  if (folders.empty()) return false;
  folders.pop_back();  // the file's own name
  const std::string folderName = text::trimSpaces(PathParts::of(root).name);
  for (std::size_t at = 0; at < folders.size(); ++at) {
    const std::string& folder = folders[at];
    if (folder == folderName || withoutCopySuffixes(folder) != folderName ||
        !folder.starts_with(folderName + "_collected")) {
      continue;
    }
    if (at + 1 < folders.size()) return true;
    const std::string extension = lowerExtension(PathParts::of(path).name);
    return extension == "aep" || extension == "prproj";
  }
  return false;
}

}  // namespace vantrel
