// The drive checks of a collect plan.

#include "core/collect/CollectDrives.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/collect/NameView.h"
#include "core/files/Cloud.h"
#include "core/files/OnlineCache.h"
#include "core/files/Paths.h"
#include "core/platform/Env.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"
#include "core/platform/Volumes.h"

namespace vantrel {
namespace {

// Fewer files than this per thread are not worth starting one.
constexpr std::size_t kDriveEntriesPerThread = 256;

// One file the run will write: a media copy or a project copy.
struct Written {
  const std::string* from;
  const std::string* to;
  std::int64_t bytes;
  bool isProject;
};

// The nearest existing folder of some destinations, with its drive's facts.
struct Place {
  std::string folder;
  VolumeFacts facts;
  std::vector<const Written*> entries{};
};

// One destination drive and what it must take.
struct Drive {
  VolumeFacts facts;
  std::int64_t bytes = 0;
};

std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}

// The length of a name as the drive counts it: UTF-16 units on FAT-like drives, else bytes.
std::size_t nameLength(std::string_view name, bool inUtf16) {
  if (!inUtf16) return name.size();
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continues a character already counted
    units += byte >= 0xF0 ? 2 : 1;        // beyond the first plane: a surrogate pair
  }
  return units;
}

bool isOnline(const std::string& path) {
  // A downloaded copy in the cache stands in for the placeholder.
  return Cloud::isOnlineOnly(path) && Cloud::isOnlineOnly(readablePath(path));
}

std::string nearestExisting(std::string folder) {
  while (folder != "/" && !folder.empty() && !Lookup::exists(folder)) folder = PathParts::of(folder).folder;
  return folder.empty() ? "/" : folder;
}

// Whether something may be at `path`: false only below a home the planner made up.
bool mayExistBelow(const std::string& path, const DriveHints& hints) {
  return hints.freshHome.empty() || !path.starts_with(hints.freshHome);
}

bool isWritable(const std::string& folder) {
  const auto spelling = Lookup::spelling(folder);
  return ::access(spelling.value_or(folder).c_str(), W_OK) == 0;
}

// Checks each place's files against its drive (format, name length) and each drive's
// room, and sums what must really be written.
void weighPlaces(Collect& plan, const std::vector<Place>& places) {
  // A source's drive, asked once per source folder: the files of one folder share it.
  std::unordered_map<std::string_view, std::optional<std::string>> volumeOfFolder;  // views into the sources
  const auto volumeOf = [&](const std::string& source) -> const std::optional<std::string>& {
    const std::string_view folder = folderView(source);
    auto known = volumeOfFolder.find(folder);
    if (known == volumeOfFolder.end()) {
      const auto facts = Volumes::facts(source);
      std::optional<std::string> identity;
      if (facts && !facts->identity.empty()) identity = facts->identity;
      known = volumeOfFolder.emplace(folder, std::move(identity)).first;
    }
    return known->second;
  };

  std::vector<Drive> drives;
  for (const Place& place : places) {
    std::int64_t needed = 0;
    for (const Written* entry : place.entries) {
      // A media copy on the drive it comes from is a clone there and takes no room.
      const bool cloned = !entry->isProject && place.facts.clones && !place.facts.identity.empty() &&
                          volumeOf(*entry->from) == place.facts.identity;
      if (!cloned) needed = plus(needed, entry->bytes);
    }
    plan.moving = plus(plan.moving, needed);

    const auto same = std::ranges::find_if(drives, [&](const Drive& one) {
      return !place.facts.identity.empty() && one.facts.identity == place.facts.identity;
    });
    if (same == drives.end()) {
      drives.push_back({place.facts, needed});
    } else {
      same->bytes = plus(same->bytes, needed);
    }

    if (place.facts.largestFile && *place.facts.largestFile > 0) {
      const auto big = std::ranges::find_if(
          place.entries, [&](const Written* entry) { return entry->bytes > *place.facts.largestFile; });
      if (big != place.entries.end()) {
        plan.stops.push_back(PathParts::of(*(*big)->from).name + " is too big for that drive's format.");
      }
    }
    if (place.facts.nameLimit && *place.facts.nameLimit > 0) {
      const auto limit = static_cast<std::size_t>(*place.facts.nameLimit);
      for (const Written* entry : place.entries) {
        const std::string_view name = nameView(*entry->to);
        if (nameLength(name, place.facts.nameLimitInUtf16) > limit) {
          plan.stops.push_back("This name is too long for that drive: " + std::string(name));
          break;
        }
      }
    }
  }

  for (const Drive& one : drives) {
    const std::int64_t free = std::max<std::int64_t>(one.facts.free, 0);
    if (free < one.bytes) {
      const std::string name = one.facts.name.empty() ? "the drive" : one.facts.name;
      plan.stops.push_back("It needs " + Collect::size(one.bytes) + ", and " + name + " has " + Collect::size(free) +
                           " free.");
    }
    if (!plan.room || free < *plan.room) {
      plan.room = free;
      plan.drive = one.facts.name;
    }
  }
}

}  // namespace

