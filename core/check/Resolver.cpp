/*
 * Decides where the file of a link is and how it stands, trying places from certain to vague and
 * returning at the first hit. Paths are spoken of as they will be after the plan's moves; now()
 * turns each into its present place before the memo is asked about the disk, and the path handed
 * back is the planned one. The answer rests on candidates(), sameNamed() and variants(), which
 * list places, and on present(), which tests them. When nothing is found, the last part of
 * resolve() picks the reason. renamedDrivePath() works apart from this, on the mount table and the
 * disk directly.
 */
#include "core/check/Resolver.h"

#include <algorithm>
#include <cerrno>

#include "core/check/ResolverParts.h"
#include "core/files/Cloud.h"
#include "core/files/Paths.h"
#include "core/platform/Drives.h"
#include "core/platform/Folders.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "Media 2" and "Media-2" → "Media": one trailing digit after a space or hyphen.
std::string withoutNumber(const std::string& name) {
  // Exactly one digit is dropped: "Media 12" stays whole, because the character before its last
  // digit is neither a space nor a hyphen.
  const std::size_t n = name.size();
  if (n >= 2 && isDigit(name[n - 1]) && (name[n - 2] == ' ' || name[n - 2] == '-')) return name.substr(0, n - 2);
  return name;
}

// "share-1" → "share": how a network share mounted twice is numbered.
std::string withoutHyphenNumber(const std::string& name) {
  const std::size_t n = name.size();
  if (n >= 2 && isDigit(name[n - 1]) && name[n - 2] == '-') return name.substr(0, n - 2);
  return name;
}

// "Archive 12" → "archive": a trailing run of digits after a space or hyphen, lowercased.
std::string driveKey(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && isDigit(name[end - 1])) --end;
  // Digits without a separator belong to the name, so "Archive12" is kept. A name of digits alone
  // leaves `end` at 0, and the test for 1 keeps the index from running below the start.
  const bool number = end < name.size() && end >= 1 && (name[end - 1] == ' ' || name[end - 1] == '-');
  return text::lower(text::nfc(number ? name.substr(0, end - 1) : name));
}

std::size_t componentCount(const std::string& path) { return pathComponents(path).size(); }

}  // namespace

Resolver::Project::Project(std::string path_) : path(std::move(path_)) {
  auto [folder_, name] = PathParts::of(path);
  folder = std::move(folder_);
  parent = PathParts::of(folder).folder;
  kind = ProjectFile::kindOf(lowerExtension(name));
}

const std::string* Resolver::now(const std::string& path, std::string& scratch) const {
  const Moves& moves = plan_;
  // A plan without pairs can still be `alone`, and then before() must decide. The result points at
  // `path` or `scratch`, so both must outlive its use.
  if (moves.pairs.empty() && !moves.alone) return &path;
  auto place = moves.before(path);
  if (!place) return nullptr;
  scratch = std::move(*place);
  return &scratch;
}

// `memo_` refers to what `owned_` holds, so `owned_` must stay declared before it in the class.
Resolver::Resolver(const std::string& root, Names& names, const Moves& plan, std::shared_ptr<ScanMemo> memo,
                   const Cancel& cancel)
    : root_(root),
      names_(names),
      plan_(plan),
      cancel_(cancel),
      owned_(memo ? std::move(memo) : std::make_shared<ScanMemo>()),
      memo_(*owned_) {}

bool Resolver::present(const std::string& path, const Link& link) {
  std::string scratch;
  const std::string* place = now(path, scratch);
  if (place == nullptr || !memo_.exists(*place)) return false;
  // A folder link needs a folder with something in it: one that is empty or holds only dot files
  // does not count as found.
  return !link.isFolder || memo_.hasEntries(*place);
}

// Gives the tile digits of the first listed file that fits. For "skin.<UDIM>.png" the
// six-character token is cut out, leaving "skin." and ".png" to match around the digits. Nothing
// comes back when the name has no token or the folder cannot be listed.
std::optional<std::string> Resolver::tile(const std::string& candidate) {
  const auto [folder, name] = PathParts::of(candidate);
  const std::size_t token = udimToken(name);
  if (token == std::string::npos) return std::nullopt;
  std::string scratch;
  const std::string* place = now(folder, scratch);
  if (place == nullptr) return std::nullopt;
  const auto& names = memo_.listing(*place);
  if (!names) return std::nullopt;
  const std::string head = text::nfc(name.substr(0, token));
  const std::string tail = text::nfc(name.substr(token + 6));
  for (const auto& entry : *names) {
    if (auto digits = tileOf(entry, head, tail)) return digits;
  }
  return std::nullopt;
}

