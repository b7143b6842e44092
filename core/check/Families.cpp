#include "core/check/Families.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/files/Paths.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

bool isOneOf(std::string_view value, std::span<const std::string_view> list) {
  return std::ranges::find(list, value) != list.end();
}

constexpr std::array<std::string_view, 13> kVideo = {"mov", "mp4", "mxf",  "avi", "m4v",  "r3d", "braw",
                                                     "mpg", "mts", "m2ts", "mkv", "webm", "wmv"};
constexpr std::array<std::string_view, 5> kAudio = {"wav", "aif", "aiff", "mp3", "m4a"};
constexpr std::array<std::string_view, 9> kArtwork = {"aep", "prproj", "c4d", "ai", "psd", "psb", "abc", "obj", "fbx"};
// Projects whose numbered names are versions of one edit, never frames.
constexpr std::array<std::string_view, 4> kVersioned = {"aep", "prproj", "c4d", "ai"};
// The applications that play a whole sequence from one linked frame.
constexpr std::array<std::string_view, 2> kSequencePlayers = {"prproj", "c4d"};

// The visible entries of a folder; nothing when it cannot be listed.
std::vector<std::string> visibleEntries(const std::string& folder) {
  std::vector<std::string> names = Lookup::entries(folder).value_or(std::vector<std::string>{});
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  return names;
}

// Whether `file` surely travels alone, told from the names without listing its folder or
// building a string: most linked files are clips or stills that no family goes with.
bool surelyAlone(std::string_view file, const Scan::Found& found) {
  if (udimToken(found.link.path) != std::string::npos) return false;  // the token may be in its name
  if (found.link.single == true) return true;
  if (file.empty() || file.ends_with('/')) return false;
  const std::string_view name = file.substr(file.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string extension = text::lower(name.substr(dot + 1));
  if (extension == "r3d") return false;
  if (isOneOf(extension, kVideo) || isOneOf(extension, kAudio) || isOneOf(extension, kVersioned)) return true;
  const std::string& projectPath = found.project.str();
  const std::string_view project = std::string_view(projectPath).substr(projectPath.rfind('/') + 1);
  const std::size_t projectDot = project.rfind('.');
  if (projectDot == std::string_view::npos || projectDot == 0) return false;
  const std::string projectExtension = text::lower(project.substr(projectDot + 1));
  return !isOneOf(projectExtension, kSequencePlayers);
}

}  // namespace

std::string typeFolder(std::string_view extension) {
  const std::string lowered = text::lower(extension);
  if (isOneOf(lowered, kVideo)) return "Video";
  if (isOneOf(lowered, kAudio)) return "Audio";
  if (isOneOf(lowered, kArtwork)) return "Projects and artwork";
  return "Images";
}

std::optional<std::string> sequenceKey(const std::string& name) {
  const NameParts parts = NameParts::of(name);
  const std::string extension = text::lower(parts.extension);
  // The kind is cheaper to rule out than the name's characters are to scan.
  const bool clip = extension != "r3d" && (isOneOf(extension, kVideo) || isOneOf(extension, kAudio));
  if (clip || isOneOf(extension, kVersioned)) return std::nullopt;
  const std::size_t numbers = text::trailingNumbers(parts.base);
  if (parts.base.empty() || numbers == parts.base.size()) return std::nullopt;
  return parts.base.substr(0, numbers) + "#." + extension;
}

std::vector<std::string> sequenceMembers(const std::string& file, const Scan::Found& found) {
  if (surelyAlone(file, found)) return {};
  const auto [folder, fileName] = PathParts::of(file);
  const std::string linkName = found.link.name();
  std::vector<std::string> members;
  if (const std::size_t token = udimToken(linkName); token != std::string::npos) {
    const std::string head = text::nfc(linkName.substr(0, token));
    const std::string tail = text::nfc(linkName.substr(token + 6));
    for (std::string& entry : visibleEntries(folder)) {
      if (tileOf(entry, head, tail)) members.push_back(std::move(entry));
    }
  } else {
    if (found.link.single == true) return {};
    const auto key = sequenceKey(fileName);
    if (!key) return {};
    if (lowerExtension(fileName) != "r3d" &&
        !isOneOf(lowerExtension(PathParts::of(found.project).name), kSequencePlayers)) {
      return {};
    }
    for (std::string& entry : visibleEntries(folder)) {
      if (sequenceKey(entry) == key) members.push_back(std::move(entry));
    }
  }
  std::ranges::sort(members);
  return members;
}

}  // namespace vantrel
