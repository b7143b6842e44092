#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/check/Standing.h"
#include "core/files/Link.h"
#include "core/platform/Json.h"
#include "core/platform/SharedText.h"
#include "core/platform/Text.h"

namespace vantrel {

// Messages by path; canonically equivalent spellings are one key.
using Messages = std::map<std::string, std::string, text::Before>;

// The records of a check, apart from the scan that makes them, so that what reads or
// stores them (the resolver, the memo, other folders, the result) needs no Scan. Scan
// gives them their usual names: Scan::Found, Scan::Result and so on.
struct ScanRecords {
  // One resolved media link of a project. A check holds one for every link of every
  // project, so the paths that repeat are shared: the records of one project share its
  // path, and those of one found file share the path it was found at.
  struct Found {
    SharedText project;                     // where the project is now, never carried along a plan
    Link link;                              // as the project stores it
    Standing standing = Standing::missing;  // one of the eight a resolution gives
    SharedText actual{};                    // where the file was found (as it will be, after the plan), if it was
    // Only without `actual`: a file of the same name (case ignored) inside the checked
    // folder that the user may mean; the last one the walk met.
    SharedText copy{};
    bool onlineOnly = false;  // the found file is an online-only placeholder
    // false: found inside the folder, but a copy of the folder alone on another computer
    // would not find it there, or would find another file. Never true.
    std::optional<bool> stays{};

    // Requires "project", "link", "standing" (text) and "onlineOnly"; throws
    // json::DecodeError. A standing word a check never writes reads as missing.
    static Found fromJson(const json::Json& in);
    friend bool operator==(const Found&, const Found&) = default;
  };

  struct Result;  // core/check/Result.h

  // A standing and, where the file was found, the path it was found at.
  struct Resolved {
    Standing standing = Standing::missing;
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
