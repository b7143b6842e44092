#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/check/Others.h"
#include "core/check/ScanRecords.h"
#include "core/platform/Json.h"

namespace vantrel {

class Names;

// The names a check met in its folder, handed on with its answer for a later look at the
// same moment (a move's check within a minute of the check). No part of the answer's
// value: answers compare equal whatever they hold, and it is never stored.
struct LearntNames {
  std::shared_ptr<const Names> names{};
  friend bool operator==(const LearntNames&, const LearntNames&) { return true; }
};

// The answer of one check. A plain value: a run never changes it once returned; the
// application fills in `others`. Stored whole in the list of recent checks.
struct ScanRecords::Result {
  std::string root;                       // the checked folder's canonical path
  std::vector<std::string> projects{};    // project files read, in walk order
  std::int64_t autoSaves = 0;             // projects under an auto-save folder: counted, not read
  std::int64_t nested = 0;                // projects inside "(Footage)" folders: counted, not read
  std::int64_t outputs = 0;               // render outputs of the projects read: counted, not resolved
  std::vector<Found> links{};             // project by project in walk order, links in project order
  Messages unread{};                      // path → why it was not read or not checked
  std::vector<std::string> onlineOnly{};  // projects whose contents are only online
  std::optional<Others::Known> others{};
  LearntNames learnt{};  // only from a run that was not stopped

  // Requires every key but "others"; throws json::DecodeError.
  static Result fromJson(const json::Json& in);
  friend bool operator==(const Result&, const Result&) = default;
};

// "others" is left out when it holds nothing.
void to_json(json::Json& out, const ScanRecords::Result& result);

}  // namespace vantrel
