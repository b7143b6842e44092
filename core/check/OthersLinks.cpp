// What the index knows about links into a folder, and what a planned move breaks. Only
// the links stored in the index are used: no indexed project is opened here.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/check/OnceMap.h"
#include "core/check/Others.h"
#include "core/check/Resolver.h"
#include "core/check/ResolverParts.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/check/ScanMemo.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/platform/Env.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SharedText.h"
#include "core/platform/Spread.h"

namespace vantrel {
namespace {

bool anyComponentIn(const std::vector<std::string>& components, const Others::NameSet& names) {
  return std::any_of(components.begin(), components.end(),
                     [&](const std::string& part) { return names.contains(text::lower(part)); });
}

// The names looked for, as the split-free search below compares them.
struct Wanted {
  explicit Wanted(const Others::NameSet& names_)
      : names(names_), listed(names_.begin(), names_.end()), slash(names_.contains("/")) {}
  const Others::NameSet& names;
  std::vector<std::string_view> listed;
  bool slash;  // "/" is among them, which the split gives for a path's leading or trailing "/"
};

// Whether a component of the ASCII `path`, lowercased, is among the names, found without
// splitting or lowercasing a copy: the index holds some 400,000 links, and most name no
// moving folder. Components as Link::components gives them: the pieces between "/" (and
// "\\" in a PC path), and a leading or trailing "/" of a POSIX path.
bool asciiComponentIn(std::string_view path, bool pc, const Wanted& wanted) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Only a piece as long as a name is compared with it.
  const auto among = [&](const char* part, std::size_t size) {
    return std::any_of(wanted.listed.begin(), wanted.listed.end(), [&](std::string_view name) {
      return name.size() == size && std::equal(part, part + size, name.begin(), [&](char a, char b) { return fold(a) == b; });
    });
  };
  if (wanted.slash && !pc && (path.starts_with('/') || (path.size() > 1 && path.ends_with('/')))) return true;
  const char* at = path.data();
  const char* const end = at + path.size();
  while (at < end) {
    // The next "/" is found by memchr, many bytes a step; a PC path is split byte by byte.
    const char* stop = at;
    if (pc) {
      while (stop < end && *stop != '/' && *stop != '\\') ++stop;
    } else {
      stop = static_cast<const char*>(std::memchr(at, '/', static_cast<std::size_t>(end - at)));
      if (stop == nullptr) stop = end;
    }
    if (stop > at && among(at, static_cast<std::size_t>(stop - at))) return true;
    at = stop + 1;
  }
  return false;
}

// Outside ASCII, lowercasing may make ASCII letters (the Kelvin sign): such a path is
// split and lowercased whole.
bool viaNames(const std::string& via, const Wanted& wanted) {
  if (text::isAscii(via)) return asciiComponentIn(via, false, wanted);
  return anyComponentIn(pathComponents(text::lower(via)), wanted.names);
}

bool linkNames(const Link& link, const Wanted& wanted) {
  if (text::isAscii(link.path)) return asciiComponentIn(link.path, link.fromPC(), wanted);
  return anyComponentIn(link.components(), wanted.names);
}

// The project is there, or the disk it was read from is not.
bool present(const std::string& path, const Others::Project* entry, Others::Volumes& volumes) {
  if (Lookup::exists(path)) return true;
  return entry != nullptr && Others::driveAbsent(path, *entry, volumes);
}

bool foundNow(Standing standing, bool actual) {
  return (standing == Standing::inside || standing == Standing::elsewhere) && actual;
}

bool foundNow(const Scan::Found& found) { return foundNow(found.standing, found.actual.has_value()); }

// Whether a link found now at `now` (standing `was`) loses its file through `plan`
// (found so: `after`). `real(path)` is canonicalPath(path).
template <typename Real>
bool lostByMove(Standing was, const std::string& now, const Scan::Resolved& after, const Moves& plan,
                const std::vector<std::string>& moving, const Real& real) {
  if (!foundNow(was, true)) return false;
  if (!foundNow(after.standing, after.actual.has_value())) return true;
  // Where the file found after the move is now; nothing for a place the move empties.
  const std::optional<std::string> mapped = plan.before(*after.actual);
  if (!mapped) return true;
  // The same text as the file found now is that file: most links spare the look-up.
  if (!text::same(*mapped, now) && !text::same(real(*mapped), real(now))) return true;
  if (!text::same(*mapped, *after.actual)) return false;
  // Untouched by the plan, but the file itself lies in a folder that moves away.
  const std::string& realNow = real(now);
  return std::any_of(moving.begin(), moving.end(),
                     [&](const std::string& folder) { return isAtOrInside(realNow, folder); });
}

// A link as a resolution sees it, beside the place of its project.
struct AskedLink {
  std::string_view path;
  bool folder;
  int up;
  int tail;

