#pragma once

#include <optional>
#include <string>

#include "core/platform/Bytes.h"

namespace vantrel {

// The process-wide memo of file facts: file digests (keys "true …" and "false …") and
// Collect's answers (keys "uses …"). Each key names the file's state, so a changed file
// is simply never asked for under its old key. Like a system cache it may forget entries
// (the oldest first, past a large count) but never answers wrongly. Nothing is stored on
// disk. Thread-safe.
class FileMemo {
 public:
  static std::optional<Bytes> find(const std::string& key);
  static void store(const std::string& key, Bytes value);
  static void clear();

  static constexpr std::size_t kLimit = 200'000;
};

}  // namespace vantrel
