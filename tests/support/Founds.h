#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/check/Scan.h"

namespace vantrel::testing {

// A resolved media link as a check would give it, standing as `standing`, found at `actual`.
Scan::Found found(std::string project, std::string path, Standing standing,
                  std::optional<std::string> actual = std::nullopt);

}  // namespace vantrel::testing