  friend bool operator==(const AskedLink&, const AskedLink&) = default;
  template <typename H>
  friend H AbslHashValue(H hash, const AskedLink& link) {
    return H::combine(std::move(hash), link.path, link.folder, link.up, link.tail);
  }
};

AskedLink askedOf(const Link& link) { return {link.path, link.isFolder, link.up.value_or(-1), link.tail.value_or(-1)}; }

// The media links a project resolves: each path once, the first link of a path standing
// for the others.
std::vector<const Link*> askedLinks(const std::vector<Link>& links) {
  std::vector<const Link*> out;
  absl::flat_hash_set<std::string_view> paths;
  for (const auto& link : links) {
    if (link.use == Link::Use::media && paths.insert(link.path).second) out.push_back(&link);
  }
  return out;
}

// The projects of one place (folder and kind): they resolve a link alike, now and after
// any plan (which carries a folder's projects to one folder), so each distinct link of
// theirs has one slot.
struct LinkGroup {
  LinkGroup(const std::string& project_, bool checked_) : here(project_), checked(checked_) {}

  Resolver::Project here;  // the first of its projects, canonical: it stands for the others
  // Its projects were checked (found now as the records say) rather than resolved here.
  bool checked = false;
};

// A link as a group asks it: the key of a slot.
struct SlotKey {
  std::uint32_t group;
  AskedLink link;
  std::uint64_t hash;  // of the two, worked out once, beside the project that asks

  friend bool operator==(const SlotKey& a, const SlotKey& b) { return a.group == b.group && a.link == b.link; }
};
struct SlotKeyHash {
  std::size_t operator()(const SlotKey& key) const { return key.hash; }
};

std::uint64_t hashOf(std::uint32_t group, const AskedLink& link) { return absl::HashOf(group, link); }

// Every distinct link of every group, by slot: what the slot asks and, for a group
// resolved here, how it is found now.
struct Slots {
  std::vector<const Link*> distinct{};
  std::vector<const Scan::Found*> nowOf{};  // of a checked group: the record of each slot
  std::vector<std::uint32_t> groupOf{};
  std::vector<Scan::Resolved> now{};
};

// One project whose links a move may break: a checked one by the records found now, an
// indexed one by its links; each with the slot of its group that answers for it.
struct Asker {
  std::size_t from = 0;  // the result (0: the checked folder's; past them, the index) it comes from
  std::vector<const Scan::Found*> records{};
  std::vector<const Link*> links{};
  std::uint32_t group = 0;
  std::vector<std::uint64_t> hashes{};  // of each link's key, while slotting
  std::vector<std::uint32_t> slots{};
};

}  // namespace

// Known to the callers by name only: what it holds is this file's own.
struct Others::MoveBasis {
  MoveBasis() = default;
  MoveBasis(const MoveBasis&) = delete;
  MoveBasis& operator=(const MoveBasis&) = delete;
  virtual ~MoveBasis() = default;
};

namespace {

// What a move's check works with before it knows where the folders go: by its end a
// large heap of small pieces, which the threads free together rather than leave to one.
struct MoveWork final : Others::MoveBasis {
  ~MoveWork() override {
    const unsigned threads = Env::current().cores();
    spread(threads, threads, 1, [&](std::size_t part) {
      disk->release(part, threads);
      if (met) met->release(part, threads);
    });
  }

  std::string root;                  // the checked folder's
  std::vector<std::string> moving{};  // canonical
  std::int64_t projects = 0;
  std::int64_t unread = 0;
  std::vector<Scan::Result> fresh{};
  std::map<std::string, Asker, text::Before> askers{};
  std::vector<Others::Candidate> named{};
  // What is learnt of the disk is kept for the whole answer, as a check does, and serves
  // both sides of every move of these folders: it is asked about places as they are now.
  std::shared_ptr<ScanMemo> disk = std::make_shared<ScanMemo>(Sharing::threads);
  std::unique_ptr<Names> met{};
  std::vector<LinkGroup> groups{};
  Slots slots{};
  std::vector<std::pair<SharedText, Asker*>> order{};  // canonical project, what it asks
};

// Runs `turn(first, end)` over every slot below `count`, a few hundred slots a turn, side
// by side on the operation's threads; a turn sets up what lives on one thread (a resolver).
template <typename Turn>
void inTurns(std::size_t count, const Cancel& cancel, const Turn& turn) {
  static constexpr std::size_t kSlots = 256;
  spread((count + kSlots - 1) / kSlots, Env::current().cores(), 1, [&](std::size_t at) {
    if (cancel.stop_requested()) return;  // the answer is not wanted any more
    turn(at * kSlots, std::min((at + 1) * kSlots, count));
  });
}

std::vector<std::string> canonicalFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  out.reserve(folders.size());
  for (const auto& folder : folders) out.push_back(canonicalPath(folder));
  return out;
}

}  // namespace

