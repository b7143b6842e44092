#include "core/files/CopyNames.h"

#include "core/files/Paths.h"
#include "core/platform/PathParts.h"

namespace vantrel {

bool hasCopySuffix(const std::string& path) {
  const std::string base = NameParts::of(PathParts::of(path).name).base;
  return withoutCopySuffixes(base) != base;
}

}  // namespace vantrel
