/*
 * Recognizes copies by name alone: a name carries a copy suffix when withoutCopySuffixes changes
 * it, and a path is placed by the first folder named like a collect of the root.
 */
#include "core/files/CopyNames.h"

#include "core/files/Paths.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {

bool hasCopySuffix(const std::string& path) {
  const std::string base = NameParts::of(PathParts::of(path).name).base;
  return withoutCopySuffixes(base) != base;
}

CollectedPlace collectedPlace(const std::string& path, const std::string& root) {
  const std::string rest = path.size() > root.size() ? path.substr(root.size()) : std::string();
  std::vector<std::string> folders = pathComponents(rest);
  if (folders.empty()) return CollectedPlace::none;
  folders.pop_back();  // the file's own name
  const std::string folderName = text::trimSpaces(PathParts::of(root).name);
  for (std::size_t at = 0; at < folders.size(); ++at) {
    const std::string& folder = folders[at];
    // The prefix test rules out other copy suffixes. For root /jobs/Film, Film_collected/a.aep is
    // inCopyFolder and Film_collected/Media/a.mov is belowCopyFolder.
    if (folder == folderName || withoutCopySuffixes(folder) != folderName ||
        !folder.starts_with(folderName + "_collected")) {
      continue;
    }
    return at + 1 < folders.size() ? CollectedPlace::belowCopyFolder : CollectedPlace::inCopyFolder;
  }
  return CollectedPlace::none;
}

}  // namespace vantrel
