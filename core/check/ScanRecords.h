#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel {

// The standing words: where a linked file stands. The only values of Scan::Found::standing.
namespace standing {
inline constexpr std::string_view inside = "inside";        // found inside the checked folder
inline constexpr std::string_view elsewhere = "elsewhere";  // found as stored, outside the folder
inline constexpr std::string_view synced = "synced";  // in this machine's copy of its cloud folder or drive
inline constexpr std::string_view possible = "possible";  // not found, but a file that may be it was
inline constexpr std::string_view locked = "locked";      // found, or may be, but cannot be read
inline constexpr std::string_view driveOff = "driveOff";  // its drive or cloud account is not connected
inline constexpr std::string_view oneMac = "oneMac";      // in another user's home on the Mac that made it
inline constexpr std::string_view missing = "missing";    // none of the above

bool isWord(std::string_view word);
}  // namespace standing

// Messages by path; canonically equivalent spellings are one key.
using Messages = std::map<std::string, std::string, text::Before>;

// The records of a check, apart from the scan that makes them, so that what reads or
// stores them (the resolver, the memo, other folders, the result) needs no Scan. Scan
// gives them their usual names: Scan::Found, Scan::Result and so on.
struct ScanRecords {
  // One resolved media link of a project.
  struct Found {
    std::string project;  // where the project is now, never carried along a plan
    Link link;            // as the project stores it
    std::string standing;
    std::optional<std::string> actual{};  // where the file was found (as it will be, after the plan)
    // Only without `actual`: a file of the same name (case ignored) inside the checked
    // folder that the user may mean; the last one the walk met.
    std::optional<std::string> copy{};
    bool onlineOnly = false;  // the found file is an online-only placeholder
    // false: found inside the folder, but a copy of the folder alone on another computer
    // would not find it there, or would find another file. Never true.
    std::optional<bool> stays{};

    // Requires "project", "link", "standing" (text) and "onlineOnly"; throws
    // json::DecodeError. A standing that is no standing word reads as "missing".
    static Found fromJson(const json::Json& in);
    friend bool operator==(const Found&, const Found&) = default;
  };

  struct Result;  // core/check/Result.h

  // A standing and, where the file was found, the path it was found at.
  struct Resolved {
    std::string standing;
    std::optional<std::string> actual{};
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };

  // A place on another mounted volume where a drive path may be.
  struct Variant {
    std::string path;
    // The volume is the same drive mounted under another name (or place), and the drive's
    // own place is not mounted.
    bool flagged = false;
    friend bool operator==(const Variant&, const Variant&) = default;
  };

  // What a walk of the folder found: the project files to read, in walk order, and
  // messages for what could not be walked or points outside.
  struct Walked {
    std::vector<std::string> projects;
    Messages messages;
  };

};

void to_json(json::Json& out, const ScanRecords::Found& found);

}  // namespace vantrel
