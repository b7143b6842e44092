// The relink run: every project of a plan written once, each after the projects it opens.
#include <algorithm>

#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/relink/Relink.h"

namespace vantrel {
namespace {

std::string extensionOf(const std::string& path) { return NameParts::of(PathParts::of(path).name).extension; }

}  // namespace

bool Relink::runOrder(const Project& a, const Project& b) {
  const std::string first = extensionOf(a.from);
  const std::string second = extensionOf(b.from);
  if (!text::same(first, second)) return text::before(first, second);
  return text::before(a.from, b.from);
}

Relink::Done Relink::run(const RunProgress& progress, const Cancel& cancel) const {
  const Env::Use in(Env::orCurrent(env));
  struct Pending {
    Project project;
    std::string canonical;  // of its `from`
  };
  std::vector<Project> ordered = writes();
  std::stable_sort(ordered.begin(), ordered.end(), runOrder);
  std::vector<Pending> pending;
  pending.reserve(ordered.size());
  for (auto& project : ordered) {
    std::string canonical = canonicalPath(project.from);
    pending.push_back({std::move(project), std::move(canonical)});
  }
  const int total = static_cast<int>(pending.size());

  Done done;
  Temporaries::Sweep sweep;
  // A project written in this run (canonical path) → where its written file is.
  std::map<std::string, std::string, text::Before> written;
  while (!pending.empty()) {
    if (cancel.stop_requested()) {
      done.stopped = true;
      return done;
    }
    // The first project that opens none of those still waiting, itself aside; in a
    // circle, where none qualifies, the first one.
    PathSet waiting;
    for (const auto& item : pending) waiting.insert(item.canonical);
    const auto ready = std::find_if(pending.begin(), pending.end(), [&waiting](const Pending& item) {
      return std::none_of(item.project.leads.begin(), item.project.leads.end(), [&](const auto& lead) {
        return !text::same(lead.second, item.canonical) && waiting.contains(lead.second);
      });
    });
    const auto chosen = ready == pending.end() ? pending.begin() : ready;
    const Project project = std::move(chosen->project);
    pending.erase(chosen);
    if (progress) progress(total - static_cast<int>(pending.size()) - 1, total, PathParts::of(project.from).name);

    // Links to projects written earlier in this run open their written files.
    std::map<std::string, std::string> map = project.map;
    bool opensWritten = false;
    for (const auto& [link, target] : project.leads) {
      const auto there = written.find(target);
      if (there == written.end()) continue;
      map[link] = there->second;
      opensWritten = true;
    }
    // Here only to follow a project whose write failed: nothing to do.
    if (project.files < 1 && !opensWritten) continue;

    try {
      Written result = writeProject(project, map, sweep, cancel);
      result.record.bytes = project.bytes;
      written.insert_or_assign(canonicalPath(project.from), result.record.to);
      done.made.push_back(std::move(result.record));
      done.gaps.insert(done.gaps.end(), result.gaps.begin(), result.gaps.end());
    } catch (const Cancelled&) {
      done.stopped = true;
      return done;
    } catch (const ReadError& error) {
      done.failed[project.from] = error.description();
    } catch (const std::exception& error) {
      done.failed[project.from] = sentenceOf(error);
    }
  }
  return done;
}

}  // namespace vantrel