void checkDrives(Collect& plan, const DriveHints& hints) {
  std::vector<Written> entries;
  entries.reserve(plan.copies.size() + plan.projects.size());
  for (const Collect::Copy& copy : plan.copies) entries.push_back({&copy.from, &copy.to, copy.bytes, false});
  for (const Collect::Project& project : plan.projects)
    entries.push_back({&project.from, &project.to, project.bytes, true});

  // Each file's own questions to the disk, asked on every core.
  struct Asked {
    bool online = false;  // the source is online only
    bool exists = false;  // something is at the destination already
    std::string key{};    // the destination's name key
  };
  std::vector<Asked> asked(entries.size());
  const unsigned threads = hints.threads != 0 ? hints.threads : Env::current().cores();
  const std::size_t least = hints.threads != 0 ? 1 : kDriveEntriesPerThread;
  const std::vector<bool> noneKnown;
  const std::vector<bool>& copiesNotOnline = hints.copiesNotOnline ? *hints.copiesNotOnline : noneKnown;
  spread(entries.size(), threads, least, [&](std::size_t at) {
    const std::string& to = *entries[at].to;
    // The planner looked at most sources already, and at the ticked projects.
    const bool down = at < plan.copies.size() ? at < copiesNotOnline.size() && copiesNotOnline[at]
                                              : hints.projectNotOnline && hints.projectNotOnline(*entries[at].from);
    const bool exists = mayExistBelow(to, hints) && (hints.itemAt ? hints.itemAt(to) : Lookup::exists(to));
    asked[at] = {!down && isOnline(*entries[at].from), exists, nameKey(to)};
  });

  // Online-only sources: they cannot be copied until they are down.
  {
    std::set<std::string> found;
    for (const std::string& path : plan.waiting) {
      if (isOnline(path)) found.insert(path);
    }
    for (std::size_t at = 0; at < entries.size(); ++at) {
      if (asked[at].online) found.insert(*entries[at].from);
    }
    plan.online.assign(found.begin(), found.end());
    if (plan.online.size() == 1) {
      plan.stops.push_back("1 file is online only. Download it first.");
    } else if (plan.online.size() > 1) {
      plan.stops.push_back(std::to_string(plan.online.size()) + " files are online only. Download them first.");
    }
  }

  // Two copies on one name (a drive may ignore case and composition), or on a name
  // already taken: only the first is told.
  {
    std::unordered_set<std::string_view> keys;
    keys.reserve(entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at) {
      if (!keys.insert(asked[at].key).second || asked[at].exists) {
        plan.stops.push_back("Two files would get the same name: " + PathParts::of(*entries[at].to).name);
        break;
      }
    }
  }

  const std::string destination = plan.options().folder.value_or(plan.root());
  if (!Lookup::exists(destination)) {
    plan.stops.push_back("The folder " + PathParts::of(destination).name + " isn't there any more.");
    return;
  }

  std::vector<Place> places;
  // Destination folder (a view into the entry's path) → nearest existing.
  std::unordered_map<std::string_view, std::string> nearestOf;
  std::unordered_map<std::string, std::size_t> placeOf;  // nearest existing → its place
  // Nothing is below a home the planner made up: the disk is asked once, for the home.
  std::optional<std::string> nearHome;
  const auto nearestTo = [&](std::string_view folder) {
    std::string path(folder);
    if (mayExistBelow(path + "/", hints)) return nearestExisting(std::move(path));
    if (!nearHome) nearHome = nearestExisting(plan.home());
    return *nearHome;
  };
  for (const Written& entry : entries) {
    const std::string_view folder = folderView(*entry.to);
    auto nearest = nearestOf.find(folder);
    if (nearest == nearestOf.end()) nearest = nearestOf.emplace(folder, nearestTo(folder)).first;
    if (const auto known = placeOf.find(nearest->second); known != placeOf.end()) {
      places[known->second].entries.push_back(&entry);
      continue;
    }
    auto facts = Volumes::facts(nearest->second);
    if (!facts) continue;  // an unknown drive is left out of the checks
    if (!isWritable(nearest->second))
      plan.stops.push_back("You can't save in " + PathParts::of(nearest->second).name + ".");
    placeOf.emplace(nearest->second, places.size());
    places.push_back({nearest->second, std::move(*facts), {&entry}});
  }

  weighPlaces(plan, places);
}

}  // namespace vantrel
