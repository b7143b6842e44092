// Putting old projects away: the run that trusts nothing the user saw, and the moves.
#include <algorithm>

#include "core/cleanup/CleanUp.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/files/SafeMoves.h"
#include "core/files/Stores.h"
#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Trash.h"

namespace vantrel {
namespace {

constexpr const char* kNothingWent = "Nothing was put away.";
constexpr const char* kSavedMoment = "It or its copy was saved a moment ago. It stayed.";
constexpr const char* kAsking = "Asking other folders once more";

Date clockNow() {
  if (const Env& env = Env::current(); env.clock) return dateFromTimespec(env.clock());
  return now();
}

std::string nameOf(const std::string& path) { return PathParts::of(path).name; }
std::string quotedName(const std::string& path) { return curlyQuoted(nameOf(path)); }

CleanUp::Done refusedWith(std::string message) {
  CleanUp::Done done;
  done.refused = std::move(message);
  return done;
}

ReadError stayed(std::string message) { return ReadError::because(ReadError::Code::refused, std::move(message)); }

// The first ready item of `seen` that is not what the fresh plan holds, as the sentence
// that refuses the run.
std::optional<std::string> difference(const CleanUp& seen, const CleanUp& fresh) {
  for (const auto& item : seen.ready()) {
    const std::string name = quotedName(item.from);
    const auto own = seen.facts.find(item.from);
    const auto now = fresh.facts.find(item.from);
    if (own == seen.facts.end() || now == fresh.facts.end() || own->second.sum != now->second.sum ||
        own->second.copySum != now->second.copySum || own->second.copy != now->second.copy) {
      return name + " or its copy changed or moved. " + kNothingWent;
    }
    const auto again = std::find_if(fresh.items.begin(), fresh.items.end(),
                                    [&item](const CleanUp::Item& other) { return other.from == item.from; });
    if (again == fresh.items.end()) return std::string(kNothingWent);
    if (!again->on || again->why != item.why) {
      if (!again->why) return std::string(kNothingWent);
      return name + ": " + *again->why + ". " + kNothingWent;
    }
  }
  return std::nullopt;
}

// Entries in cleaned.json are changed only under its lock, whole and durably (a
// temporary file, synced, renamed over the store, and the folder synced) so that an entry
// is on the disk before the move it records begins.
void forget(const CleanUp::Away& entry, const std::string& log) {
  try {
    CleanUp::Away::remove({entry}, log);
  } catch (const std::exception&) {
    // The move did not happen; an entry left behind only offers a put back that refuses.
  }
}

// The entry's sum becomes the one the moved file really has, in one change, so that the
// moved file is never without its entry.
void resum(CleanUp::Away& entry, const std::string& sum, const std::string& log) {
  CleanUp::Away updated = entry;
  updated.sum = sum;
  try {
    withLock(log, [&] {
      updateList<CleanUp::Away>(log, [&](std::vector<CleanUp::Away>& list) {
        std::erase_if(list, [&](const CleanUp::Away& stored) {
          return stored.from == entry.from && stored.to == entry.to && stored.mark == entry.mark;
        });
        list.push_back(updated);
      });
    });
  } catch (const std::exception&) {
    // The entry stays with the sum the file had when it was proved.
  }
  entry = updated;
}

}  // namespace

struct CleanUp::Going {
  const CleanUp& plan;  // the fresh plan
  std::string log;
  std::string others;
  std::string realRoot;
  Cancel cancel;
  std::vector<std::pair<Item, std::string>> queue{};     // with the canonical path of `from`
  std::map<std::string, std::set<std::string>> users{};  // `from` → canonical paths of its users
  std::map<std::string, std::string> staying{};          // canonical path → `from`
  std::set<std::string> unreadableAtStart{};             // index keys
  std::set<std::string> taken{};                         // name keys of the destinations chosen
  std::set<std::string> went{};                          // canonical paths of the originals put away
  SearchClock clock{};
  Others index{};
  std::map<std::string, std::set<std::string>> otherUsers{};  // used file (canonical) → projects
  Temporaries::Sweep sweep{};                                 // leftovers of killed runs, in each folder moved into
};

CleanUp::Done CleanUp::run(const std::string& records, const std::string& log, const std::string& others,
                           const Progress& progress, const Cancel& cancel) const {
  const Env::Use in(Env::orCurrent(options.env));
  Others index = Others::from(others);
  if (options.place.kind == Place::Kind::folder) {
    // Before anything is searched: a folder inside the checked one would be walked again.
    if (auto problem = Relink::problem(options.place.path, root)) return refusedWith(*problem);
  }
  const auto seen = ready();
  progress(0, static_cast<std::int64_t>(seen.size()), kAsking);
  // A run stopped half way before this one must not show in the fresh look.
  reconcile(log, cancel);

  const Date started = clockNow();
  index.search(cancel);
  try {
    index = index.merge(others, cancel);
  } catch (const std::exception&) {
    // The searched index serves this run even when others.json cannot take it.
  }
  if (cancel.stop_requested()) return {};
  const SearchClock clock{started, clockNow() - started};
  if (auto problem = CleanUp::problem(root, index, now())) return refusedWith(*problem);

  const CleanUp fresh(look(root, Relink::Record::all(records), Away::all(log), index, cancel), options);
  if (cancel.stop_requested()) return {};
  if (auto changed = difference(*this, fresh)) return refusedWith(*changed);
  if (auto problem = CleanUp::problem(root, Others::from(others), now())) return refusedWith(*problem);

  std::set<std::string> wanted;
  for (const auto& item : seen) wanted.insert(item.from);
  return fresh.moveAway(wanted, log, others, std::move(index), clock, progress, cancel);
}

namespace {

// Where an archived original goes: an "_Archive" folder beside it, or the chosen folder,
// then the checked folder's name, then its place below the checked folder.
std::string archivePlace(const CleanUp& plan, const std::string& from) {
  const auto parts = PathParts::of(from);
  if (plan.options.place.kind == CleanUp::Place::Kind::beside) {
    return joinPath(joinPath(parts.folder, "_Archive"), parts.name);
  }
  const std::string under = joinPath(plan.options.place.path, nameOf(plan.root));
  const std::string prefix = plan.root.ends_with('/') ? plan.root : plan.root + "/";
  return joinPath(under, from.starts_with(prefix) ? from.substr(prefix.size()) : parts.name);
}

// The entry as it stands once its move finished: no longer moving, nothing set aside.
// A failure leaves the marks for reconcile, which clears them as the file is at `to`.
void markFinished(const CleanUp::Away& entry, const std::string& log) {
  try {
    CleanUp::Away::replace(entry, entry, log);
  } catch (const std::exception&) {
  }
}

void toTrash(const CleanUp::Item& item, const CleanUp::Fact& fact, CleanUp::Going& going, CleanUp::Done& done) {
  CleanUp::checkUnlocked(item.from);
  CleanUp::Away entry{.from = item.from, .to = {}, .sum = fact.sum};
  const CleanUp::Moving moving(entry.mark);
  // Logged before its information file is written, and again for every other name the
  // trash gives, so that a process stopped anywhere leaves nothing in the trash that
  // cleaned.json does not name: the next run removes what was reserved and not used.
  bool logged = false;
  const auto claim = [&](const Trash::Item& next) {
    CleanUp::Away now = entry;
    now.to = next.path;
    now.moving = true;
    if (logged) {
      CleanUp::Away::replace(entry, now, going.log);
    } else {
      CleanUp::Away::add({now}, going.log);
    }
    entry.to = next.path;
    logged = true;
    CleanUp::reachedStep(CleanUp::MoveStep::logged, next.path);
  };
  Trash::Item slot;
  try {
    slot = Trash::reserve(item.from, claim);
  } catch (...) {
    if (logged) forget(entry, going.log);
    throw;
  }
  CleanUp::reachedStep(CleanUp::MoveStep::reserved, slot.path);
  std::string sum;
  try {
    Trash::moveInto(item.from, slot);
    CleanUp::reachedStep(CleanUp::MoveStep::renamed, slot.path);
    sum = CleanUp::confirmMoved(item.from, slot.path, fact.sum);
  } catch (...) {
    Trash::release(slot);
    forget(entry, going.log);
    throw;
  }
  if (sum != fact.sum) {
    resum(entry, sum, going.log);
  } else {
    markFinished(entry, going.log);
  }
  done.away.push_back(std::move(entry));
}

void toArchive(const CleanUp::Item& item, const std::string& real, const CleanUp::Fact& fact, CleanUp::Going& going,
               CleanUp::Done& done) {
  const std::string to = freeName(archivePlace(going.plan, item.from), going.taken);
  going.taken.insert(nameKey(to));
  CleanUp::Away entry{.from = item.from, .to = to, .sum = fact.sum};
  const CleanUp::Moving moving(entry.mark);
  CleanUp::Away logged = entry;
  logged.moving = true;
  CleanUp::Away::add({logged}, going.log);
  CleanUp::reachedStep(CleanUp::MoveStep::logged, to);
  // Between drives the original's set-aside name goes into its entry before it is taken.
  const auto noteAside = [&](const std::string& aside) {
    CleanUp::Away noted = logged;
    noted.aside = aside;
    CleanUp::Away::replace(logged, noted, going.log);
  };
  going.sweep.before(PathParts::of(to).folder);
  std::string sum;
  try {
    sum = CleanUp::moveKeepingMetadata(
        item.from, to, fact.sum, [&] { CleanUp::recheckItem(item, real, going); }, going.cancel, noteAside);
  } catch (...) {
    forget(entry, going.log);
    throw;
  }
  if (sum != fact.sum) {
    resum(entry, sum, going.log);
  } else {
    markFinished(entry, going.log);
  }
  done.away.push_back(std::move(entry));
}

void putAway(const CleanUp::Item& item, const std::string& real, CleanUp::Going& going, CleanUp::Done& done) {
  const CleanUp::Fact& fact = going.plan.facts.at(item.from);
  if (Cloud::isOnlineOnly(fact.copy)) throw ReadError::onlineOnly();
  if (fileSum(fact.copy, going.cancel) != fact.copySum) throw stayed(kSavedMoment);
  if (fileSum(item.from, going.cancel) != fact.sum) throw stayed(kSavedMoment);
  CleanUp::recheckItem(item, real, going);
  if (going.plan.options.place.kind == CleanUp::Place::Kind::trash) {
    toTrash(item, fact, going, done);
  } else {
    toArchive(item, real, fact, going, done);
  }
}

}  // namespace

CleanUp::Done CleanUp::moveAway(const std::set<std::string>& wanted, const std::string& log, const std::string& others,
                                Others index, SearchClock clock, const Progress& progress, const Cancel& cancel) const {
  Going going{.plan = *this, .log = log, .others = others, .realRoot = canonicalPath(root), .cancel = cancel};
  for (const auto& item : ready()) {
    std::string real = canonicalPath(item.from);
    if (wanted.contains(item.from)) {
      going.queue.emplace_back(item, std::move(real));
    } else {
      going.staying.emplace(std::move(real), item.from);
    }
  }
  for (const auto& [from, fact] : facts) {
    auto& users = going.users[from];
    for (const auto& user : fact.users) users.insert(canonicalPath(user));
  }
  for (const auto& [path, project] : index.projects)
    if (project.anyWhy()) going.unreadableAtStart.insert(path);
  going.clock = clock;
  going.index = std::move(index);
  const auto total = static_cast<std::int64_t>(going.queue.size());

  // cleaned.json must take entries before anything moves: rewritten as it is, under its lock.
  try {
    withLock(log, [&] { updateList<Away>(log, [](std::vector<Away>&) {}); });
  } catch (const std::exception& error) {
    return refusedWith(sentenceOf(error) + " " + kNothingWent);
  }

  Done done;
  while (!going.queue.empty() && !cancel.stop_requested()) {
    // Projects that use other leaving originals go before the originals they use.
    auto pick = std::find_if(going.queue.begin(), going.queue.end(), [&going](const auto& candidate) {
      const auto& users = going.users[candidate.first.from];
      return std::none_of(going.queue.begin(), going.queue.end(),
                          [&](const auto& other) { return &other != &candidate && users.contains(other.second); });
    });
    if (pick == going.queue.end()) pick = going.queue.begin();
    const auto [item, real] = *pick;
    going.queue.erase(pick);
    progress(total - static_cast<std::int64_t>(going.queue.size()) - 1, total, nameOf(item.from));
    try {
      putAway(item, real, going, done);
      going.went.insert(real);
    } catch (const Cancelled&) {
      break;  // what went before stands; the item in hand is not recorded
    } catch (const std::exception& error) {
      going.staying[real] = item.from;
      done.failed[item.from] = sentenceOf(error);
    }
  }
  return done;
}

void CleanUp::recheckItem(const Item& item, const std::string& real, Going& going) {
  if (clockNow() - going.clock.began > 2 * going.clock.took) {
    const Date started = clockNow();
    going.index.search(going.cancel);
    throwIfCancelled(going.cancel);
    try {
      going.index = going.index.merge(going.others, going.cancel);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception&) {
      // The searched index serves the run even when others.json cannot take it.
    }
    going.otherUsers = usedBy(going.index.into(going.plan.root, PathSet{}), going.realRoot, Away::all(going.log));
    const Date ended = clockNow();
    going.clock = {ended, ended - started};
  }

  // Originals that went earlier in this run count as leaving too: an index searched before
  // they moved still lists them as users.
  std::set<std::string> leaving = going.went;
  leaving.insert(real);
  for (const auto& [queued, queuedReal] : going.queue) leaving.insert(queuedReal);

  std::set<std::string> others;
  for (const auto& key : {real, PathParts::of(real).folder}) {
    const auto found = going.otherUsers.find(key);
    if (found != going.otherUsers.end()) others.insert(found->second.begin(), found->second.end());
  }
  for (const auto& user : others)
    if (!leaving.contains(canonicalPath(user))) throw stayed(quotedName(user) + " uses it. It stayed.");

  const auto users = going.plan.facts.find(item.from);
  if (users != going.plan.facts.end()) {
    for (const auto& user : users->second.users) {
      const auto stays = going.staying.find(canonicalPath(user));
      if (stays != going.staying.end()) throw stayed(quotedName(stays->second) + " uses it. It stayed.");
    }
  }

  for (const auto& [path, project] : going.index.projects) {
    if (!project.anyWhy() || going.unreadableAtStart.contains(path)) continue;
    if (canUse(path, item.from) && canonicalPath(path) != real) {
      throw stayed(quotedName(path) + " may use it, and couldn't be read. It stayed.");
    }
  }
}

}  // namespace vantrel
