#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/check/Report.h"
#include "core/files/StoreAside.h"
#include "core/platform/Dates.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel {

// The checks of one folder: a short record of each (when, how many linked files, how
// many missing, which went missing and which came back since the check before) and the
// files missing at the last check with the projects that point at them. Files whose state
// a check cannot tell are carried forward rather than counted as found again.
//
// A plain value that reads and writes no file itself; the application keeps one per
// checked folder in "history.json" (readStore, writeStore) and adds every finished report.
struct History {
  struct Check {
    Date at = 0;               // when the report was made; the check's identity
    std::int64_t files = 0;    // linked files the report counted
    std::int64_t missing = 0;  // files missing at this check
    // Missing now but not before ("new" in JSON; the word is taken in C++), ascending.
    std::vector<std::string> new_{};
    // Missing before, and now neither missing nor carried forward; ascending.
    std::vector<std::string> gone{};

    Date id() const { return at; }
    // Requires every key; throws json::DecodeError.
    static Check fromJson(const json::Json& in);
    friend bool operator==(const Check&, const Check&) = default;
  };

  using Missing = std::map<std::string, std::vector<std::string>, text::Before>;
  using Grouped = Report::Grouped;
  // history.json: the checked folder's path → its history.
  using Store = std::map<std::string, History, text::Before>;

  static constexpr std::size_t kKept = 60;  // the newest checks that are kept

  std::vector<Check> checks{};  // newest first
  // File key → the projects that point at it: the files missing at the last check, and
  // files missing before that the last check could not tell about.
  Missing missing{};

  // Records one check made from `report`. A report without a scan result knows nothing
  // of what came back and leaves the history as it is. Never fails.
  void add(const Report& report);

  static Grouped missingFiles(const Report::Counted& counted);

  // Requires "checks" and "missing"; throws json::DecodeError.
  static History fromJson(const json::Json& in);

  // The histories stored at `path` and what the reading found. A missing or unreadable
  // store, or one that is not a JSON object, reads as empty; a folder whose history does
  // not decode is left out, so that one damaged entry does not cost the others. `found`
  // is undecodable when anything was left out.
  struct Stored {
    Store store;
    stores::Found found = stores::Found::nothing;
  };
  static Stored loadStore(const std::string& path);
  static Store readStore(const std::string& path) { return loadStore(path).store; }
  // Writes the whole store atomically, compact, in place of the one whose reading found
  // `found`: one that did not decode is set aside first, one that could not be read is
  // never replaced (stores::makeWayFor). Throws FileError, or ReadError for unreadable.
  static void writeStore(const std::string& path, const Store& store, stores::Found found);

  friend bool operator==(const History&, const History&) = default;
};

void to_json(json::Json& out, const History::Check& check);
void to_json(json::Json& out, const History& history);

}  // namespace vantrel
