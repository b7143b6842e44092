#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/Dates.h"
#include "core/platform/JsonFwd.h"

namespace vantrel {

// Relinked copies of projects.
struct Relink {
  // One written copy, an element of the list in relinked.json. Plain value.
  struct Record {
    std::string from;  // the project that was read
    std::string to;    // the copy that was written
    Date made = now();  // when the record was made, unless given
    std::optional<std::string> backup{};
    std::string fromSum;  // lowercase hexadecimal SHA-256 of the project before
    std::string toSum;    // ... and of the written result
    std::int64_t bytes = 0;

    // Requires every key but "backup"; throws json::DecodeError.
    static Record fromJson(const json::Json& in);
    friend bool operator==(const Record&, const Record&) = default;
  };
};

// Keys are the field names; "backup" is left out when it holds nothing.
void to_json(json::Json& out, const Relink::Record& record);

}  // namespace vantrel
