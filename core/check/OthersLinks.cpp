// What the index knows about links into a folder, and what a planned move breaks. Only
// the links stored in the index are used: no indexed project is opened here.

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "core/check/OnceMap.h"
#include "core/check/Others.h"
#include "core/check/ResolverParts.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/platform/Env.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"

namespace vantrel {
namespace {

bool anyComponentIn(const std::vector<std::string>& components, const Others::NameSet& names) {
  return std::any_of(components.begin(), components.end(),
                     [&](const std::string& part) { return names.contains(text::lower(part)); });
}

// False only when no component of `path`, lowercased, can be among `names`: a name that
// is a component of it is a piece of its text, ASCII letters in any case. Outside ASCII,
// lowercasing may make ASCII letters (the Kelvin sign), so such a path may name anything.
// Most links name no moving folder, and this spares them the split and the lowercasing.
bool mayName(std::string_view path, const Others::NameSet& names) {
  if (!text::isAscii(path)) return true;
  const auto sameLetter = [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  };
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::search(path.begin(), path.end(), name.begin(), name.end(), sameLetter) != path.end();
  });
}

bool viaNames(const std::string& via, const Others::NameSet& names) {
  return mayName(via, names) && anyComponentIn(pathComponents(text::lower(via)), names);
}

bool linkNames(const Link& link, const Others::NameSet& names) {
  return mayName(link.path, names) && anyComponentIn(link.components(), names);
}

// The project is there, or the disk it was read from is not.
bool present(const std::string& path, const Others::Project* entry, Others::Volumes& volumes) {
  if (Lookup::exists(path)) return true;
  return entry != nullptr && Others::driveAbsent(path, *entry, volumes);
}

bool foundNow(const Scan::Found& found) {
  return (found.standing == Standing::inside || found.standing == Standing::elsewhere) && found.actual;
}

}  // namespace

std::vector<Others::Candidate> Others::naming(const NameSet& names) const {
  // The projects are looked at side by side on the operation's threads.
  std::vector<const Projects::value_type*> all;
  all.reserve(projects.size());
  for (const auto& entry : projects) all.push_back(&entry);
  std::vector<std::optional<Candidate>> found(all.size());
  spread(all.size(), Env::current().cores(), 64, [&](std::size_t at) {
    const auto& [path, entry] = *all[at];
    // The project's own links and via paths, then each twin's, as linksInFull and
    // viaInFull give them, looked at where they are.
    bool named = std::ranges::any_of(entry.via, [&](const std::string& via) { return viaNames(via, names); });
    if (!named && entry.twins) {
      named = std::ranges::any_of(*entry.twins, [&](const auto& twin) {
        return twin.second.via &&
               std::ranges::any_of(*twin.second.via, [&](const std::string& via) { return viaNames(via, names); });
      });
    }
    std::vector<Link> kept;
    if (named) {
      kept = entry.linksInFull();
    } else {
      const auto keep = [&](const std::vector<Link>& links) {
        for (const auto& link : links) {
          if (linkNames(link, names)) kept.push_back(link);
        }
      };
      keep(entry.links);
      if (entry.twins) {
        for (const auto& [volume, twin] : *entry.twins) keep(twin.links);
      }
    }
    if (!kept.empty()) found[at] = Candidate{path, std::move(kept)};
  });
  std::vector<Candidate> out;
  for (auto& candidate : found) {
    if (candidate) out.push_back(std::move(*candidate));
  }
  return out;  // the map's order is ascending by path
}

std::vector<Scan::Found> Others::into(const std::string& folder, const std::optional<PathSet>& read) const {
  const Scan scan(folder);
  const std::string& real = scan.root;
  Volumes volumes;

  std::vector<Candidate> candidates;
  const std::string given = PathParts::of(folder).name;
  for (auto& candidate : naming(NameSet{text::lower(given)})) {
    if (isAtOrInside(candidate.project, real) || isAtOrInside(candidate.project, folder)) continue;
    candidates.push_back(std::move(candidate));
  }
  if (read) {
    for (const auto& [path, entry] : projects) {
      if (!isAtOrInside(path, real) || read->contains(path)) continue;
      auto links = entry.linksInFull();
      if (!links.empty()) candidates.push_back(Candidate{path, std::move(links)});
    }
  }

  std::vector<Scan::Found> out;
  std::map<std::string, PathSet, text::Before> noted;  // project → lowercased real actual paths
  for (const auto& candidate : candidates) {
    const auto entry = projects.find(candidate.project);
    if (!present(candidate.project, entry != projects.end() ? &entry->second : nullptr, volumes)) continue;
    for (auto& found : scan.resolveAll(candidate.links, candidate.project)) {
      const bool actualInside = found.actual && isAtOrInside(canonicalPath(*found.actual), real);
      bool keep = found.standing == Standing::inside || (found.standing == Standing::synced && actualInside);
      if (!keep && read) {
        keep = (found.standing == Standing::possible && actualInside) ||
               renamedDrivePath(found.link.path, real).has_value();
      }
      if (!keep) continue;
      if (found.actual) noted[candidate.project].insert(text::lower(canonicalPath(*found.actual)));
      out.push_back(std::move(found));
    }
  }

  // Links that reach the folder only through a symbolic link or another real path.
  for (const auto& [path, entry] : projects) {
    if (isAtOrInside(path, real)) continue;
    PathSet inside;
    for (auto& via : entry.viaInFull()) {
      if (isAtOrInside(via, real)) inside.insert(std::move(via));
    }
    if (inside.empty() || !present(path, &entry, volumes)) continue;
    const auto seen = noted.find(path);
    for (const auto& via : inside) {
      if (seen != noted.end() && seen->second.contains(text::lower(via))) continue;
      Link link(via, Link::Use::media, Link::Entry::file);
      if (!targetExists(via, link)) continue;
      out.push_back(Scan::Found{.project = path, .link = std::move(link), .standing = Standing::inside, .actual = via});
    }
  }
  return out;
}

