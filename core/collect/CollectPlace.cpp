// Collect's placing of one linked file: where it goes in a media folder, and what must
// be copied for it (the file, a linked folder's files, a whole family, a 3D model's
// sidecars, a linked project with its own files).

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <span>

#include "core/check/Families.h"
#include "core/check/Moves.h"
#include "core/collect/CollectPlanner.h"
#include "core/collect/NameView.h"
#include "core/collect/Sidecars.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/Sameness.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

std::string placeNameOf(const std::string& path) { return PathParts::of(path).name; }
std::string placeFolderOf(const std::string& path) { return PathParts::of(path).folder; }

// Whether `path` lies below `folder`, compared by their keys (a destination drive may
// ignore case and composition).
bool liesUnder(const std::string& path, const std::string& folder) { return keyStartsWith(path, insideKeyOf(folder)); }

bool placeIsFolder(const std::string& path) {
  struct stat status {};
  return Lookup::stat(path, status) && S_ISDIR(status.st_mode);
}

// The visible entries of a folder in plain string order; nothing when it cannot be listed.
std::vector<std::string> placeVisibleEntries(const std::string& folder) {
  std::vector<std::string> names = Lookup::entries(folder).value_or(std::vector<std::string>{});
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  std::ranges::sort(names);
  return names;
}

// The extension that sorts a linked folder by type: that of its first visible entry in
// the listing's own order, or none.
std::string folderExtension(const std::string& folder) {
  for (const std::string& name : Lookup::entries(folder).value_or(std::vector<std::string>{})) {
    if (!name.starts_with('.')) return lowerExtension(name);
  }
  return {};
}

// Whether the file is a project with linked files of its own: After Effects, Premiere
// and Cinema 4D always; Photoshop and Illustrator when they link media.
bool usesFiles(const std::string& path) {
  const auto facts = ProjectFile::factsOf(lowerExtension(placeNameOf(path)));
  if (!facts) return false;
  return facts->alwaysLinks || usesMedia(path);
}

// `path` with relative components followed: ".." goes up one folder, anything else down.
std::string followed(std::string path, const std::vector<std::string>& components) {
  for (const std::string& component : components) {
    path = component == ".." ? placeFolderOf(path) : joinPath(path, component);
  }
  return path;
}

}  // namespace

std::map<std::string, std::vector<std::string>> CollectPlanner::familiesByKey(const std::vector<std::string>& names) {
  std::map<std::string, std::vector<std::string>> families;
  for (const std::string& name : names) families[sequenceKey(name).value_or(std::string())].push_back(name);
  return families;
}

std::optional<std::string> CollectPlanner::place(const std::string& actual, const Scan::Found& link,
                                                 const std::string& media, Copied copied,
                                                 const std::optional<std::string>& area) {
  if (const std::string* to = placeKept(actual, link, media, copied, area)) return *to;
  return std::nullopt;
}

CollectPlanner::Went* CollectPlanner::wentTo(SourceFacts& source, std::size_t media) {
  if (source.first.media == media) return &source.first;
  const auto there = std::ranges::find(source.went, media, &Went::media);
  return there == source.went.end() ? nullptr : &*there;
}

CollectPlanner::Placement CollectPlanner::placementOf(const std::string& actual, const Scan::Found& link,
                                                      const std::string& media, Copied copied) {
  Placement at{.actual = actual, .link = link, .media = media, .asIs = copied == Copied::asIs};
  // The facts prepared for a link of the check, when `actual` is its very path.
  const auto prepared = preparedOf(link);
  at.known = prepared && link.actual && &actual == &link.actual.str() ? prepared->source : nullptr;
  if (at.known) {
    const std::size_t number = mediaNumber(media);
    at.index = mediaIndexes_[number];
    at.mediaKey = &mediaKeys_[number];
    at.memo = wentTo(*at.known, number);
    if (!at.memo && at.known->first.media == kNoMedia) {
      at.memo = &at.known->first;
      at.memo->media = number;
    } else if (!at.memo) {
      at.memo = &at.known->went.emplace_front(Went{.media = number});
    }
  } else {
    at.index = &indexed(media);
  }
  return at;
}

void CollectPlanner::note(Placement& at, const std::string& slot, const std::string* kept, const std::string* name) {
  if (!at.memo) return;
  *at.memo = Went{.media = at.memo->media,
                  .to = &slot,
                  .kept = kept,
                  .name = name ? *name : nameKey(std::string(nameView(*kept))),
                  .rewrites = placedRewrites_};
}