std::vector<Others::Candidate> Others::naming(const NameSet& names) const {
  const Wanted wanted(names);
  // The projects are looked at side by side on the operation's threads.
  std::vector<const Projects::value_type*> all;
  all.reserve(projects.size());
  for (const auto& entry : projects) all.push_back(&entry);
  std::vector<std::optional<Candidate>> found(all.size());
  spread(all.size(), Env::current().cores(), 64, [&](std::size_t at) {
    const auto& [path, entry] = *all[at];
    // The project's own links and via paths, then each twin's, as linksInFull and
    // viaInFull give them, looked at where they are.
    bool named = std::ranges::any_of(entry.via, [&](const std::string& via) { return viaNames(via, wanted); });
    if (!named && entry.twins) {
      named = std::ranges::any_of(*entry.twins, [&](const auto& twin) {
        return twin.second.via &&
               std::ranges::any_of(*twin.second.via, [&](const std::string& via) { return viaNames(via, wanted); });
      });
    }
    std::vector<Link> kept;
    if (named) {
      kept = entry.linksInFull();
    } else {
      const auto keep = [&](const std::vector<Link>& links) {
        for (const auto& link : links) {
          if (linkNames(link, wanted)) kept.push_back(link);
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

std::shared_ptr<const Others::MoveBasis> Others::basis(const std::vector<std::string>& from, const Scan::Result& checked,
                                                       const Cancel& cancel) const {
  auto work = std::make_shared<MoveWork>();
  work->root = checked.root;
  work->moving = canonicalFolders(from);
  const std::vector<std::string>& moving = work->moving;

  std::vector<Scan::Result>& fresh = work->fresh;
  for (const auto& folder : moving) {
    if (isAtOrInside(folder, checked.root)) continue;  // its projects are in `checked`
    fresh.push_back(Scan(folder).run(cancel));
  }

  std::vector<const Scan::Result*> results{&checked};
  for (const auto& result : fresh) results.push_back(&result);
  const auto remaining = [&](const std::string& path) {
    return std::none_of(results.begin(), results.end(),
                        [&](const Scan::Result* r) { return isAtOrInside(path, r->root); });
  };

  PathSet read;
  for (const auto* result : results) {
    work->unread += static_cast<std::int64_t>(result->unread.size() + result->onlineOnly.size());
    read.insert(result->projects.begin(), result->projects.end());
  }
  work->projects = static_cast<std::int64_t>(read.size());
  for (const auto& [path, entry] : projects) {
    if (!remaining(path)) continue;
    ++work->projects;
    if (entry.anyWhy()) ++work->unread;
  }

  // The projects to look at, by path. The checked folder's records tell how its links
  // are found now, and only those found can be lost. A folder checked afresh was checked
  // as a folder of its own (what lies inside differs): its links are resolved here, in
  // place of what an earlier result said of the same projects.
  auto& askers = work->askers;
  for (std::size_t r = 0; r < results.size(); ++r) {
    Asker* asker = nullptr;
    const std::string* project = nullptr;
    // A check's records come project by project: the map is asked once for each.
    for (const auto& found : results[r]->links) {
      if (project == nullptr || *project != found.project.str()) {
        project = &found.project.str();
        asker = &askers[*project];
        if (asker->from != r) *asker = Asker{.from = r};
      }
      if (r > 0) {
        asker->links.push_back(&found.link);
      } else if (foundNow(found)) {
        asker->records.push_back(&found);
      }
    }
  }
  NameSet names;
  for (const auto& folder : moving) names.insert(text::lower(PathParts::of(folder).name));
  Volumes volumes;
  std::vector<Candidate>& named = work->named;
  named = naming(names);
  for (const auto& candidate : named) {
    if (!remaining(candidate.project)) continue;
    if (!present(candidate.project, &projects.at(candidate.project), volumes)) continue;
    askers[candidate.project] = Asker{.from = results.size(), .links = askedLinks(candidate.links)};
  }

  const std::shared_ptr<ScanMemo>& disk = work->disk;
  // The names the check met in its folder are those of this moment: its walk serves again.
  work->met = checked.learnt.names ? std::make_unique<Names>(*checked.learnt.names) : std::make_unique<Names>();
  Names& met = *work->met;
  const auto real = [&disk](const std::string& path) -> const std::string& { return disk->real(path); };

  // Projects of one folder and kind resolve a link alike, now and after a move (a
  // resolution depends on nothing else of the project): each distinct link of such a
  // group is resolved once, side by side on the operation's threads, and its verdict
  // serves every project of the group that has it.
  std::vector<LinkGroup>& groups = work->groups;
  auto& order = work->order;
  order.reserve(askers.size());
  for (auto& [path, asker] : askers) {
    if (asker.from == 0 ? !asker.records.empty() : !asker.links.empty()) order.emplace_back(SharedText(), &asker);
  }
  // The canonical forms side by side: each asks the disk.
  {
    std::vector<const std::string*> paths;
    paths.reserve(askers.size());
    for (const auto& [path, asker] : askers) {
      if (asker.from == 0 ? !asker.records.empty() : !asker.links.empty()) paths.push_back(&path);
    }
    spread(order.size(), Env::current().cores(), 64,
           [&](std::size_t at) { order[at].first = SharedText(real(*paths[at])); });
  }
  {
    absl::flat_hash_map<std::string, std::uint32_t> byPlace;
    for (auto& [shared, asker] : order) {
      const bool wasChecked = asker->from == 0;
      const std::string& project = shared;
      const Resolver::Project here(project);
      std::string place = here.folder;
      place += '\0';
      place += here.kind ? static_cast<char>('a' + static_cast<int>(*here.kind)) : '-';
      place += wasChecked ? 'c' : 'i';
      const auto [known, added] = byPlace.try_emplace(std::move(place), static_cast<std::uint32_t>(groups.size()));
      if (added) groups.emplace_back(project, wasChecked);
      asker->group = known->second;
    }
  }
  // The slots: the keys hashed beside their projects, then each shard of the keys given
  // its slots by one thread, with no lock; a shard's slots follow the shards before it.
  static constexpr int kShardBits = 6;
  static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
  const auto shardOf = [](std::uint64_t hash) { return static_cast<std::size_t>(hash >> (64 - kShardBits)); };
  const auto keyOf = [&](const Asker& asker, std::size_t i) {
    return asker.from == 0 ? askedOf(asker.records[i]->link) : askedOf(*asker.links[i]);
  };
  spread(order.size(), Env::current().cores(), 16, [&](std::size_t at) {
    Asker& asker = *order[at].second;
    const std::size_t count = asker.from == 0 ? asker.records.size() : asker.links.size();
    asker.hashes.resize(count);
    asker.slots.resize(count);
    for (std::size_t i = 0; i < count; ++i) asker.hashes[i] = hashOf(asker.group, keyOf(asker, i));
  });
  std::array<Slots, kShards> shards;
  spread(kShards, Env::current().cores(), 1, [&](std::size_t shard) {
    Slots& mine = shards[shard];
    absl::flat_hash_map<SlotKey, std::uint32_t, SlotKeyHash> known;
    for (const auto& [shared, asker] : order) {
      for (std::size_t i = 0; i < asker->hashes.size(); ++i) {
        if (shardOf(asker->hashes[i]) != shard) continue;
        const auto [slot, added] = known.try_emplace(SlotKey{asker->group, keyOf(*asker, i), asker->hashes[i]},
                                                     static_cast<std::uint32_t>(mine.distinct.size()));
        if (added) {
          const bool checkedOne = asker->from == 0;
          mine.distinct.push_back(checkedOne ? &asker->records[i]->link : asker->links[i]);
          mine.nowOf.push_back(checkedOne ? asker->records[i] : nullptr);
          mine.groupOf.push_back(asker->group);
        }
        asker->slots[i] = slot->second;
      }
    }
  });
  std::array<std::uint32_t, kShards> firstOf{};
  Slots& slots = work->slots;
  {
    std::size_t total = 0;
    for (std::size_t shard = 0; shard < kShards; ++shard) {
      firstOf[shard] = static_cast<std::uint32_t>(total);
      total += shards[shard].distinct.size();
    }
    slots.distinct.resize(total);
    slots.nowOf.resize(total);
    slots.groupOf.resize(total);
    slots.now.resize(total);
  }
  spread(kShards, Env::current().cores(), 1, [&](std::size_t shard) {
    const Slots& mine = shards[shard];
    std::ranges::copy(mine.distinct, slots.distinct.begin() + firstOf[shard]);
    std::ranges::copy(mine.nowOf, slots.nowOf.begin() + firstOf[shard]);
    std::ranges::copy(mine.groupOf, slots.groupOf.begin() + firstOf[shard]);
  });
  spread(order.size(), Env::current().cores(), 16, [&](std::size_t at) {
    Asker& asker = *order[at].second;
    for (std::size_t i = 0; i < asker.slots.size(); ++i) asker.slots[i] += firstOf[shardOf(asker.hashes[i])];
    std::vector<std::uint64_t>().swap(asker.hashes);
  });

  // How the indexed links are found now, side by side.
  const Moves still;
  inTurns(slots.distinct.size(), cancel, [&](std::size_t first, std::size_t end) {
    Resolver before(work->root, met, still, disk, cancel);
    for (std::size_t slot = first; slot < end; ++slot) {
      const LinkGroup& group = groups[slots.groupOf[slot]];
      if (!group.checked) slots.now[slot] = before.resolve(*slots.distinct[slot], group.here);
    }
  });
  return work;
}

Others::Lost Others::broken(const MoveBasis& made, const Moves& moves, const Cancel& cancel) {
  const auto& basis = static_cast<const MoveWork&>(made);  // every basis is made by basis()
  Moves plan;
  for (const auto& pair : moves.pairs) plan.pairs.push_back({canonicalPath(pair.from), canonicalPath(pair.to)});
  const std::vector<std::string>& moving = basis.moving;
  if (!std::ranges::equal(plan.pairs, moving, {}, &Moves::Pair::from)) {
    throw std::invalid_argument("The move's folders are not those its basis was made for.");
  }
  const std::shared_ptr<ScanMemo>& disk = basis.disk;
  Names& met = *basis.met;
  const auto real = [&disk](const std::string& path) -> const std::string& { return disk->real(path); };
  const std::vector<LinkGroup>& groups = basis.groups;
  const Slots& slots = basis.slots;

  // Where each group goes, and the verdict of each slot, side by side.
  std::vector<Resolver::Project> there;
  there.reserve(groups.size());
  for (const auto& group : groups) there.emplace_back(plan.carried(group.here.path));
  std::vector<char> lostAt(slots.distinct.size(), 0);
  inTurns(slots.distinct.size(), cancel, [&](std::size_t first, std::size_t end) {
    Resolver later(basis.root, met, plan, disk, cancel);
    for (std::size_t slot = first; slot < end; ++slot) {
      const Link& link = *slots.distinct[slot];
      const std::uint32_t g = slots.groupOf[slot];
      if (groups[g].checked) {
        const Scan::Found& n = *slots.nowOf[slot];
        lostAt[slot] = lostByMove(n.standing, n.actual.str(), later.resolve(link, there[g]), plan, moving, real);
      } else {
        const Scan::Resolved& n = slots.now[slot];
        if (!n.actual) continue;  // found nowhere now: nothing to lose
        lostAt[slot] = lostByMove(n.standing, *n.actual, later.resolve(link, there[g]), plan, moving, real);
      }
    }
  });

  // Each project's lost links, in its order and the order of the projects.
  const auto& order = basis.order;
  std::vector<std::vector<Scan::Found>> lostBy(order.size());
  spread(order.size(), Env::current().cores(), 16, [&](std::size_t at) {
    const auto& [shared, asker] = order[at];
    const LinkGroup& its = groups[asker->group];
    for (std::size_t i = 0; i < asker->slots.size(); ++i) {
      const std::uint32_t slot = asker->slots[i];
      if (!lostAt[slot]) continue;
      if (its.checked) {
        const Scan::Found& n = *asker->records[i];
        lostBy[at].emplace_back(shared, n.link, n.standing, n.actual, n.copy, n.onlineOnly);
      } else {
        // Found now, so no other file is offered in its place.
        const Scan::Resolved& n = slots.now[slot];
        lostBy[at].emplace_back(shared, *asker->links[i], n.standing, SharedText(n.actual), SharedText(),
                                disk->onlineOnly(*n.actual));
      }
    }
  });
  Lost lost{.unread = basis.unread, .projects = basis.projects};
  for (auto& links : lostBy) {
    lost.links.insert(lost.links.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
  }
  return lost;
}

Others::Lost Others::broken(const Moves& moves, const Scan::Result& checked, const Cancel& cancel) const {
  std::vector<std::string> from;
  for (const auto& pair : moves.pairs) from.push_back(pair.from);
  return broken(*basis(from, checked, cancel), moves, cancel);
}

}  // namespace vantrel
