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

const std::string* CollectPlanner::placeKept(const std::string& actual, const Scan::Found& link,
                                             const std::string& media, Copied copied,
                                             const std::optional<std::string>& area) {
  const bool asIs = copied == Copied::asIs;
  // The facts prepared for a link of the check, when `actual` is its very path.
  const Prepared* prepared = preparedOf(link);
  SourceFacts* const known = prepared && link.actual && &actual == &link.actual.str() ? prepared->source : nullptr;
  // Nothing is ever taken out of the index, so this stays valid while the link is placed.
  std::unordered_map<std::string, Entry>* index = nullptr;
  const std::string* mediaKey = nullptr;  // insideKeyOf(media), made when needed
  std::string madeKey;
  Went* memo = nullptr;
  if (known) {
    const std::size_t number = mediaNumber(media);
    index = mediaIndexes_[number];
    mediaKey = &mediaKeys_[number];
    memo = wentTo(*known, number);
    if (!memo && known->first.media == kNoMedia) {
      memo = &known->first;
      memo->media = number;
    } else if (!memo) {
      memo = &known->went.emplace_front(Went{.media = number});
    }
  } else {
    index = &indexed(media);
  }

  std::vector<std::string> made;
  const std::vector<std::string>& members = asIs ? made : familyOf(actual, link, made);
  // Remembers where the file went in this media folder, as `kept`.
  // `name`: the name key of its name, when made already.
  const auto note = [&](const std::string& slot, const std::string* kept, const std::string* name = nullptr) {
    if (memo) {
      *memo = Went{.media = memo->media,
                   .to = &slot,
                   .kept = kept,
                   .name = name ? *name : nameKey(std::string(nameView(*kept))),
                   .rewrites = placedRewrites_};
    }
  };
  // A file that several links or projects use is copied once per media folder.
  if (members.size() <= 1) {
    if (memo && memo->to) {
      // The entry changes only where a placing is overwritten, which is rare.
      if (memo->rewrites != placedRewrites_) {
        memo->rewrites = placedRewrites_;
        if (*memo->to != *memo->kept) note(*memo->to, keep(*memo->to));
      }
      if (!clashesNamed(memo->name, media, index, area, &memo->looked)) return memo->kept;
    } else {
      placeKey_.assign(media).append("\n").append(actual);
      if (const auto was = placed.find(placeKey_); was != placed.end()) {
        const std::string* kept = keep(was->second);
        note(was->second, kept);
        if (!clashesIn(*kept, media, index, area)) return kept;
      }
    }
  }
  // Sets where the file went, remembered for the next link to it; returns it kept.
  const auto remember = [&](const std::string& to, const std::string* name = nullptr) {
    std::string placeKey;
    placeKey.reserve(media.size() + 1 + actual.size());
    placeKey.append(media).append("\n").append(actual);
    std::string& slot = placed[std::move(placeKey)];
    if (!slot.empty() && slot != to) ++placedRewrites_;
    slot = to;
    const std::string* kept = keep(to);
    note(slot, kept, name);
    return kept;
  };

  const auto [folder, name] = PathParts::of(actual);
  const std::string extension = lowerExtension(name);
  if (!(known ? known->exists : Lookup::exists(actual))) {
    left[actual] = "It's missing";
    return nullptr;
  }
  const bool folderLink = known ? known->folder : placeIsFolder(actual);
  const bool project = !folderLink && ProjectFile::isType(extension) && usesFiles(actual);

  // A project linked back from inside its own chain is not planned again.
  if (project) {
    const std::string real = canonicalPath(actual);
    const auto on = std::ranges::find(planning_, real, &Planning::source);
    if (on != planning_.end()) {
      // Without copies of the ticked projects the original is the one that stays.
      if (on->top == Top::ticked && !options().projectCopies) return keep(actual);
      return keep(on->copy);
    }
  }

  // Already in place: the link reaches a file in the media folder now.
  // The names are compared first: resolving both paths costs system calls, and most
  // files lie elsewhere.
  if (!mediaKey) {
    madeKey = insideKeyOf(media);
    mediaKey = &madeKey;
  }
  if (!asIs && !project && keyStartsWith(actual, *mediaKey)) {
    std::string inMedia = canonicalPath(media);
    if (!inMedia.ends_with('/')) inMedia += '/';
    if (canonicalPath(actual).starts_with(inMedia)) return keep(actual);
  }

  std::string into = media;
  if (!asIs) {
    if (options().byType) {
      into = joinPath(media, typeFolder(folderLink ? folderExtension(actual) : extension));
    } else if (nameView(folder) != nameView(media)) {
      into = joinPath(media, visibleName(folder));
    }
  }

  if (folderLink) {
    // A folder link: its files one level deep; the folder link then names the copy.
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
      addCopy(source, joinPath(destination, entryName), media);
      frames += static_cast<std::int64_t>(copies.size() - before);
    }
    std::vector<std::string> numbered;
    std::ranges::copy_if(inside, std::back_inserter(numbered),
                         [](const std::string& entryName) { return sequenceKey(entryName).has_value(); });
    for (const auto& [key, family] : familiesByKey(numbered)) {
      spots[joinPath(actual, family.front())].push_back(destination);
    }
    return remember(destination);
  }

  if (members.size() >= 2) {
    // A family travels whole, into one folder below the media folder itself.
    const std::string first = joinPath(folder, members.front());
    const std::string familyKey = media + "\nrun\n" + first;
    if (!placed.contains(familyKey)) {
      std::optional<std::string> destination;
      if (const auto went = spots.find(first); area && went != spots.end()) {
        // The same family, placed already for this Premiere copy.
        const auto spot =
            std::ranges::find_if(went->second, [&](const std::string& at) { return liesUnder(at, *area); });
        if (spot != went->second.end()) destination = *spot;
      }
      if (!destination) destination = familyFolder(members, folder, joinPath(media, visibleName(folder)));
      for (const std::string& member : members) {
        const std::string source = joinPath(folder, member);
        if (member != name && !readable(source)) {
          left[source] = "You can't open it";
          continue;
        }
        const std::size_t before = copies.size();
        addCopy(source, joinPath(*destination, member), media);
        // The linked file itself is no extra copy.
        if (member != name) frames += static_cast<std::int64_t>(copies.size() - before);
      }
      placed[familyKey] = *destination;
      spots[first].push_back(*destination);
    }
    return remember(joinPath(placed[familyKey], name));
  }

  // One file.
  const std::vector<std::vector<std::string>> sidecarPaths =
      asIs ? std::vector<std::vector<std::string>>{} : sidecarsOf(actual);
  bool shares = true;
  const std::string base = NameParts::of(name).base;
  if (!asIs && (project || !sidecarPaths.empty())) {
    // A folder of its own, so that what it brings along cannot meet anything else.
    into = freeName(joinPath(into, base), taken, {}, diskBelow(into));
    taken[nameKey(into)] = actual;
    shares = false;
  }

  if (!sidecarPaths.empty()) {
    std::size_t climbs = 0;
    for (const auto& components : sidecarPaths) {
      const auto up = std::ranges::find_if(components, [](const std::string& part) { return part != ".."; });
      climbs = std::max(climbs, static_cast<std::size_t>(up - components.begin()));
    }
    // Room below the own folder for what the model reaches by climbing out of its folder.
    const std::string own = into;
    std::vector<std::string> folderParts = pathComponents(folder);
    std::erase(folderParts, "/");
    climbs = std::min(climbs, folderParts.size());
    into = joinParts(into, std::span(folderParts).last(climbs));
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
  }

  // Each candidate's name key and key are made once and serve every question about it.
  std::string to = joinPath(into, name);
  std::string toName = name;
  std::string toNameKey = nameKey(name);
  std::string toKey;  // nameKey(to), once asked for
  bool free = false;  // nothing is taken or lies at `to`, as was just asked
  for (std::uint64_t number = 2;; ++number) {
    const auto held = index->find(toNameKey);
    const Entry* standsFor = held == index->end() ? nullptr : &held->second;
    if (standsFor && shares) {
      const bool same = standsFor->from == actual || looksSame(standsFor->from, actual);
      if (same && !clashesNamed(toNameKey, media, index, area)) {
        if (standsFor->from != actual) alike.emplace_back(standsFor->from, actual);
        return remember(standsFor->to);
      }
      if (asIs) {
        left[actual] = "Another file has the same name, and the app looks for it by name";
        return nullptr;
      }
    } else if (!standsFor && asIs) {
      break;
    } else {
      toKey = nameKey(to);
      const auto fixedFolder = fixed.find(toNameKey);
      const bool refused = taken.contains(toKey) || itemAt(to) || wanted.contains(toNameKey) ||
                           (fixedFolder != fixed.end() && fixedFolder->second != folder) ||
                           clashesNamed(toNameKey, media, index, area);
      if (!refused) {
        free = true;
        // A file whose number makes it look like a frame of another family in that
        // folder goes into a folder of its own, so the two are not taken for one.
        if (const auto key = sequenceKey(name)) {
          const auto elsewhere = [&](const std::string& candidate) {
            const auto run = runs.find(nameKey(candidate) + "/" + *key);
            return run != runs.end() && run->second != folder;
          };
          // A folder that is only planned is not on the disk yet: it is refused by
          // what goes there, not only by what exists.
          if (elsewhere(into)) {
            into = freeName(into, taken, elsewhere, diskBelow(placeFolderOf(into)));
            to = joinPath(into, toName);
            toKey = nameKey(to);
            free = false;
          }
        }
        break;
      }
    }
    std::string next = base + " " + std::to_string(number);
    if (const std::string written = NameParts::of(name).extension; !written.empty()) next += "." + written;
    to = joinPath(into, next);
    toNameKey = nameKey(next);
    toName = std::move(next);
    toKey.clear();
  }
  const std::string* kept = remember(to, &toNameKey);
  if (project) {
    placeProject(actual, to, media);
  } else {
    if (toKey.empty()) toKey = nameKey(to);
    addCopyNamed(actual, to, media, toNameKey, toKey, Placing{.index = index, .source = known, .free = free});
  }
  return kept;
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
