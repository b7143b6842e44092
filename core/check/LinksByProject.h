#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/check/Scan.h"

namespace vantrel {

// A check's links grouped by their project, each group in the check's order: the one
// grouping that the operations (collect, relink, Clean Up) read a check's links through.
// The groups point into the check's links, which must outlive them. Pure; thread-safe.
using LinksByProject = std::unordered_map<std::string, std::vector<const Scan::Found*>>;

// Grouped by the project's path as the check has it.
LinksByProject linksByProject(const std::vector<Scan::Found>& links);
// Grouped by `keyOf` of the project's path (its real path, say); asked once for each run
// of links that share a project, as a check gives a project's links one after the other.
LinksByProject linksByProject(const std::vector<Scan::Found>& links,
                              const std::function<std::string(const std::string& project)>& keyOf);

}  // namespace vantrel
