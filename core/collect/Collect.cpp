/*
 * Fills in a plan's starting values and answers size questions from its copies and projects lists
 * at each call, caching nothing.
 */
#include "core/collect/Collect.h"

#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {

Collect::Collect(std::string root, std::string home, Options options, std::set<std::string> had)
    : home_(std::move(home)), root_(std::move(root)), options_(std::move(options)), had_(std::move(had)) {}

// A total of 0 does not imply isEmpty(): one planned copy of a zero-byte file gives 0 here and
// false there.
std::int64_t Collect::bytes() const {
  std::int64_t total = 0;
  for (const Copy& copy : copies) total += copy.bytes;
  for (const Project& project : projects) total += project.bytes;
  return total;
}

bool Collect::isEmpty() const { return copies.empty() && projects.empty(); }

std::string Collect::size(std::int64_t bytes) { return text::byteCount(bytes); }

}  // namespace vantrel
