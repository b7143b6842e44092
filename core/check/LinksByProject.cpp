/*
 * Groups a check's links by project in one pass, with both public functions sharing one template
 * that differs only in how the key is made.
 */
#include "core/check/LinksByProject.h"

namespace vantrel {
namespace {

template <typename KeyOf>
LinksByProject groupedLinks(const std::vector<Scan::Found>& links, const KeyOf& keyOf) {
  LinksByProject out;
  std::vector<const Scan::Found*>* last = nullptr;
  const std::string* lastProject = nullptr;
  for (const Scan::Found& found : links) {
    // A project's links mostly follow each other, and mostly share one text.
    const std::string& project = found.project.str();
    // Comparing addresses first saves most text comparisons. For links of projects A, A, B, A the
    // key is asked for three times, and the last link joins A's first group.
    if (!lastProject || (&project != lastProject && project != *lastProject)) {
      last = &out[keyOf(project)];
      lastProject = &project;
    }
    last->push_back(&found);
  }
  return out;
}

}  // namespace

LinksByProject linksByProject(const std::vector<Scan::Found>& links) {
  return groupedLinks(links, [](const std::string& project) -> const std::string& { return project; });
}

LinksByProject linksByProject(const std::vector<Scan::Found>& links,
                              const std::function<std::string(const std::string& project)>& keyOf) {
  return groupedLinks(links, keyOf);
}

}  // namespace vantrel
