#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/formats/common/PathMap.h"
#include "core/platform/Bytes.h"

// Small helpers for the tests of the format modules.
namespace vantrel::testing {

// The message of the ReadError that `run` throws, or "" when it throws nothing.
std::string readFailure(const std::function<void()>& run);

// A relinking map that looks paths up in `table` and answers nothing for the others.
PathMap mapping(std::map<std::string, std::string> table);

// A relinking map that answers nothing for every path.
PathMap keepEverything();

}  // namespace vantrel::testing
