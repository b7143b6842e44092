#pragma once

#include <nlohmann/json_fwd.hpp>

// The JSON names alone, for headers that only declare conversions; core/platform/Json.h
// has the library and the strict readers.
namespace vantrel::json {

using Json = nlohmann::json;
struct DecodeError;

}  // namespace vantrel::json
