#pragma once

#include <map>
#include <string>

#include "core/collect/Collect.h"

// Collect plans filled by hand the way the planner fills them, so that a run can be
// tried on any layout without the planner.
namespace vantrel::testing {

// Plans the copy of the project at `from` to `to`, with `media`: each linked file or
// folder as the project stores it → the path its copy gets. Regular files get a media
// copy; the project's link paths are read from it now. The copy's links hold the new
// paths for the kinds written relinked (aep, prproj) and the old ones otherwise, and
// must reach the new paths either way.
Collect::Project& planProject(Collect& plan, const std::string& from, const std::string& to,
                              const std::map<std::string, std::string>& media);

// Plans the other members of the numbered sequence whose frame `frame` the project at
// `project` links into `folder`, and records the family as it is now.
void planSequence(Collect& plan, const std::string& project, const std::string& frame, const std::string& folder);

// Plans the visible files of the linked folder `folder` into `into`, and records its
// listing as it is now.
void planFolder(Collect& plan, const std::string& folder, const std::string& into);

}  // namespace vantrel::testing