std::vector<std::string> Resolver::sameNamed(const Link& link, const Project& project) {
  const std::string name = link.name();
  auto found = sameNamed(name, project.folder);
  // The wider folder is asked only when the project's own has no match, so a close file is not
  // made ambiguous by one further off.
  if (found.empty()) found = sameNamed(name, project.parent);
  return found;
}

// Searches the disk as it is now, then carries each hit forward through the plan and keeps those
// that end up inside `folder`. A file the plan moves out is dropped by that last test.
std::vector<std::string> Resolver::sameNamed(const std::string& name, const std::string& folder) {
  const Moves& moves = plan_;
  const auto keepInside = [&](std::vector<std::string>&& paths, std::vector<std::string>& into) {
    for (auto& path : paths) {
      std::string carried = moves.pairs.empty() ? std::move(path) : moves.carried(path);
      if (isInside(carried, folder)) into.push_back(std::move(carried));
    }
  };
  std::vector<std::string> out;
  std::string scratch;
  if (const std::string* place = now(folder, scratch)) keepInside(names_.find(name, *place, cancel_), out);
  if (moves.pairs.empty()) return out;
  // Folders that the plan moves into this one bring their own files.
  for (const auto& pair : moves.pairs) {
    if (isInside(pair.to, folder)) keepInside(names_.find(name, pair.from, cancel_), out);
  }
  // A moved folder may already lie below the searched one, and its files are then found twice.
  // resolve() acts on a count of exactly one, so duplicates must go.
  if (out.size() < 2) return out;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<ScanRecords::Variant> Resolver::variants(const std::string& path) {
  // Only a path on a drive can have variants; most links never read the mount table.
  if (!Drives::split(path, {})) return {};
  return variants(path, memo_.mounts());
}

// Offers the same path on other mounted drives that may be the link's drive under another name.
// For "/Volumes/Media 2/a.mov" with a drive "Media" mounted, the base name matches and
// "/Volumes/Media/a.mov" comes back unflagged. A flagged variant has the link's full drive name
// while the drive's own place is not mounted; resolve() reports it as synced, the others only as
// possible.
std::vector<ScanRecords::Variant> Resolver::variants(const std::string& path, const std::vector<Mount>& mounts) {
  const auto drive = Drives::split(path, mounts);
  if (!drive || drive->rest.empty() || drive->rest == "/") return {};
  const std::string& name = drive->name;
  const std::string base = withoutNumber(name);
  // A drive's own place counts as mounted when something is mounted there.
  const bool ownMounted =
      std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.point == drive->root; });

  std::vector<ScanRecords::Variant> out;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    const Mount& mount = mounts[i];
    // Of mounts over one point, the last one listed is the one seen there.
    const bool hidden = std::any_of(mounts.begin() + static_cast<std::ptrdiff_t>(i) + 1, mounts.end(),
                                    [&](const Mount& later) { return later.point == mount.point; });
    if (hidden || mount.point == drive->root) continue;
    const auto at = Drives::split(mount.point, mounts);
    if (!at || !at->rest.empty()) continue;  // only whole drives at their root
    const std::string volume = mount.name.empty() ? at->name : mount.name;
    // Network shares are compared with the number off both sides, so "share-1" and "share-2"
    // match. For a local drive the number comes off the link's side only.
    const bool same = text::same(volume, name) ||
                      (!mount.isLocal && text::same(withoutHyphenNumber(at->name), withoutHyphenNumber(name)));
    if (!same && !text::same(volume, base)) continue;
    out.push_back({mount.point + drive->rest, same && !ownMounted});
  }
  if (std::count_if(out.begin(), out.end(), [](const ScanRecords::Variant& v) { return v.flagged; }) >= 2) {
    for (auto& variant : out) variant.flagged = false;  // which one is meant is not clear
  }
  return out;
}

