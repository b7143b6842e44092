#include "core/collect/Collect.h"

#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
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

std::string Collect::size(std::int64_t bytes) { return text::byteCount(bytes); }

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
    const auto facts = ProjectFile::factsOf(lowerExtension(PathParts::of(path).name));
    return facts && facts->rewritesCopies;
  }
  return false;
}

}  // namespace vantrel
