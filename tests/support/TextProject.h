#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/ProjectFile.h"

namespace vantrel::testing {

// A stand-in project format for tests of what lies above the format modules (the folder
// check), so that they never depend on a real module. Its text: the line
// "vantrel test project", then one line per link of tab-separated fields: "media" or
// "output", "file" or "folder", up and tail (a number, or "-" for none), and the path.
// Anything else reads as damaged ("This project is damaged.").
namespace TextProject {

std::string bytes(const std::vector<Link>& links);
std::vector<Link> links(ByteView bytes);

}  // namespace TextProject

// Links as a project would hold them: a media file or folder, with an optional relative
// location.
Link media(std::string path, std::optional<int> up = std::nullopt, std::optional<int> tail = std::nullopt);
Link mediaFolder(std::string path);

// Puts the stand-in format in place of the built-in ones, under each extension given,
// while it lives; kinds not given are refused as unknown.
class StandInFormats {
 public:
  explicit StandInFormats(const std::vector<std::string>& extensions = {"prproj", "aep"});
  ~StandInFormats();
  StandInFormats(const StandInFormats&) = delete;
  StandInFormats& operator=(const StandInFormats&) = delete;

  // How many projects the stand-in format has been handed to read, in this process.
  static std::int64_t reads();

 private:
  std::vector<std::string> extensions_;
  std::vector<ProjectFile::Format> formats_;
};

}  // namespace vantrel::testing
