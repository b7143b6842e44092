#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/collect/Collect.h"

namespace vantrel {

// The drive checks of a collect plan: whether what it copies can be written where it is
// to go. They read the plan's copies and project copies, ask the disk and the drives
// (Volumes), and write only the plan's online, stops, moving, room and drive. Asks the
// disk on several threads at once; the caller's thread returns when all are done.

// What the planner learnt while planning that spares the checks questions to the disk;
// without hints every question is asked.
struct DriveHints {
  // By copy: its source was looked at while planning and is not online only.
  const std::vector<bool>* copiesNotOnline = nullptr;
  // Whether the ticked project at a path was seen not to be online only while planning.
  std::function<bool(const std::string& project)> projectNotOnline{};
  // A home the planner made up, with a "/" after it: nothing below it can exist yet.
  std::string freshHome{};
  // Whether anything is at a path, told from the folder listings the planner made
  // (FolderItems::at); thread-safe. None: the disk is asked for each destination.
  std::function<bool(const std::string& path)> itemAt{};
  // Threads of the checks: 0 the environment's budget, as long as there is enough work for them; any
  // other number is used even for the smallest plan.
  unsigned threads = 0;
};

// Checks `plan` against the disks: online-only sources (also of `plan.waiting`), the
// first name clash, the destination, writability, each drive's format, name length and
// room. Fills online, stops, moving, room and drive; never throws.
void checkDrives(Collect& plan, const DriveHints& hints = {});

}  // namespace vantrel
