#include "tests/support/CollectPlans.h"

#include <filesystem>

#include "core/check/Families.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/PathParts.h"

namespace vantrel::testing {
namespace {

std::int64_t sizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

void planCopy(Collect& plan, const std::string& from, const std::string& to) {
  plan.copies.push_back({.from = from, .to = to, .bytes = sizeOf(from)});
}

}  // namespace

Collect::Project& planProject(Collect& plan, const std::string& from, const std::string& to,
                              const std::map<std::string, std::string>& media) {
  const std::string extension = lowerExtension(PathParts::of(from).name);
  const bool rewritten = extension == "aep" || extension == "prproj";
  Collect::Project project{.from = from, .to = to, .bytes = sizeOf(from)};
  for (const auto& link : ProjectFile::links(from)) {
    if (link.use == Link::Use::media) project.links.insert(link.path);
  }
  for (const auto& [old, now] : media) {
    if (std::filesystem::is_regular_file(old)) planCopy(plan, old, now);
    project.map[old] = now;
    project.aims[rewritten ? now : old] = now;
  }
  plan.projects.push_back(std::move(project));
  return plan.projects.back();
}

void planSequence(Collect& plan, const std::string& project, const std::string& frame, const std::string& folder) {
  Scan::Found found{.project = project, .link = Link(frame, Link::Use::media, Link::Entry::file)};
  const auto members = sequenceMembers(frame, found);
  const std::string name = PathParts::of(frame).name;
  const std::string from = PathParts::of(frame).folder;
  for (const auto& member : members) {
    if (member == name) continue;
    planCopy(plan, joinPath(from, member), joinPath(folder, member));
    ++plan.frames;
  }
  plan.runsThen[frame + "\n" + name] = {.at = frame, .f = std::move(found), .names = members};
}

void planFolder(Collect& plan, const std::string& folder, const std::string& into) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) continue;
    names.push_back(name);
    if (entry.is_regular_file()) {
      planCopy(plan, entry.path().string(), joinPath(into, name));
      ++plan.frames;
    }
  }
  plan.runsThen[folder] = {.at = folder, .f = std::nullopt, .names = names};
}

}  // namespace vantrel::testing
