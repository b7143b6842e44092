#include "tests/support/Founds.h"

namespace vantrel::testing {

Scan::Found found(std::string project, std::string path, Standing standing, std::optional<std::string> actual) {
  return Scan::Found{.project = std::move(project),
                     .link = Link(std::move(path), Link::Use::media, Link::Entry::file),
                     .standing = standing,
                     .actual = std::move(actual)};
}

}  // namespace vantrel::testing
