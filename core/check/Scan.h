#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/Moves.h"
#include "core/check/Names.h"
#include "core/check/Standing.h"
#include "core/files/Link.h"
#include "core/platform/Cancel.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel {

class ScanMemo;

// Messages by path; canonically equivalent spellings are one key.
using Messages = std::map<std::string, std::string, text::Before>;

// One check of one folder, through a move plan (empty for an ordinary check).
//
// A Scan is a value; copies share `names`. A scan and its copies are used by one task at
// a time. The records a run gives back (Scan::Result) live in core/check/Result.h, which
// callers of run() and walk() include.
struct Scan {
  // One resolved media link of a project.
  struct Found {
    std::string project;  // where the project is now, never carried along a plan
    Link link;            // as the project stores it
    Standing standing = Standing::missing;  // one of the eight a resolution gives
    std::optional<std::string> actual{};  // where the file was found (as it will be, after the plan)
    // Only without `actual`: a file of the same name (case ignored) inside the checked
    // folder that the user may mean; the last one the walk met.
    std::optional<std::string> copy{};
    bool onlineOnly = false;  // the found file is an online-only placeholder
    // false: found inside the folder, but a copy of the folder alone on another computer
    // would not find it there, or would find another file. Never true.
    std::optional<bool> stays{};

    // Requires "project", "link", "standing" (text) and "onlineOnly"; throws
    // json::DecodeError. A standing word a check never writes reads as missing.
    static Found fromJson(const json::Json& in);
    friend bool operator==(const Found&, const Found&) = default;
  };

  struct Result;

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

  // (name of the project about to be read, its index from 0, the number of projects)
  using Progress = std::function<void(const std::string& name, std::int64_t index, std::int64_t count)>;

  // The folder is put in canonical form; `names` starts empty.
  explicit Scan(const std::string& folder, Moves moves = {});

  std::string root;              // canonical
  std::shared_ptr<Names> names;  // never replaced
  Moves moves;
  // The threads that read projects during run(); 0: one per core, 1: each in turn on
  // the caller's thread.
  unsigned readers = 0;

  // The whole check: walk, read every project, resolve every media link, and the check
  // as on another Mac. `progress` is called before each project is read, in walk order;
  // projects are read ahead on `readers` threads and resolved in walk order. Cancellation
  // is polled before the walk, after each walked item, before each project and before
  // each link of the another-Mac pass; a cancelled run returns what it has.
  Result run(const Progress& progress, const Cancel& cancel = {}) const;
  Result run(const Cancel& cancel = {}) const;

  // Walks `root`, counting auto-saves and nested projects into `result`.
  Walked walk(Result& result, const Cancel& cancel = {}) const;

  // The media links of one project, each path once, resolved through the plan. `project`
  // is where the project is now.
  std::vector<Found> resolveAll(const std::vector<Link>& links, const std::string& project,
                                const Cancel& cancel = {}) const;

  // The standing of one link; `project` is where the project will be after the plan.
  Resolved resolve(const Link& link, const std::string& project, const Cancel& cancel = {}) const;

  // The places where a project of `project`'s kind expects the file, in the order tried.
  static std::vector<std::string> candidates(const Link& link, const std::string& project);

  // The four-character tile that a "<UDIM>" name takes: the first in ascending order of
  // the names in its folder.
  std::optional<std::string> udimTile(const std::string& candidate) const;

  // Whether the file of `link` is at `path` (as it will be): something is there now and,
  // for a folder link, the folder holds a visible entry.
  bool exists(const std::string& path, const Link& link) const;

  // Same-named files in the project's folder, else in the folder above it.
  std::vector<std::string> sameNamed(const Link& link, const std::string& project, const Cancel& cancel = {}) const;
  // Items named `name` (case ignored) inside `folder`, all paths as they will be.
  std::vector<std::string> sameNamed(const std::string& name, const std::string& folder,
                                     const Cancel& cancel = {}) const;

  // The places on other mounted volumes where a path on a drive may be: the same drive
  // mounted under another name or place, or a drive of a similar name.
  static std::vector<Variant> volumeVariants(const std::string& path);

 private:
  friend class Resolver;

  // Set only on the copy that a run works with, so that the whole run looks at each
  // file once; every other call makes its own for the length of the call.
  std::shared_ptr<ScanMemo> memo_;
};

// True when the folder holds an entry whose name does not begin with "."; a folder that
// cannot be listed counts as one entry named "?".
bool hasEntries(const std::string& folder);

// The path that `path`, on a drive that has since been renamed or remounted, has on the
// drive of `folder`, when that drive carries the same name (but for a number such as
// " 2") and the file is there inside `folder`.
std::optional<std::string> renamedDrivePath(const std::string& path, const std::string& folder);

// `relative` followed from `base`: "." stays, ".." goes up, anything else goes down.
std::string joinedPath(const std::string& base, const std::string& relative);

void to_json(json::Json& out, const Scan::Found& found);

}  // namespace vantrel
