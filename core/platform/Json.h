#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/JsonFwd.h"

// Strict readers for the JSON forms of the core's records: a missing key or a value of
// the wrong kind makes the whole decoding fail with DecodeError (the containing store
// decides what that means). nlohmann's own conversions are too lenient for this (a 1.5
// would read as an integer 1).
namespace vantrel::json {

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json& field(const Json& object, std::string_view key);
const Json* optionalField(const Json& object, std::string_view key);

std::string asString(const Json& value, std::string_view key);
bool asBool(const Json& value, std::string_view key);
std::int64_t asInt(const Json& value, std::string_view key);
double asNumber(const Json& value, std::string_view key);

inline std::string requireString(const Json& o, std::string_view k) { return asString(field(o, k), k); }
inline bool requireBool(const Json& o, std::string_view k) { return asBool(field(o, k), k); }
inline std::int64_t requireInt(const Json& o, std::string_view k) { return asInt(field(o, k), k); }
inline double requireNumber(const Json& o, std::string_view k) { return asNumber(field(o, k), k); }

// The array or object at a key; a missing key or another kind of value throws.
const Json& requireArray(const Json& o, std::string_view k);
const Json& requireObject(const Json& o, std::string_view k);
// An array whose every element is a text.
std::vector<std::string> requireStrings(const Json& o, std::string_view k);

std::optional<std::string> optionalString(const Json& o, std::string_view k);
std::optional<bool> optionalBool(const Json& o, std::string_view k);
std::optional<std::int64_t> optionalInt(const Json& o, std::string_view k);
std::optional<double> optionalNumber(const Json& o, std::string_view k);

// Parses text; any syntax error becomes DecodeError. For JSON that others write.
Json parse(std::string_view text);
// Compact text, invalid UTF-8 replaced by U+FFFD. For JSON that others read.
std::string dump(const Json& value);

// The stores' form of texts. A store keeps every path byte for byte, yet its file must
// stay UTF-8 JSON that every earlier reader still decodes. So each byte that is not part
// of valid UTF-8 is written as the private-use character U+EF00 + the byte (U+EF80 to
// U+EFFF; the raw-byte range of MirBSD's OPTU-8), and a valid character of that range is
// written as its own three bytes, each mapped the same way, so that a name that holds one
// comes back too. Every other character stands as it is: a store written before, with
// only valid UTF-8, reads the same. Every text of a store goes through these two, keys
// included, and any other reader of a store must use them too.
std::string escapeText(std::string_view bytes);
std::string unescapeText(std::string_view stored);
// False when the JSON text of a store surely holds no escaped byte, so its texts can be
// taken as they are.
bool mayHoldEscapes(std::string_view document);

// parse and dump for the stores: every text and key is unescaped after parsing and
// escaped before writing. Never throws for a text that is not UTF-8.
Json parseStored(std::string_view text);
std::string dumpStored(const Json& value);

}  // namespace vantrel::json