const std::string* CollectPlanner::remember(Placement& at, const std::string& to, const std::string* name) {
  std::string placeKey;
  placeKey.reserve(at.media.size() + 1 + at.actual.size());
  placeKey.append(at.media).append("\n").append(at.actual);
  std::string& slot = placed[std::move(placeKey)];
  if (!slot.empty() && slot != to) ++placedRewrites_;
  slot = to;
  const std::string* kept = keep(to);
  note(at, slot, kept, name);
  return kept;
}

const std::string* CollectPlanner::placedBefore(Placement& at, const std::optional<std::string>& area) {
  if (at.memo && at.memo->to) {
    Went& memo = *at.memo;
    // The entry changes only where a placing is overwritten, which is rare.
    if (memo.rewrites != placedRewrites_) {
      memo.rewrites = placedRewrites_;
      if (*memo.to != *memo.kept) note(at, *memo.to, keep(*memo.to));
    }
    return clashesNamed(memo.name, at.media, at.index, area, &memo.looked) ? nullptr : memo.kept;
  }
  placeKey_.assign(at.media).append("\n").append(at.actual);
  const auto was = placed.find(placeKey_);
  if (was == placed.end()) return nullptr;
  const std::string* kept = keep(was->second);
  note(at, was->second, kept);
  return clashesIn(*kept, at.media, at.index, area) ? nullptr : kept;
}

const std::string* CollectPlanner::placeKept(const std::string& actual, const Scan::Found& link,
                                             const std::string& media, Copied copied,
                                             const std::optional<std::string>& area) {
  Placement at = placementOf(actual, link, media, copied);
  at.members = at.asIs ? &at.made : &familyOf(actual, link, at.made);
  // A file that several links or projects use is copied once per media folder.
  if (at.members->size() <= 1) {
    if (const std::string* again = placedBefore(at, area)) return again;
  }
  return placeAnew(at, area);
}

// The placing rules: where a linked file goes, or why it stays behind.
const std::string* CollectPlanner::placeAnew(Placement& at, const std::optional<std::string>& area) {
  const std::string& actual = at.actual;
  const std::string& media = at.media;
  if (!(at.known ? at.known->exists : Lookup::exists(actual))) {
    left[actual] = "It's missing";
    return nullptr;
  }
  const std::string_view folder = folderView(actual);
  const std::string_view name = nameView(actual);
  const bool folderLink = at.known ? at.known->folder : placeIsFolder(actual);
  const bool project = !folderLink && ProjectFile::isType(lowerExtension(name)) && usesFiles(actual);

  // A project linked back from inside its own chain is not planned again.
  if (project) {
    const auto on = std::ranges::find(planning_, canonicalPath(actual), &Planning::source);
    if (on != planning_.end()) {
      // Without copies of the ticked projects the original is the one that stays.
      if (on->top == Top::ticked && !options().projectCopies) return keep(actual);
      return keep(on->copy);
    }
  }

  // Already in place: the link reaches a file in the media folder now.
  // The names are compared first: resolving both paths costs system calls, and most
  // files lie elsewhere.
  const std::string madeKey = at.mediaKey ? std::string() : insideKeyOf(media);
  const std::string& mediaKey = at.mediaKey ? *at.mediaKey : madeKey;
  if (!at.asIs && !project && keyStartsWith(actual, mediaKey)) {
    std::string inMedia = canonicalPath(media);
    if (!inMedia.ends_with('/')) inMedia += '/';
    if (canonicalPath(actual).starts_with(inMedia)) return keep(actual);
  }

  // Into the media folder: by kind, or into a folder named after the file's own.
  std::string into = media;
  if (!at.asIs) {
    if (options().byType) {
      into = joinPath(media, typeFolder(folderLink ? folderExtension(actual) : lowerExtension(name)));
    } else if (nameView(folder) != nameView(media)) {
      into = joinPath(media, visibleName(folder));
    }
  }
  if (folderLink) return placeFolderLink(at, into);
  if (at.members->size() >= 2) return placeFamily(at, area);
  return placeOne(at, into, project, area);
}

