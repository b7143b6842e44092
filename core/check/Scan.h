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
#include "core/check/ScanRecords.h"
#include "core/files/Link.h"
#include "core/platform/Cancel.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel {

class Resolver;
class ScanMemo;
enum class Sharing;  // core/check/OnceMap.h

// One check of one folder, through a move plan (empty for an ordinary check).
//
// A Scan is a value; copies share `names`. A scan and its copies are used by one task at
// a time, but for the calls remember(Sharing::threads) allows. The records a run gives back (Scan::Result) live in
// core/check/Result.h, which callers of run() and walk() include.
struct Scan {
  using Found = ScanRecords::Found;
  using Result = ScanRecords::Result;
  using Resolved = ScanRecords::Resolved;
  using Variant = ScanRecords::Variant;
  using Walked = ScanRecords::Walked;

  // (name of the project about to be read, its index from 0, the number of projects)
  using Progress = std::function<void(const std::string& name, std::int64_t index, std::int64_t count)>;

  // The folder is put in canonical form; `names` starts empty.
  explicit Scan(const std::string& folder, Moves moves = {});

  std::string root;              // canonical
  std::shared_ptr<Names> names;  // never replaced
  Moves moves;
  // The threads that read and resolve projects during run(), the caller's among them;
  // 0: one per core, 1: each in turn on the caller's thread.
  unsigned readers = 0;

  // The whole check: walk, read every project, resolve every media link, and the check
  // as on another Mac (asked as each answer is made). `progress` is called before each
  // project is read, in walk order; projects are read and resolved ahead on `readers`
  // threads and taken in walk order, so that the result is that of one thread.
  // Cancellation is polled before the walk, after each walked item and before each
  // project; a cancelled run returns what it has, without another-Mac verdicts.
  Result run(const Progress& progress, const Cancel& cancel = {}) const;
  Result run(const Cancel& cancel = {}) const;

  // Walks `root`, counting auto-saves and nested projects into `result`.
  Walked walk(Result& result, const Cancel& cancel = {}) const;

  // From now on this scan and its copies made afterwards keep what they learn of the disk
  // for all their later calls (resolveAll, resolve, exists, sameNamed, udimTile) rather
  // than for one call each: for many calls that make one answer over one state of the
  // disk. With Sharing::threads those calls may come from several threads at once.
  void remember(Sharing sharing);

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
  // A resolver over this scan's folder, plan and memo.
  Resolver resolverFor(const Cancel& cancel) const;

  // Set on the copy that a run works with, so that the whole run looks at each file
  // once, and by remember(); every other call makes its own for the length of the call.
  std::shared_ptr<ScanMemo> memo_;
};

}  // namespace vantrel