std::optional<Others::Known> Others::known(const std::string& folder) const {
  if (folders.empty()) return std::nullopt;
  Known known;
  for (const auto& f : folders) known.folders.push_back(f.path);
  known.searched = searched();
  known.projects = static_cast<std::int64_t>(projects.size());
  known.unread = unread();
  known.links = into(folder);
  return known;
}

Others::Lost Others::broken(const Moves& moves, const Scan::Result& checked, const Cancel& cancel) const {
  Moves plan;
  for (const auto& pair : moves.pairs) plan.pairs.push_back({canonicalPath(pair.from), canonicalPath(pair.to)});
  std::vector<std::string> moving;
  for (const auto& pair : plan.pairs) moving.push_back(pair.from);

  // The links to try, by project.
  std::map<std::string, std::vector<Link>, text::Before> tries;
  // A check's records come project by project: the map is asked once for each.
  std::vector<Link>* group = nullptr;
  const std::string* groupProject = nullptr;
  for (const auto& found : checked.links) {
    if (groupProject == nullptr || *groupProject != found.project.str()) {
      groupProject = &found.project.str();
      group = &tries[*groupProject];
    }
    group->push_back(found.link);
  }
  std::vector<Scan::Result> fresh;
  for (const auto& folder : moving) {
    if (isAtOrInside(folder, checked.root)) continue;  // its projects are in `checked`
    Scan::Result result = Scan(folder).run(cancel);
    std::map<std::string, std::vector<Link>, text::Before> links;
    for (const auto& found : result.links) links[found.project].push_back(found.link);
    for (const auto& project : result.projects) tries[project] = std::move(links[project]);
    fresh.push_back(std::move(result));
  }

  std::vector<const Scan::Result*> results{&checked};
  for (const auto& result : fresh) results.push_back(&result);
  const auto remaining = [&](const std::string& path) {
    return std::none_of(results.begin(), results.end(),
                        [&](const Scan::Result* r) { return isAtOrInside(path, r->root); });
  };

  Lost lost;
  PathSet read;
  for (const auto* result : results) {
    lost.unread += static_cast<std::int64_t>(result->unread.size() + result->onlineOnly.size());
    read.insert(result->projects.begin(), result->projects.end());
  }
  lost.projects = static_cast<std::int64_t>(read.size());
  for (const auto& [path, entry] : projects) {
    if (!remaining(path)) continue;
    ++lost.projects;
    if (entry.anyWhy()) ++lost.unread;
  }

  NameSet names;
  for (const auto& folder : moving) names.insert(text::lower(PathParts::of(folder).name));
  Volumes volumes;
  for (auto& candidate : naming(names)) {
    if (!remaining(candidate.project)) continue;
    if (!present(candidate.project, &projects.at(candidate.project), volumes)) continue;
    tries[candidate.project] = std::move(candidate.links);
  }

  // Every project's links are resolved as they are and as they will be, the projects
  // side by side on the operation's threads. The two scans keep what they learn of the
  // disk for all of them (the projects of one folder link the same footage), as a check
  // does, and each found path is put in canonical form once.
  Scan now(checked.root);
  Scan after(checked.root, plan);
  now.remember(Sharing::threads);
  after.remember(Sharing::threads);
  OnceMap<std::string, std::string> canonical(Sharing::threads);
  const auto real = [&canonical](const std::string& path) -> const std::string& {
    return canonical.get(path, [&path] { return canonicalPath(path); });
  };
  std::vector<std::pair<const std::string*, const std::vector<Link>*>> order;
  order.reserve(tries.size());
  for (const auto& [path, links] : tries) order.emplace_back(&path, &links);
  std::vector<std::vector<Scan::Found>> lostBy(order.size());
  spread(order.size(), Env::current().cores(), 1, [&](std::size_t at) {
    if (cancel.stop_requested()) return;  // the answer is not wanted any more
    const std::vector<Link>& links = *order[at].second;
    const std::string& project = real(*order[at].first);
    const auto before = now.resolveAll(links, project);
    const auto later = after.resolveAll(links, project);
    for (std::size_t i = 0; i < std::min(before.size(), later.size()); ++i) {
      const Scan::Found& n = before[i];
      const Scan::Found& a = later[i];
      if (!foundNow(n)) continue;
      bool isLost = !foundNow(a);
      if (!isLost) {
        // Where the file found after the move is now; nothing for a place the move empties.
        const std::optional<std::string> mapped = plan.before(*a.actual);
        const std::string& realNow = real(*n.actual);
        if (!mapped || !text::same(real(*mapped), realNow)) {
          isLost = true;
        } else if (text::same(*mapped, *a.actual)) {
          // Untouched by the plan, but the file itself lies in a folder that moves away.
          isLost = std::any_of(moving.begin(), moving.end(),
                               [&](const std::string& folder) { return isAtOrInside(realNow, folder); });
        }
      }
      if (isLost) lostBy[at].push_back(n);
    }
  });
  for (auto& links : lostBy) {
    lost.links.insert(lost.links.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
  }
  return lost;
}

}  // namespace vantrel