const std::string* CollectPlanner::placeFolderLink(Placement& at, const std::string& into) {
  // A folder link: its files one level deep; the folder link then names the copy.
  const std::string& actual = at.actual;
  const std::vector<std::string> inside = placeVisibleEntries(actual);
  runsThen[actual] = RunThen{actual, std::nullopt, inside};
  const std::string destination = familyFolder(inside, actual, joinPath(into, visibleName(actual)));
  for (const std::string& entryName : inside) {
    const std::string source = joinPath(actual, entryName);
    if (!readable(source)) {
      left[source] = "You can't open it";
      continue;
    }
    const std::size_t before = copies.size();
    addCopy(source, joinPath(destination, entryName), at.media);
    frames += static_cast<std::int64_t>(copies.size() - before);
  }
  std::vector<std::string> numbered;
  std::ranges::copy_if(inside, std::back_inserter(numbered),
                       [](const std::string& entryName) { return sequenceKey(entryName).has_value(); });
  for (const auto& [key, family] : familiesByKey(numbered)) {
    spots[joinPath(actual, family.front())].push_back(destination);
  }
  return remember(at, destination);
}

const std::string* CollectPlanner::placeFamily(Placement& at, const std::optional<std::string>& area) {
  // A family travels whole, into one folder below the media folder itself.
  const auto [folder, name] = PathParts::of(at.actual);
  const std::vector<std::string>& members = *at.members;
  const std::string first = joinPath(folder, members.front());
  const std::string familyKey = at.media + "\nrun\n" + first;
  if (!placed.contains(familyKey)) {
    std::optional<std::string> destination;
    if (const auto went = spots.find(first); area && went != spots.end()) {
      // The same family, placed already for this Premiere copy.
      const auto spot =
          std::ranges::find_if(went->second, [&](const std::string& place) { return liesUnder(place, *area); });
      if (spot != went->second.end()) destination = *spot;
    }
    if (!destination) destination = familyFolder(members, folder, joinPath(at.media, visibleName(folder)));
    for (const std::string& member : members) {
      const std::string source = joinPath(folder, member);
      if (member != name && !readable(source)) {
        left[source] = "You can't open it";
        continue;
      }
      const std::size_t before = copies.size();
      addCopy(source, joinPath(*destination, member), at.media);
      // The linked file itself is no extra copy.
      if (member != name) frames += static_cast<std::int64_t>(copies.size() - before);
    }
    placed[familyKey] = *destination;
    spots[first].push_back(*destination);
  }
  return remember(at, joinPath(placed[familyKey], name));
}

std::string CollectPlanner::placeSidecars(const std::string& model, const std::string& own,
                                          const std::vector<std::vector<std::string>>& sidecarPaths,
                                          const std::string& media) {
  const auto [folder, name] = PathParts::of(model);
  std::size_t climbs = 0;
  for (const auto& components : sidecarPaths) {
    const auto up = std::ranges::find_if(components, [](const std::string& part) { return part != ".."; });
    climbs = std::max(climbs, static_cast<std::size_t>(up - components.begin()));
  }
  // Room below the own folder for what the model reaches by climbing out of its folder.
  std::vector<std::string> folderParts = pathComponents(folder);
  std::erase(folderParts, "/");
  climbs = std::min(climbs, folderParts.size());
  const std::string into = joinParts(own, std::span(folderParts).last(climbs));
  for (const auto& components : sidecarPaths) {
    const std::string source = followed(folder, components);
    const std::string destination = followed(into, components);
    if (!fileSize(source)) {
      left[source] = "It's missing. " + name + " uses it";
    } else if (!liesUnder(destination, own)) {
      continue;  // it would land outside the model's own folder
    } else if (readable(source)) {
      const std::size_t before = copies.size();
      addCopy(source, destination, media);
      frames += static_cast<std::int64_t>(copies.size() - before);
    } else {
      left[source] = "You can't open it";
    }
  }
  return into;
}

const std::string* CollectPlanner::placeOne(Placement& at, std::string into, bool project,
                                            const std::optional<std::string>& area) {
  const std::string& actual = at.actual;
  const std::vector<std::vector<std::string>> sidecarPaths =
      at.asIs ? std::vector<std::vector<std::string>>{} : sidecarsOf(actual);
  bool shares = true;
  if (!at.asIs && (project || !sidecarPaths.empty())) {
    // A folder of its own, so that what it brings along cannot meet anything else.
    const std::string name = PathParts::of(actual).name;
    into = freePlace(joinPath(into, NameParts::of(name).base));
    taken[nameKey(into)] = actual;
    shares = false;
  }
  if (!sidecarPaths.empty()) into = placeSidecars(actual, into, sidecarPaths, at.media);

  const FreeName free = freeNameFor(at, std::move(into), shares, area);
  if (free.answer || free.to.empty()) return free.answer;
  const std::string* kept = remember(at, free.to, &free.nameKey);
  if (project) {
    placeProject(actual, free.to, at.media);
  } else {
    std::string made;
    const std::string& toKey = free.key.empty() ? (made = nameKey(free.to)) : free.key;
    addCopyNamed(actual, free.to, at.media, free.nameKey, toKey,
                 Placing{.index = at.index, .source = at.known, .free = free.free});
  }
  return kept;
}

