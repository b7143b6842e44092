#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/ByteSource.h"
#include "core/platform/Bytes.h"

namespace vantrel {

// The only way into project files. It owns the file input and output: the look for a
// downloaded copy of an online-only project, the protection against a project saved while
// it is read, and the careful write of a relinked copy. The format modules behind it
// only turn bytes into links and bytes into bytes. No state; any task may call it.
namespace ProjectFile {

// The kinds of project the format table reads, one per extension.
enum class Kind { afterEffects, premiere, photoshop, photoshopLarge, illustrator, cinema4D };
// The kind a lowercase extension (lowerExtension) names; nothing for any other file.
std::optional<Kind> kindOf(std::string_view extension);

// What the operations need to know of each kind.
struct KindFacts {
  std::string_view extension;
  // Copies are written with their links rewritten (After Effects, Premiere); the other
  // kinds are copied byte for byte and keep their links.
  bool rewritesCopies;
  // Every project of the kind links files (After Effects, Premiere, Cinema 4D); images
  // and artwork documents may link none.
  bool alwaysLinks;
};
const KindFacts& factsOf(Kind kind);
// The facts of the kind a lowercase extension names; nothing for any other file.
std::optional<KindFacts> factsOf(std::string_view extension);

// Whether `path` is something a collect of the checked folder `root` made (collectedPlace):
// anything below a collected-copy folder, and a project copy directly in one, which a
// collect writes there for the kinds whose copies it rewrites (the other kinds get a folder
// of their own). Purely lexical; thread-safe.
bool isCollectedCopy(const std::string& path, const std::string& root);

// Extensions of the readable kinds, lowercase, in this order.
const std::vector<std::string>& types();
// Whether a lowercase extension (lowerExtension) is one of types().
bool isType(std::string_view extension);

// The links of the project at `path`, read from readablePath(path). Throws
// ReadError::onlineOnly for a placeholder without a downloaded copy, ReadError for the
// format's own failures, a changed-while-read project and an unknown kind, and FileError
// when the file cannot be read (anything but a regular file is refused at once).
std::vector<Link> links(const std::string& path);

// Writes a relinked copy of the project at `from` to `to`, which must not exist; the
// source is never changed. The copy goes to a hidden temporary name beside `to`, is
// synced and verified by reading it back, then moved into place without overwriting.
// After a failure neither `to` (unless something else made it) nor the temporary file
// is left. Throws like `links`, and ReadError::unreadable before anything is written when
// the map answers a path that is not valid UTF-8.
void relink(const std::string& from, const std::string& to, const PathMap& map);

// The map for `relink` that answers each stored link path with its entry in `table`
// (old path → new path) and nothing for the others. `table` must outlive the answer.
PathMap lookupIn(const std::map<std::string, std::string>& table);

// A format module: bytes to links, and bytes to the bytes of a relinked copy that will
// live at `home`. Modules keep no state and do no file input or output of their own.
// A module for large files may instead read the links from the open file, taking only
// the parts it needs (`linksInFile`); the front door keeps the same protections.
struct Format {
  const char* extension;
  std::vector<Link> (*links)(ByteView bytes);
  Bytes (*relinked)(ByteView bytes, const std::string& home, const PathMap& map);
  std::vector<Link> (*linksInFile)(ByteSource& file) = nullptr;
};

// The format table: one entry per readable extension, in the order they are tried.
const std::vector<Format>& formats();

// Tests put their own table of formats in place of the built-in one (nothing: the
// built-in one again). Not thread-safe; for tests only.
void replaceFormatsForTesting(const std::vector<Format>* formats);

// Tests see each temporary file of a relinked copy, by its path, once it is written and
// before it is read back (nothing: no one watches). Not thread-safe; for tests only.
void watchTemporariesForTesting(std::function<void(const std::string&)> watch);

}  // namespace ProjectFile

}  // namespace vantrel
