#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/check/Moves.h"
#include "core/check/Scan.h"
#include "core/collect/Collect.h"
#include "core/platform/Cancel.h"

namespace vantrel {

// The collect run (Collect::run): carrying out a plan, all or nothing. Either every
// planned file is copied and proved and the notes come back, or everything the run made
// is removed again and one sentence ending in " Nothing was kept." is thrown. The run
// reads the plan and never changes it; it makes folders only above planned copies and
// takes back only what it made. Synchronous, on the caller's task. Below are the parts
// of it that stand on their own.

// One item a run made, in the order made: folders are only ever removed while empty and
// files only ever unlinked, so a rollback never takes anything it did not make.
struct CollectMade {
  enum class Kind { folder, file };
  std::string path;
  Kind kind = Kind::file;
  friend bool operator==(const CollectMade&, const CollectMade&) = default;
};

// Makes the missing folders above `path`, top-down, each recorded in `made` once it was
// made by this call. A folder that someone else makes meanwhile is used, not recorded.
// Throws FileError.
void makeParents(const std::string& path, std::vector<CollectMade>& made);

// Removes what a run made, last made first: files by unlink, folders by rmdir (a folder
// that holds nothing but the file manager's ".DS_Store" loses that file first); what
// cannot be removed stays. Never throws.
void removeMade(const std::vector<CollectMade>& made);

// The note for one resolved link of the project copy `copy` of `project` after `moves`:
// "<link name>, used by <copy's name>" when the link breaks and the plan did not know,
// followed by ", which opens another file with that name" when it reaches a file other
// than its aim; nothing when it reaches its aim (or a file with the same bytes) or breaks
// as the plan knew. Throws Cancelled only.
std::optional<std::string> movedNote(const Scan::Found& found, const Collect::Project& project, const std::string& copy,
                                     const Moves& moves, const Cancel& cancel = {});

}  // namespace vantrel