// The order of the steps is the order of trust, so moving one changes which file wins. An answer
// without a path means that no usable file was found.
ScanRecords::Resolved Resolver::resolve(const Link& stored, const Project& project) {
  // Only a UDIM link changes its path; the others are resolved as they are.
  std::optional<Link> tiled;
  if (const std::size_t token = udimToken(stored.path); token != std::string::npos) {
    // The first candidate with a tile on disk supplies the number; 1001, the first UDIM tile,
    // stands in when there is none. The candidates are then built again from the numbered path.
    std::string chosen = "1001";
    for (const auto& candidate : candidates(stored, project)) {
      if (auto found = tile(candidate)) {
        chosen = std::move(*found);
        break;
      }
    }
    tiled = stored;
    tiled->path.replace(token, 6, chosen);
  }
  const Link& link = tiled ? *tiled : stored;

  // Where the project says.
  const auto tried = candidates(link, project);
  for (const auto& candidate : tried) {
    if (!present(candidate, link)) continue;
    std::string scratch;
    // present() has just succeeded, so now() cannot give null here.
    const std::string& place = *now(candidate, scratch);
    // An unreadable file ends the search, even if a later candidate could be read.
    if (!memo_.readable(place)) return {Standing::locked};
    // The real path decides, so a symbolic link within the root that leads out of it counts as
    // elsewhere.
    return {isInsideBytewise(memo_.real(place), root_) ? Standing::inside : Standing::elsewhere, candidate};
  }

  // Premiere keeps a relative location: one same-named file near the project that is
  // the one the relative location leads to is the file.
  std::vector<std::string> nearNamed;
  if (project.kind == ProjectFile::Kind::premiere) {
    nearNamed = sameNamed(link, project);
    const auto nearby = nearNamed.size() == 1 ? link.nearby(project.path) : std::nullopt;
    if (nearNamed.size() == 1 && link.up && *link.up <= 2 && nearby && present(*nearby, link)) {
      std::string namedScratch;
      std::string nearbyScratch;
      const std::string* namedNow = now(nearNamed.front(), namedScratch);
      const std::string* nearbyNow = now(*nearby, nearbyScratch);
      // Comparing real paths proves that both are one file, even when they are spelled
      // differently. If any condition fails, the same-named files are kept for the weaker step
      // below.
      if (namedNow && nearbyNow && memo_.real(*namedNow) == memo_.real(*nearbyNow)) {
        return {isInsideBytewise(memo_.real(*nearbyNow), root_) ? Standing::inside : Standing::elsewhere, *nearby};
      }
    }
  }

  const auto drives = variants(link.path);
  // Flagged variants and synced cloud copies come before every `possible` answer, so a file that
  // merely shares the name cannot win over them.
  for (const auto& variant : drives) {
    if (variant.flagged && present(variant.path, link)) return {Standing::synced, variant.path};
  }
  for (const auto& copy : Cloud::syncedPaths(link.path)) {
    if (present(copy, link)) return {Standing::synced, copy};
  }

  for (const auto& path : nearNamed) {
    if (present(path, link)) return {Standing::possible, path};
  }
  for (const auto& variant : drives) {
    if (present(variant.path, link)) return {Standing::possible, variant.path};
  }
  for (const auto& copy : Cloud::possiblePaths(link.path, Folders::home())) {
    if (present(copy, link)) return {Standing::possible, copy};
  }

  // Places that may hold it but may not be examined; asked as written, not through the plan.
  for (const auto& candidate : tried) {
    const auto& item = memo_.status(candidate);
    if (!item.found && (item.error == EACCES || item.error == EPERM)) return {Standing::locked};
  }

  if (link.fromPC()) return {Standing::missing};

  const auto parts = pathComponents(link.path);
  const auto spot = Cloud::spot(link.path);
  const auto connected = [&](const Cloud::Spot& where) {
    return Cloud::topFolderExists(where, link.path) ? Standing::missing : Standing::driveOff;
  };
  // Guards the use of `parts[1]` and `parts[2]` below.
  if (parts.size() < 3) return {spot ? connected(*spot) : Standing::missing};
  if (!spot || spot->service != "Google Drive") {
    if (const auto drive = Drives::split(link.path, memo_.mounts())) {
      const bool flagged =
          std::any_of(drives.begin(), drives.end(), [](const ScanRecords::Variant& v) { return v.flagged; });
      // A flagged variant shows that the drive is connected under another place; the file was not
      // found there, so it is missing rather than on a drive that is off.
      if (!memo_.exists(drive->root) && !flagged) return {Standing::driveOff};
    }
  }
  if (spot) return {connected(*spot)};
  // Homes: /Users on the Mac that wrote the link, /home on this machine; this user's own
  // home under either name is no other user's.
  if ((parts[1] == "Users" || parts[1] == "home") && parts[2] != "Shared" &&
      !Cloud::isOwn(link.path, Folders::home())) {
    return {Standing::oneMac};
  }
  return {Standing::missing};
}