CollectPlanner::FreeName CollectPlanner::freeNameFor(Placement& at, std::string into, bool shares,
                                                     const std::optional<std::string>& area) {
  const std::string& actual = at.actual;
  const std::string_view folder = folderView(actual);
  const std::string name(nameView(actual));
  // Each candidate's name key and key are made once and serve every question about it.
  FreeName out{.to = joinPath(into, name), .nameKey = nameKey(name)};
  std::string toName = name;
  for (std::uint64_t number = 2;; ++number) {
    const auto held = at.index->find(out.nameKey);
    const Entry* standsFor = held == at.index->end() ? nullptr : &held->second;
    if (standsFor && shares) {
      const bool same = standsFor->from == actual || looksSame(standsFor->from, actual);
      if (same && !clashesNamed(out.nameKey, at.media, at.index, area)) {
        if (standsFor->from != actual) alike.emplace_back(standsFor->from, actual);
        return FreeName{.answer = remember(at, standsFor->to)};
      }
      if (at.asIs) {
        left[actual] = "Another file has the same name, and the app looks for it by name";
        return FreeName{};
      }
    } else if (!standsFor && at.asIs) {
      return out;
    } else {
      out.key = nameKey(out.to);
      const auto fixedFolder = fixed.find(out.nameKey);
      const bool refused = taken.contains(out.key) || itemAt(out.to) ||
                           (sharedWanted_ ? *sharedWanted_ : wanted).contains(out.nameKey) ||
                           (fixedFolder != fixed.end() && fixedFolder->second != folder) ||
                           clashesNamed(out.nameKey, at.media, at.index, area);
      if (!refused) {
        out.free = true;
        // A file whose number makes it look like a frame of another family in that
        // folder goes into a folder of its own, so the two are not taken for one.
        // Only a family planned into some folder can refuse it (runs is empty without one).
        if (const auto key = runs.empty() ? std::nullopt : sequenceKey(name)) {
          const auto elsewhere = [&](const std::string& candidate) {
            const auto run = runs.find(nameKey(candidate) + "/" + *key);
            return run != runs.end() && run->second != folder;
          };
          // A folder that is only planned is not on the disk yet: it is refused by
          // what goes there, not only by what exists.
          if (elsewhere(into)) {
            into = freePlace(into, elsewhere);
            out.to = joinPath(into, toName);
            out.key = nameKey(out.to);
            out.free = false;
          }
        }
        return out;
      }
    }
    std::string next = NameParts::of(name).base + " " + std::to_string(number);
    if (const std::string written = NameParts::of(name).extension; !written.empty()) next += "." + written;
    out.to = joinPath(into, next);
    out.nameKey = nameKey(next);
    toName = std::move(next);
    out.key.clear();
  }
}

std::string CollectPlanner::placeProject(const std::string& actual, const std::string& to, const std::string& media) {
  if (planning_.size() > kNestingLimit || nestedPlans_ >= kNestedPlansLimit) {
    left[actual] = "It's linked through too many projects, so the files it uses aren't in the copy";
    addCopy(actual, to, media);
    return to;
  }
  std::vector<Scan::Found> found;
  try {
    const std::vector<Link> links = ProjectFile::links(actual);
    // Its links as a check of its own folder would find them: no names index, no moves.
    found = Scan(canonicalPath(placeFolderOf(actual)), Moves()).resolveAll(links, actual);
  } catch (const std::exception&) {
    left[actual] = "It couldn't be read, so the files it uses aren't in the copy";
    addCopy(actual, to, media);
    return to;
  }
  ++nestedPlans_;
  registerName(actual, to, media);
  const std::string extension = lowerExtension(placeNameOf(actual));
  const std::string copyFolder = placeFolderOf(to);
  std::string nestedMedia = copyFolder;
  if (extension == "prproj") {
    nestedMedia = joinPath(copyFolder, "(Footage)");
  } else if (extension == "aep") {
    nestedMedia = media;  // After Effects shares its parent's media folder
  } else if (extension == "c4d") {
    nestedMedia = placeNameOf(media) == "tex" ? media : joinPath(copyFolder, "tex");
  }
  addProject(actual, to, nestedMedia, found, found, Top::nested);
  return to;
}

}  // namespace vantrel
