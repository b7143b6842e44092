#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/check/ScanRecords.h"
#include "core/files/Link.h"
#include "core/platform/Dates.h"
#include "core/platform/Json.h"

namespace vantrel {

// The answers the index of other folders gives from its stored links (Others::known,
// Others::broken, Others::naming), known there as Others::Known, Others::Lost and
// Others::Candidate.

// What the index knows about links into one checked folder; carried and stored only
// inside Scan::Result::others. Plain value.
struct OthersKnown {
  std::vector<std::string> folders;  // the index's folders, in its order
  // The earliest search of the index's folders; nothing when one was never searched.
  std::optional<Date> searched{};
  std::int64_t projects = 0;              // projects in the index
  std::int64_t unread = 0;                // indexed projects that could not be read
  std::vector<ScanRecords::Found> links;  // links of indexed projects that land inside the folder

  // Requires every key but "searched"; throws json::DecodeError.
  static OthersKnown fromJson(const json::Json& in);
  friend bool operator==(const OthersKnown&, const OthersKnown&) = default;
};

// What a planned move breaks. Never stored.
struct OthersLost {
  std::vector<ScanRecords::Found> links{};  // each lost link as it resolves now
  std::int64_t unread = 0;                  // projects that could not be looked at
  std::int64_t projects = 0;                // projects taken into account
  friend bool operator==(const OthersLost&, const OthersLost&) = default;
};

// A project whose stored links name a folder, with the links to resolve for it.
struct OthersCandidate {
  std::string project;
  std::vector<Link> links;
  friend bool operator==(const OthersCandidate&, const OthersCandidate&) = default;
};

}  // namespace vantrel
