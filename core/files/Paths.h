#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/Dates.h"
#include "core/platform/Text.h"

namespace vantrel {

// Small path and file helpers that every core subsystem calls. None keeps state or
// throws; each answers from the disk as it is at the moment of the call. Thread-safe.

// Whether a path lies in a folder. Both are absolute and without a trailing "/"; neither
// touches the disk. The variants differ in two ways, each said by the name:
//   - inside: strictly below (`folder` itself is not inside itself); at or inside: the
//     folder itself counts too;
//   - how spellings compare: canonically equivalent spellings (NFC/NFD) are one, except
//     in `isInsideBytewise`, which compares bytes and suits two paths that are both
//     canonical paths already (one spelling each).
// None ignores case; Moves has its own case-ignoring test for folders moved on disks that
// ignore case.

// `path` begins with `folder` and a "/", canonically equivalent spellings being one; quick
// for plain ASCII. "/" holds nothing here (its paths would have to begin with "//").
bool isInside(const std::string& path, const std::string& folder);

// `path` is `folder` or lies inside it, canonically equivalent spellings being one.
bool isAtOrInside(const std::string& path, const std::string& folder);

// `path` lies strictly below `folder`, bytes compared; "/" holds every other absolute path.
bool isInsideBytewise(const std::string& path, const std::string& folder);

// A set of paths in which canonically equivalent spellings are one path.
using PathSet = std::set<std::string, text::Before>;

// The key under which free names compare: the NFC form of the whole path, lowercased.
std::string nameKey(const std::string& path);

// `wanted` itself or the first numbered variant of it ("Ad.aep", "Ad 2.aep", "Ad 3.aep";
// a folder "Footage", "Footage 2") whose name key is not taken, at whose path nothing
// exists (not even a broken link), and which `rejects` (when given) does not refuse.
// `Disk::skip`: nothing can be there yet (below a folder the caller has still to make),
// so the disk is not asked.
enum class Disk { ask, skip };
std::string freeName(const std::string& wanted, const std::function<bool(const std::string& key)>& taken,
                     const std::function<bool(const std::string& candidate)>& rejects = {}, Disk disk = Disk::ask);

// The same with the taken keys in a container: a set, a map (its keys) or a list.
template <std::ranges::input_range Keys>
std::string freeName(const std::string& wanted, const Keys& taken,
                     const std::function<bool(const std::string& candidate)>& rejects = {}, Disk disk = Disk::ask) {
  return freeName(
      wanted,
      [&taken](const std::string& key) {
        if constexpr (requires { taken.contains(key); }) {
          return static_cast<bool>(taken.contains(key));
        } else {
          return std::ranges::find(taken, key) != std::ranges::end(taken);
        }
      },
      rejects, disk);
}

// The size of the regular file at readablePath(path), following links; nothing for a
// folder, a missing path, a FIFO, a device or anything else.
std::optional<std::int64_t> fileSize(const std::string& path);

// Whether the link's target exists at `path`: an item of the link's kind (folder or
// not); or, when the last component holds "<UDIM>" (any case), a name in its folder with
// four number characters in place of the token (a tile such as T_1001.png).
bool targetExists(const std::string& path, const Link& link);

// Where the UDIM token "<UDIM>" (any case) begins in `name`; npos when it is not there.
std::size_t udimToken(std::string_view name);
// Exactly four characters, each a number character: a UDIM tile such as "1001".
bool isTileNumber(std::string_view digits);
// The tile that the folder entry `entry` carries for a UDIM name whose texts before and
// after its token are `head` and `tail` (both NFC): what lies between them in the entry's
// NFC form, when that is a tile number.
std::optional<std::string> tileOf(std::string_view entry, std::string_view head, std::string_view tail);

// One lowercased key shared by a project, its relinked and collected copies and the
// same project put away: a "_relinked" or "_Archive" folder counts as its parent, and
// trailing "_relinked", "_collected", "_relinked 2" … leave the base name.
std::string originalKey(const std::string& path);

// `base` (a file name without its extension) without every trailing "_collected" and
// "_relinked", each perhaps followed by a space and ASCII digits: the suffixes that
// Collect and Relink give their copies ("Edit_relinked_collected 2" → "Edit").
std::string withoutCopySuffixes(std::string base);

// The projects among `paths` (those without "_relinked" in their name) that have a
// relinked copy among `paths` not older than themselves.
PathSet relinkedOriginals(const std::vector<std::string>& paths);

// The item's modification date (the item itself, not a link's target); nothing when it
// cannot be read.
std::optional<Date> modificationDate(const std::string& path);

// Where a linked file lies relative to a project: climb `up` folders from the project's
// folder, then follow `parts` (the file name last); `tail` is the number of parts.
struct RelativeLocation {
  int up = 0;
  std::vector<std::string> parts;
  int tail = 0;

  // As a relative path: ".." `up` times, then the parts, joined with "/" (../../Art/a.png,
  // or Art/a.png when `up` is 0).
  std::string joined() const;
};

// The relative location of `file` as seen from the project at `project`, or nothing when
// the two share only "/", or when either lies on a drive (Drives::split) that the other
// is not on. Lexical apart from the mount table that tells /media drives apart.
std::optional<RelativeLocation> relativePath(const std::string& project, const std::string& file);

// Removes "." and resolves ".." lexically, as a standardized file URL does.
std::string standardizedPath(const std::string& path);

// `relative` followed from `base`: "." stays, ".." goes up, anything else goes down.
std::string joinedPath(const std::string& base, const std::string& relative);

}  // namespace vantrel
