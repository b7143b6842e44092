#include "core/formats/Cinema4D.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/Edit.h"
#include "core/formats/common/Utf16.h"
#include "core/platform/PathParts.h"
#include "core/platform/Text.h"

namespace vantrel::Cinema4D {
namespace {

constexpr const char* kNotScene = "This isn't a Cinema 4D scene, or it's from a version Vantrel can't read.";
constexpr const char* kCutShort = "This scene is cut short. It may still be saving.";
constexpr const char* kOverlap = "Two addresses in this scene overlap, so it can't be relinked.";
constexpr const char* kTooLong = "A new path doesn't fit in this scene, so it can't be relinked.";
constexpr const char* kRereads =
    "Changing this scene's paths would change how the rest of it reads, so it can't be relinked.";

constexpr std::string_view kFrame = "QC4DC4D6";
constexpr std::string_view kNbm = "\xFFMAXON\x11net.maxon.nbm";
constexpr std::uint8_t kLong = 0x83;
constexpr std::uint8_t kNbmMark = 0x80;
// A URL of an nbm record: the byte 03, its scheme, then its name. The scheme is written
// out (its length, then its letters) or is six bytes that refer back to a scheme the
// record wrote out before; those bytes differ from record to record.
constexpr std::uint8_t kUrl = 3;
constexpr std::string_view kAssetScheme =
    "\x05"
    "asset";
constexpr std::string_view kAssetUrl =
    "\x03\x05"
    "asset";
constexpr std::size_t kReferenceSize = 6;
static_assert(kAssetScheme.size() == kReferenceSize);

// A found string.
struct Spot {
  std::string path;  // after the root fix for short strings
  bool output = false;
  bool isShort = false;
  std::size_t start = 0;  // the type byte, or the byte 83
  std::size_t end = 0;    // after the text
  bool marked = false;    // a short string with a path marker before it
  // A short string where a single name (no folder) reads as an id of the content library.
  bool libraryPlace = false;
};

// An "net.maxon.nbm" record: its data from its signature up to `end`; its 4-byte length
// stands before it.
struct NbmBlock {
  std::size_t start = 0;
  std::size_t end = 0;
  std::int64_t delta = 0;
};

bool hasControl(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// Paths that scenes keep without their leading "/".
std::string rootFixed(const std::string& text) {
  static constexpr std::array<std::string_view, 8> kRoots = {"Users/",   "Volumes/",      "private/", "tmp/",
                                                             "Library/", "Applications/", "opt/",     "var/"};
  for (const auto root : kRoots) {
    if (text.starts_with(root)) return "/" + text;
  }
  return text;
}

std::string pathExtension(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// A file with a short extension that is not a resource of Cinema 4D's own modules.
bool isAssetPath(const std::string& text) {
  const std::string extension = pathExtension(text);
  if (extension.size() < 2 || extension.size() > 5) return false;
  for (const char c : extension) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  const std::string lower = text::lower(extension);
  if (lower == "rsmap" || lower == "ocio") return false;
  if (hasControl(text)) return false;
  return text.find(".module/icons/") == std::string::npos && text.find("/resource/modules/") == std::string::npos;
}

// The second and third scalar values, to recognise "C:/…".
bool hasDriveColon(std::string_view text) {
  std::size_t at = 0;
  const auto skipScalar = [&] {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  };
  if (at >= text.size()) return false;
  skipScalar();
  return text.substr(at).starts_with(":/");
}

// A "." 3 to 6 characters before the end of a string's text: an extension of 2 to 5
// characters. `low` is where the low byte of a UTF-16 unit stands (0 for 8-bit text).
bool dotNearEnd(ByteView text, std::size_t unit, std::size_t low = 0) {
  for (std::size_t back = 3; back <= 6; ++back) {
    if (back * unit <= text.size() && text[text.size() - back * unit + low] == '.') return true;
  }
  return false;
}

// The cheap tests a short string's text (8-bit, or UTF-16 little-endian when `unit` is 2)
// must pass before it is decoded: 5 to 4095 characters, no control character first, an
// extension at the end.
bool mayBePath(ByteView text, std::size_t unit) {
  const std::size_t length = text.size() / unit;
  return length >= 5 && length <= 4095 && text[0] >= 0x20 && dotNearEnd(text, unit);
}

// The path a short string's text reads as, after mayBePath, or nothing when the scan passes
// it over. Only a marked text may start with a byte at or above 7F; an unmarked one must
// hold a "/" and be ASCII, a Windows drive path or under a known root.
std::optional<std::string> shortPath(ByteView text, std::size_t unit, bool marked) {
  if (text[0] >= 0x7F && !marked) return std::nullopt;
  const auto decoded =
      unit == 2 ? utf16::decode(text, utf16::Order::littleEndian) : std::optional<std::string>(utf16::fromLatin1(text));
  if (!decoded) return std::nullopt;
  std::string fixed = rootFixed(*decoded);
  if (!marked) {
    if (decoded->find('/') == std::string::npos) return std::nullopt;
    if (fixed == *decoded && !hasDriveColon(*decoded) && !text::isAscii(*decoded)) return std::nullopt;
  }
  if (!isAssetPath(*decoded)) return std::nullopt;
  return fixed;
}

// The path a long string's text (UTF-16 big-endian) reads as, or nothing when the scan
// passes it over. The scan takes lengths of up to 65,535 bytes only.
std::optional<std::string> longPath(ByteView text) {
  if (text.size() < 10 || text.size() > 0xFFFF || text.size() % 2 != 0 || !dotNearEnd(text, 2, 1)) {
    return std::nullopt;
  }
  auto decoded = utf16::decode(text, utf16::Order::bigEndian);
  if (!decoded || !isAssetPath(*decoded)) return std::nullopt;
  return decoded;
}

class Scanner {
 public:
  explicit Scanner(ByteView bytes) : cursor_(bytes, kNotScene), n_(bytes.size()) {}

  std::vector<Spot> run() {
    std::vector<Spot> spots;
    if (n_ < 25) return spots;
    for (std::size_t i = 16; i <= n_ - 9; ++i) {
      const std::uint8_t type = cursor_.byteAt(i);
      std::optional<Spot> spot;
      if (type == 0 || type == 1 || type == 4 || type == 5) {
        spot = shortAt(i, type);
      } else if (type == kLong && cursor_.byteAt(i + 1) == 0 && cursor_.byteAt(i + 2) == 0) {
        spot = longAt(i);
      }
      if (spot) spots.push_back(std::move(*spot));
    }
    return spots;
  }

 private:
  bool hasPathMarker(std::size_t i) const {
    return cursor_.matchesAt(i - 8, "relative") || (cursor_.matchesAt(i - 4, "file") && cursor_.byteAt(i - 5) == 4) ||
           (cursor_.byteAt(i - 7) == 3 && cursor_.byteAt(i - 3) == 0);
  }

  bool hasOutputMarker(std::size_t i) const {
    if (i < 7) return false;
    const std::uint8_t first = cursor_.byteAt(i - 7);
    const std::uint8_t second = cursor_.byteAt(i - 6);
    return (first == 0x13 && second == 0xB1) || (first == 0x14 && second == 0x56);
  }

  // Type bit 0: a 2-byte little-endian length; bit 2: UTF-16 little-endian text.
  std::optional<Spot> shortAt(std::size_t i, std::uint8_t type) {
    const bool wideCount = (type & 1) != 0;
    const std::size_t unit = (type & 4) != 0 ? 2 : 1;
    cursor_.seek(i + 1);
    const std::size_t length = wideCount ? cursor_.u16le() : cursor_.u8();
    const std::size_t start = cursor_.offset();
    if (length < 5 || length > 4095 || start + length * unit > n_) return std::nullopt;
    const std::size_t end = start + length * unit;
    const auto text = cursor_.whole().subspan(start, end - start);
    if (!mayBePath(text, unit)) return std::nullopt;
    const bool marked = hasPathMarker(i);
    auto path = shortPath(text, unit, marked);
    if (!path) return std::nullopt;
    return Spot{std::move(*path), false, true, i, end, marked, false};
  }

  // The byte 83, a 4-byte big-endian length below 65,536, UTF-16 big-endian text.
  std::optional<Spot> longAt(std::size_t i) {
    cursor_.seek(i + 3);
    const std::size_t length = cursor_.u16be();
    const std::size_t start = i + 5;
    if (start + length > n_) return std::nullopt;
    auto path = longPath(cursor_.whole().subspan(start, length));
    if (!path) return std::nullopt;
    return Spot{std::move(*path), hasOutputMarker(i), false, i, start + length, false, false};
  }

  Cursor cursor_;
  std::size_t n_;
};

std::vector<NbmBlock> nbmBlocks(ByteView bytes);
NbmBlock* blockHolding(std::vector<NbmBlock>& blocks, std::size_t at);

// A name without a folder, as ids of the content library are.
bool isSingleName(std::string_view path) { return path.find_first_of("/\\") == std::string_view::npos; }

// Node materials keep textures of the content library in nbm records as URLs of the
// scheme "asset": the name is an id of the library (such as "file_e064f2af574478a8~.jpg"),
// not a file on disk. The first such URL of a record writes its scheme out; later URLs of
// the record refer back to it, and the bytes of that reference pass for a path marker.
// Files on disk in the same record are URLs of other schemes, which may refer back to
// their scheme the same way, but their names are paths. So a single name after a
// reference is a library id when its record wrote "asset" out before it.
void dropLibraryUrls(ByteView bytes, std::vector<Spot>& found) {
  const Cursor cursor(bytes, kNotScene);
  std::optional<std::vector<NbmBlock>> blocks;  // looked for only when a reference needs them
  for (Spot& spot : found) {
    if (!spot.isShort) continue;
    const std::size_t scheme = spot.start - kReferenceSize;  // the scan starts at 16
    if (cursor.byteAt(scheme - 1) != kUrl || cursor.matchesAt(scheme, kAssetScheme)) continue;
    if (!blocks) blocks = nbmBlocks(bytes);
    const NbmBlock* block = blockHolding(*blocks, spot.start);
    spot.libraryPlace = block != nullptr && find(bytes, kAssetUrl, block->start, scheme - 1) != kNotFound;
  }
  std::erase_if(found, [&](const Spot& spot) {
    if (!spot.isShort) return false;
    return cursor.matchesAt(spot.start - kAssetScheme.size(), kAssetScheme) ||
           (spot.libraryPlace && isSingleName(spot.path));
  });
}

std::vector<Spot> spots(ByteView bytes) {
  const Cursor cursor(bytes, kNotScene);
  if (!cursor.startsWith(kFrame)) throw ReadError::unreadable(kNotScene);
  if (cursor.byteAt(bytes.size() - 2) != 2 || cursor.byteAt(bytes.size() - 1) != 2) {
    throw ReadError::because(ReadError::Code::cutShort, kCutShort);
  }
  auto found = Scanner(bytes).run();
  dropLibraryUrls(bytes, found);
  return found;
}

// The nbm records, in order, never nested or overlapping.
std::vector<NbmBlock> nbmBlocks(ByteView bytes) {
  std::vector<NbmBlock> blocks;
  Cursor cursor(bytes, kNotScene);
  std::size_t from = 0;
  for (std::size_t found; (found = find(bytes, kNbm, from)) != kNotFound;) {
    from = found + 1;
    if (found < 21 || cursor.byteAt(found - 5) != kNbmMark) continue;
    cursor.seek(found - 4);
    const std::uint64_t length = cursor.u32be();
    if (found + length > bytes.size()) continue;
    blocks.push_back(NbmBlock{found, static_cast<std::size_t>(found + length), 0});
    from = std::max(from, blocks.back().end);
  }
  return blocks;
}

NbmBlock* blockHolding(std::vector<NbmBlock>& blocks, std::size_t at) {
  for (auto& block : blocks) {
    if (block.start <= at && at < block.end) return &block;
  }
  return nullptr;
}

// A short string inside an nbm record: 8-bit when ASCII, else UTF-16 little-endian; a
// count of 256 or more takes two bytes and sets the type's bit 0.
Bytes shortString(const std::string& value) {
  const bool wide = !text::isAscii(value);
  const Bytes textBytes = wide ? utf16::encode(value, utf16::Order::littleEndian) : Bytes(value.begin(), value.end());
  const std::size_t count = wide ? textBytes.size() / 2 : textBytes.size();
  if (count > 0xFFFF) throw ReadError::because(ReadError::Code::cantChange, kTooLong);
  Bytes out;
  const std::uint8_t type = wide ? 4 : 0;
  out.push_back(static_cast<std::uint8_t>(type + (count >= 256 ? 1 : 0)));
  out.push_back(static_cast<std::uint8_t>(count & 0xFF));
  if (count >= 256) out.push_back(static_cast<std::uint8_t>(count >> 8));
  out.insert(out.end(), textBytes.begin(), textBytes.end());
  return out;
}

// What the scan reads from a short string written with `text` at the place of `spot`
// (after its path marker, if any), or nothing when it would pass the string over or take
// it for an id of the content library.
std::optional<std::string> readBack(const std::string& text, const Spot& spot) {
  const Bytes written = shortString(text);
  const ByteView body = ByteView(written).subspan((written[0] & 1) != 0 ? 3 : 2);
  const std::size_t unit = (written[0] & 4) != 0 ? 2 : 1;
  if (!mayBePath(body, unit)) return std::nullopt;
  auto path = shortPath(body, unit, spot.marked);
  if (path && spot.libraryPlace && isSingleName(*path)) return std::nullopt;
  return path;
}

// The text an nbm record keeps for `value`. Records keep absolute paths without their "/",
// which the reader gives back only before the Mac roots; any other absolute path (a Linux
// home or drive) keeps its "/" so that it still reads as absolute. Nothing when neither
// form would read back as `value`.
std::optional<std::string> storedShort(const std::string& value, const Spot& spot) {
  if (!value.starts_with('/')) return value;
  for (std::string form : {value.substr(1), value}) {
    if (readBack(form, spot) == value) return form;
  }
  return std::nullopt;
}

ReadError sceneCantChange(const Spot& spot) {
  return ReadError::because(ReadError::Code::cantChange,
                            "This scene keeps the path of " +
                                Link(spot.path, Link::Use::media, Link::Entry::file).name() +
                                " where Vantrel can't change it, so it can't be relinked.");
}

// The text of a short string that points at `target` relative to the scene: the relative
// text when the scan reads it back as it is; else with "./" before it (an unmarked string
// needs a "/", and so does one where a single name reads as a library id); else the
// absolute path, when it reads back as that path. A text that would read as another path,
// or as none, would leave the scene linking something else.
std::string shortRelative(const std::string& relative, const std::string& target, const Spot& spot) {
  for (const std::string& text : {relative, "./" + relative}) {
    if (readBack(text, spot) == text) return text;
  }
  if (target.starts_with('/')) {
    if (auto stored = storedShort(target, spot)) return *stored;
  }
  throw sceneCantChange(spot);
}

// What a string of the scene must read as in the copy: the path (none when the scan
// passes the new string over) and whether it is a render output.
struct Reading {
  std::size_t start = 0;  // in the original
  std::size_t end = 0;
  std::optional<std::string> path;
  bool output = false;
  bool changed = false;
};

// The strings are found by a scan of every byte, so a changed string can make bytes around
// it read as a path that is not there (a length before it that now covers the new text),
// or take a marker from a string it now stands next to. The copy is scanned again and must
// read as each string was written. An unchanged string that shares bytes with a changed
// one (two readings of the same bytes) reads as whatever its bytes have become.
void checkReadsAsWritten(ByteView copy, const std::vector<Edit>& edits, const std::vector<Reading>& readings) {
  struct Change {
    std::size_t start, end;
    std::int64_t growth;
  };
  std::vector<Change> changes;
  for (const auto& edit : edits) {
    changes.push_back(
        Change{edit.start, edit.end,
               static_cast<std::int64_t>(edit.bytes.size()) - static_cast<std::int64_t>(edit.end - edit.start)});
  }
  // The edits never overlap, so ordered by start they are ordered by end too.
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.start < b.start; });
  std::unordered_map<std::size_t, const Reading*> expected;  // by where the string starts in the copy
  std::unordered_set<std::size_t> loose;
  std::size_t next = 0;
  std::int64_t shift = 0;
  for (const auto& reading : readings) {
    // Where it starts in the copy: after every edit that ends by its start.
    while (next < changes.size() && changes[next].end <= reading.start) shift += changes[next++].growth;
    const auto at = static_cast<std::size_t>(static_cast<std::int64_t>(reading.start) + shift);
    const bool overlapped = !reading.changed && next < changes.size() && changes[next].start < reading.end;
    if (overlapped) {
      loose.insert(at);
    } else if (reading.path) {
      expected.emplace(at, &reading);
    }
  }
  std::size_t met = 0;
  for (const auto& spot : spots(copy)) {
    const auto found = expected.find(spot.start);
    if (found != expected.end() && *found->second->path == spot.path && found->second->output == spot.output) {
      ++met;
    } else if (!loose.contains(spot.start)) {
      throw ReadError::because(ReadError::Code::cantChange, kRereads);
    }
  }
  if (met != expected.size()) throw ReadError::because(ReadError::Code::cantChange, kRereads);
}

Bytes longString(const std::string& value) {
  const Bytes textBytes = utf16::encode(value, utf16::Order::bigEndian);
  if (textBytes.size() > UINT32_MAX) throw ReadError::because(ReadError::Code::cantChange, kTooLong);
  Bytes out{kLong};
  appendBE(out, textBytes.size(), 4);
  out.insert(out.end(), textBytes.begin(), textBytes.end());
  return out;
}

}  // namespace

std::vector<Link> links(ByteView bytes) {
  std::vector<Link> found;
  std::unordered_set<std::string> seen;
  for (auto& spot : spots(bytes)) {
    if (!seen.insert(text::nfc(spot.path)).second) continue;
    found.emplace_back(std::move(spot.path), spot.output ? Link::Use::output : Link::Use::media, Link::Entry::file);
  }
  return found;
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  const auto found = spots(bytes);
  auto blocks = nbmBlocks(bytes);
  const std::string folder = PathParts::of(home).folder;
  // The map is asked with the form links() reported, so that a path stored in NFD in one
  // place and in NFC in another changes in both.
  std::unordered_map<std::string, std::string> reported;
  for (const auto& spot : found) reported.try_emplace(text::nfc(spot.path), spot.path);
  std::vector<Edit> edits;
  std::vector<Reading> readings;
  for (const auto& spot : found) {
    const auto target = map(reported.at(text::nfc(spot.path)));
    if (!target) {
      readings.push_back(Reading{spot.start, spot.end, spot.path, spot.output, false});
      continue;
    }
    std::string value = *target;
    bool relative = false;
    if (!(spot.isShort && spot.path.starts_with('/'))) {
      const auto location = relativePath(home, *target);
      const bool inside = target->starts_with(folder + "/");
      relative = location && (spot.isShort || inside);
      if (relative) value = location->joined();
    }
    if (!spot.isShort) {
      Bytes replacement = longString(value);
      readings.push_back(Reading{spot.start, spot.end, longPath(ByteView(replacement).subspan(5)), spot.output, true});
      edits.push_back(Edit{spot.start, spot.end, std::move(replacement)});
      continue;
    }
    NbmBlock* block = blockHolding(blocks, spot.start);
    if (block == nullptr) {
      // No length that encloses this string is known, so it cannot change. Writing the
      // copy anyway would leave the old path in a scene that passes for relinked.
      if (text::same(*target, spot.path)) {
        readings.push_back(Reading{spot.start, spot.end, spot.path, spot.output, false});
        continue;
      }
      throw sceneCantChange(spot);
    }
    const auto stored =
        relative ? std::optional<std::string>(shortRelative(value, *target, spot)) : storedShort(value, spot);
    if (!stored) {
      throw ReadError::because(ReadError::Code::cantChange,
                               "This scene can't hold the new path of " +
                                   Link(spot.path, Link::Use::media, Link::Entry::file).name() +
                                   ", so it can't be relinked.");
    }
    Bytes replacement = shortString(*stored);
    readings.push_back(Reading{spot.start, spot.end, readBack(*stored, spot), spot.output, true});
    block->delta += static_cast<std::int64_t>(replacement.size()) - static_cast<std::int64_t>(spot.end - spot.start);
    edits.push_back(Edit{spot.start, spot.end, std::move(replacement)});
  }
  Cursor cursor(bytes, kNotScene);
  for (const auto& block : blocks) {
    if (block.delta == 0) continue;
    cursor.seek(block.start - 4);
    const auto length = shiftedLength(cursor.u32be(), block.delta, 4);
    if (!length) throw ReadError::because(ReadError::Code::cantChange, kTooLong);
    edits.push_back(Edit{block.start - 4, block.start, bigEndian(*length, 4)});
  }
  Bytes copy = spliced(bytes, edits, kOverlap);
  checkReadsAsWritten(copy, edits, readings);
  return copy;
}

}  // namespace vantrel::Cinema4D
