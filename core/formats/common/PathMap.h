#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vantrel {

// The map a relinking writer asks with each linked path as `links` reports it:
// nothing keeps the link as it is, a path points the link at it.
using PathMap = std::function<std::optional<std::string>(const std::string&)>;

}  // namespace vantrel
