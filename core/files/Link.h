#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/JsonFwd.h"

namespace vantrel {

// One file that a project refers to, as the project stores it: never what was found
// on disk. Plain value; any task may use it.
struct Link {
  enum class Use { media, output };
  // What the project points at.
  enum class Entry { file, folder };

  Link(std::string path, Use use, Entry entry, std::optional<int> up = std::nullopt,
       std::optional<int> tail = std::nullopt);

  std::string path;  // Mac paths are POSIX; Windows paths keep their drive or "\\" and backslashes
  Use use;
  bool isFolder;
  // With a relative location the project keeps: trailing components to take off the
  // project's own path to reach the shared folder (the file name counts as one)...
  std::optional<int> up;
  // ...and trailing components of `path` that lie below that folder.
  std::optional<int> tail;
  // True when the project uses the file as one still image; only Premiere says.
  std::optional<bool> single;

  // True for "C:\...", "c:/..." and "\\server\...".
  bool fromPC() const;
  // PC paths split at "\" and "/"; POSIX paths as the platform splits them ("/" first).
  std::vector<std::string> components() const;
  std::string name() const;
  // Where the file would be had it kept its place relative to the project at
  // `projectPath`; nothing unless `up` and `tail` are both positive.
  std::optional<std::string> nearby(const std::string& projectPath) const;

  // Texts compare as canonically equivalent Unicode, case-sensitive.
  friend bool operator==(const Link& a, const Link& b);
};

const char* word(Link::Use use);

// The link's JSON text, for test failures and debugging.
std::ostream& operator<<(std::ostream& out, const Link& link);

// POSIX path components as the platform gives them: a leading "/" is a component of its
// own, empty pieces are dropped, and a trailing "/" on a longer path adds a last "/".
std::vector<std::string> pathComponents(const std::string& path);

void to_json(json::Json& out, const Link& link);
// Throws json::DecodeError on a missing key, a wrong type or an unknown "use" word.
Link linkFromJson(const json::Json& in);

}  // namespace vantrel
