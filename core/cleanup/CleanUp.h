#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/Cancel.h"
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

  // The safe moves of put-away projects. Synchronous, plain paths, any thread; failures
  // are ReadError sentences for the user or the file system's FileError.

  // Throws ReadError "It's locked in Finder. Unlock it there first." when the item
  // itself (a final symbolic link not followed) is immutable or append-only. An item
  // that cannot be examined passes.
  static void checkUnlocked(const std::string& path);

  // [size, modification seconds, nanoseconds] of the file (links followed); empty when
  // it cannot be examined. Compared as a whole.
  static std::vector<std::int64_t> fileStamp(const std::string& path);

  // Right after `original` was renamed to `moved` on one volume: the sum `moved` has.
  // When it is not `sum` (saved during the move), the file is renamed back and ReadError
  // "It was saved while it was being moved. It stayed where it was." is thrown; when it
  // cannot go back, it stays and its new sum is returned. A sum that cannot be taken
  // counts as `sum`.
  static std::string confirmMoved(const std::string& original, const std::string& moved, const std::string& sum);

  // Moves the file `from`, whose content sum the caller proved to be `sum`, to `to`
  // (making missing folders) and returns the sum it has there. On one volume a rename;
  // across volumes a copy with every piece of metadata Linux can keep, proven by sums,
  // with the original first set aside beside itself and removed only once the copy is in
  // place, synced, and the original unchanged. `lastCheck` runs just before the original
  // is set aside; what it throws passes through. Throws the ReadError sentences above
  // and "That drive can't keep everything Finder knows about it. It stayed where it
  // was."; FileError (EEXIST when `to` is taken, OutOfSpace); Cancelled from the sums of
  // the copy. After any failure the original is at its own path, unchanged, and neither
  // a temporary copy nor a folder this call made is left.
  static std::string moveKeepingMetadata(const std::string& from, const std::string& to, const std::string& sum,
                                         const std::function<void()>& lastCheck = {}, const Cancel& cancel = {});

  // Tests only: called at these moments of moveKeepingMetadata with the path of the
  // file concerned (the moved file, the original, the set-aside original, the set-aside
  // original); what it throws ends the move as a failure there would.
  enum class MoveStep { renamed, copyProved, setAside, beforeUnlink };
  static void setMoveHookForTesting(std::function<void(MoveStep step, const std::string& path)> hook);
};

// Keys are the field names; "mark" is left out when it holds nothing.
void to_json(json::Json& out, const CleanUp::Away& away);

}  // namespace vantrel
