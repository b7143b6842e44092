#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// Collecting the linked files of a folder next to its projects.
struct Collect {
  // A byte count for people, in decimal units (1 KB = 1,000 bytes) with the unit chosen
  // to fit: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.2 MB", "1.23 GB", "4.5 TB".
  // Bytes and KB are whole numbers, MB has one decimal, GB and larger two; trailing
  // zeros are dropped ("1 MB", "1.5 GB"); a count that rounds up to 1,000 of a unit
  // moves to the next one. Negative counts carry a "-".
  static std::string size(std::int64_t bytes);

  // Whether `path` lies in a folder that a collect of the checked folder `root` made
  // inside it: a folder below `root` named after it followed by "_collected" (and
  // perhaps " 2" …). A file directly in such a folder counts only when it is a project
  // copy (".aep", ".prproj"); anything deeper counts. `path` is expected inside `root`.
  static bool isCollectedCopy(const std::string& path, const std::string& root);
};

}  // namespace vantrel
