#pragma once

#include <optional>
#include <string>

#include "core/platform/Dates.h"
#include "core/platform/JsonFwd.h"
#include "core/platform/Uuid.h"

namespace vantrel {

// Putting old projects away, and back.
struct CleanUp {
  // One put-away project, an element of the list in cleaned.json. Plain value.
  struct Away {
    std::string from;  // where the project was
    std::string to;    // where it was put
    Date date = now();  // when the record was made, unless given
    std::string sum;   // lowercase hexadecimal SHA-256 of the file
    // A fresh upper-case UUID for every record made without one; nothing only when
    // given so (a stored record without a mark).
    std::optional<std::string> mark = newUuid();

    // Requires every key but "mark"; an absent "mark" reads as nothing.
    static Away fromJson(const json::Json& in);
    friend bool operator==(const Away&, const Away&) = default;
  };
};

// Keys are the field names; "mark" is left out when it holds nothing.
void to_json(json::Json& out, const CleanUp::Away& away);

}  // namespace vantrel