// Lists where the project's program would look, first choice first, without touching the disk.
// Premiere gets the stored path alone, because resolve() tests its relative location under
// stricter conditions. After Effects and unknown kinds share the last branch.
std::vector<std::string> Resolver::candidates(const Link& link, const Project& project) {
  const std::string& folder = project.folder;
  using Kind = ProjectFile::Kind;
  const std::optional<Kind> kind = project.kind;
  const auto nearby = kind == Kind::premiere ? std::nullopt : link.nearby(project.path);
  const std::string name = kind == Kind::premiere || kind == Kind::afterEffects ? std::string() : link.name();
  const auto named = [&](std::initializer_list<std::string> parts) { return joinParts(folder, parts); };
  const bool hasName = !name.empty() && name != "/";

  std::vector<std::string> out;
  if (kind == Kind::photoshop || kind == Kind::photoshopLarge) {
    if (nearby) out.push_back(*nearby);
    out.push_back(link.path);
    if (hasName) out.push_back(named({name}));
  } else if (kind == Kind::illustrator) {
    out.push_back(link.path);
    if (nearby) out.push_back(*nearby);
    const auto parts = link.components();
    // Leading parts are dropped one at a time: for parts A, B and C the folder is tried with B/C,
    // then with C.
    for (std::size_t first = 1; first < parts.size(); ++first) {
      out.push_back(joinParts(folder, std::span(parts).subspan(first)));
    }
  } else if (kind == Kind::cinema4D) {
    // A path from a PC may lack the leading slash and still be complete, so it is not joined to
    // the folder.
    out.push_back(link.path.starts_with('/') || link.fromPC() ? link.path : joinedPath(folder, link.path));
    if (hasName) {
      out.push_back(named({name}));
      out.push_back(named({"tex", name}));
    }
  } else if (kind == Kind::premiere) {
    out.push_back(link.path);
  } else {
    if (nearby) out.push_back(*nearby);
    out.push_back(link.path);
  }
  return out;
}

// The memo lives for this call only, so the answer is read afresh.
bool hasEntries(const std::string& folder) { return ScanMemo().hasEntries(folder); }

// For "/Volumes/Media/Job/a.mov" and the folder "/Volumes/Media 2/Job", the rest "/Job/a.mov" is
// put on the second root. The result must lie inside the folder and exist, and both drive names
// must reduce to "media".
std::optional<std::string> renamedDrivePath(const std::string& path, const std::string& folder) {
  const auto mounts = Mounts::table();
  const auto from = Drives::split(path, mounts);
  const auto into = Drives::split(folder, mounts);
  // The folder lies below its drive's root and less deep in it than the path; the two
  // are on drives at different places.
  if (!from || !into || into->rest.empty() || into->root == from->root) return std::nullopt;
  if (componentCount(into->rest) >= componentCount(from->rest)) return std::nullopt;

  const std::string candidate = into->root + from->rest;
  const std::string key = nameKey(candidate);
  const std::string folderKey = nameKey(folder);
  // The added slash keeps a folder "Job" from matching "Job2".
  if (key != folderKey && !key.starts_with(folderKey + "/")) return std::nullopt;
  if (!Lookup::exists(candidate)) return std::nullopt;

  std::string volume = into->name;
  for (const auto& mount : mounts) {
    if (mount.point == into->root && !mount.name.empty()) volume = mount.name;
  }
  // Either the name in the mount path or the volume's own name may match, since the two can
  // differ.
  for (const auto& name : {into->name, volume}) {
    if (driveKey(name) == driveKey(from->name)) return candidate;
  }
  return std::nullopt;
}

}  // namespace vantrel
