#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FolderBuilder.h"

namespace vantrel::testing {

// A large folder to check, for benchmarks: gzip-compressed Premiere projects in
// Job/Projects/, each with links picked at random among media files in reels under
// Job/Footage/. Of the links that name an existing file, half hold the files' present
// paths; the other half hold the paths of the Mac the folder came from, so they are
// found through Premiere's relative location. A share of the links (`missing`) names
// files that exist nowhere: "gone NNNN.mov" in the reels of the drive "/Volumes/Old
// Drive". The same shape always gives the same folder. Removed when it goes away.
struct CheckFolder {
  struct Shape {
    int projects = 1000;
    int links = 100;  // per project
    int reels = 50;
    int clipsPerReel = 100;
    int missingPercent = 0;
    // About this much text of other objects (keyframes with varied numbers, which
    // compress as a project's do) after the media of each project; none by default.
    int fillerKiB = 0;
  };

  FolderBuilder disk;
  std::string root;  // Job
  std::vector<std::string> projects;
  std::vector<std::string> media;

  static std::unique_ptr<CheckFolder> make(const Shape& shape);

  // "Footage/Reel 07/clip 0712.mov"; gone files: "Footage/Reel 07/gone 0712.mov".
  static std::string clipPath(int clip, const Shape& shape, bool gone = false);
};

}  // namespace vantrel::testing
