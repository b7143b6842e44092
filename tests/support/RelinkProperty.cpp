/*
 * Checks a relink by a round trip: relinkFault reads the links, assigns new paths through newPath,
 * runs the writer, reads the copy back and compares it with the renamed originals. placedLinks
 * brings both sides into one form first, so spellings that mean the same file do not count as a
 * difference. writer supplies the functions and peculiarities of each kind. Random numbers are
 * drawn in mutated alone, so the same input, seed and destinations give the same new paths again.
 */
#include "tests/support/RelinkProperty.h"

#include <map>
#include <set>
#include <sstream>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/AfterEffects.h"
#include "core/formats/Cinema4D.h"
#include "core/formats/Premiere.h"
#include "core/formats/ProjectFile.h"
#include "core/formats/illustrator/Illustrator.h"
#include "core/formats/photoshop/Photoshop.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel::testing {
namespace {

const std::string kFolder = "/Users/ann/Job";

// An extension the Cinema 4D reader takes for an asset's: 2 to 5 ASCII letters or digits.
std::string extensionOf(const std::string& path) {
  const auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "/a.b/clip" has no extension and
  // gets ".mov".
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return ".mov";
  const std::string extension = path.substr(dot + 1);
  if (extension.size() < 2 || extension.size() > 5) return ".mov";
  for (const char c : extension) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return ".mov";
  }
  return "." + extension;
}

// The path a link names as the check would take it: Cinema 4D's relative paths are
// relative to the project's folder.
std::string placed(const Writer& writer, const std::string& path) {
  const Link link(path, Link::Use::media, Link::Entry::file);
  // Absolute and PC paths stay as they are, and so does an empty one, which would otherwise turn
  // into the folder itself. "Media/a.png" becomes "/Users/ann/Job/Media/a.png".
  if (!writer.readsRelativePaths || path.empty() || path.starts_with('/') || link.fromPC()) return path;
  return standardizedPath(kFolder + "/" + path);
}

std::string describe(const std::vector<std::pair<std::string, Link::Use>>& links) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Paths from damaged input may be invalid UTF-8; the replace handler keeps dump from throwing
    // while a fault is being reported.
    out << (i == 0 ? "" : ", ") << json::Json(links[i].first).dump(-1, ' ', true, json::Json::error_handler_t::replace)
        << " " << word(links[i].second);
  }
  out << "]";
  return out.str();
}

// The links as (placed path, use). Where a writer reads relative paths, one file may come
// back under two texts (relative after a path marker, "./name" without one): it counts once.
std::vector<std::pair<std::string, Link::Use>> placedLinks(const Writer& writer, const std::vector<Link>& links,
                                                           const std::map<std::string, std::string>* renames) {
  std::vector<std::pair<std::string, Link::Use>> out;
  std::set<std::string> seen;
  for (const auto& link : links) {
    std::string path = link.path;
    // Renames are looked up by the stored text, so this must come before placing and normalising.
    // Outputs keep their path where the writer leaves them alone, even if a media link shares it.
    if (renames && (writer.relinksOutputs || link.use == Link::Use::media)) {
      const auto found = renames->find(path);
      if (found != renames->end()) path = found->second;
    }
    // Composed and decomposed accents compare as equal after this, so a writer may store either
    // form.
    path = text::nfc(placed(writer, path));
    if (writer.readsRelativePaths && !seen.insert(path).second) continue;
    out.emplace_back(std::move(path), link.use);
  }
  return out;
}

}  // namespace

const Writer& writer(ProjectKind kind) {
  static const Writer kWriters[] = {
      {ProjectKind::premiere, Premiere::links, Premiere::relinked, true, false, kFolder + "/copy.prproj"},
      {ProjectKind::afterEffects, AfterEffects::links, AfterEffects::relinked, false, false, kFolder + "/copy.aep"},
      {ProjectKind::photoshop, Photoshop::links, Photoshop::relinked, true, false, kFolder + "/copy.psd"},
      {ProjectKind::cinema4d, Cinema4D::links, Cinema4D::relinked, true, true, kFolder + "/copy.c4d"},
      {ProjectKind::illustrator, Illustrator::links, Illustrator::relinked, true, false, kFolder + "/copy.ai"},
  };
  // The table is a local static, so the returned reference stays valid after the call.
  for (const auto& each : kWriters) {
    if (each.kind == kind) return each;
  }
  return kWriters[0];
}

std::string newPath(const std::string& old, std::size_t index, std::uint32_t seed, Destinations where) {
  static const char* const kMac[] = {"/Users/ann/Job/Media/", "/Users/ann/Other/", "/Volumes/Drive/Set/",
                                     "/Users/ann/Job/Caf\xC3\xA9/", "/Users/ann/Job/"};
  static const char* const kLinux[] = {"/home/ann/Job/", "/media/ann/Drive/", "/mnt/Store/Set/"};
  // For Mac destinations, seed 0 gives the folders 0, 2, 4 for the indexes 0, 1, 2. With all eight
  // folders it gives 0, 7, 6, where 7 is "/mnt/Store/Set/". Folders repeat, so the index in the
  // file name is what keeps paths distinct.
  const std::size_t choice = (seed + index * 7) % (where == Destinations::mac ? 5 : 8);
  const std::string folder = choice < 5 ? kMac[choice] : kLinux[choice - 5];
  return folder + "n" + std::to_string(index) + extensionOf(old);
}

std::optional<std::string> relinkFault(const Writer& writer, ByteView bytes, std::uint32_t seed, Destinations where) {
  std::vector<Link> before;
  try {
    before = writer.links(bytes);
  } catch (const ReadError&) {
    return std::nullopt;
  }

  std::map<std::string, std::string> renames;
  for (const auto& link : before) {
    if (link.path.empty() || (!writer.relinksOutputs && link.use == Link::Use::output)) continue;
    // Links that share a path share its new path too. The map's size is the index, so it counts
    // distinct paths and not links.
    if (!renames.contains(link.path)) renames.emplace(link.path, newPath(link.path, renames.size(), seed, where));
  }
  const PathMap map = [&renames](const std::string& path) -> std::optional<std::string> {
    const auto found = renames.find(path);
    if (found == renames.end()) return std::nullopt;
    return found->second;
  };

  Bytes copy;
  try {
    copy = writer.relinked(bytes, writer.home, map);
  } catch (const ReadError&) {
    return std::nullopt;
  }

  std::vector<Link> after;
  try {
    after = writer.links(copy);
  } catch (const ReadError& error) {
    // Refusing the input is allowed, but once the writer has returned a copy, that copy must be
    // readable.
    return std::string("the relinked copy does not read: ") + error.what();
  }
  const auto expected = placedLinks(writer, before, &renames);
  const auto actual = placedLinks(writer, after, nullptr);
  // Order, use and number of links must match as well as the paths.
  if (expected == actual) return std::nullopt;
  return "the copy links " + describe(actual) + " instead of " + describe(expected) +
         " (read before: " + describe(placedLinks(writer, before, nullptr)) + ")";
}

Bytes mutated(const Bytes& bytes, std::mt19937& random) {
  static constexpr std::uint8_t kTelling[] = {0x00, 0x01, 0x02, 0x04, 0x7F, 0x80, 0xFF, '/', '.',  '(',  ')', '\\',
                                              '<',  '>',  '&',  '"',  '{',  '}',  ':',  ' ', 0xC3, 0x83, 0x05};
  Bytes out = bytes;
  // A bound of 0 is handled apart because bound - 1 would wrap to the largest size.
  const auto below = [&random](std::size_t bound) {
    return bound == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  const int edits = 1 + static_cast<int>(below(3));
  for (int edit = 0; edit < edits; ++edit) {
    // May equal the size, so that insertions can append; the cases that overwrite bytes check for
    // it.
    const std::size_t at = below(out.size() + 1);
    const std::size_t span = 1 + below(16);
    switch (below(8)) {
      case 0:
        if (at < out.size()) out[at] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:
        if (at < out.size()) out[at] = kTelling[below(std::size(kTelling))];
        break;
      case 2:
        out.resize(at);
        break;
      case 3:
        for (std::size_t i = 0; i < span; ++i) {
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(below(256)));
        }
        break;
      case 4:
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + span)));
        break;
      case 5: {
        const std::size_t from = below(out.size() + 1);
        // Copies forwards in place, so overlapping ranges repeat: with at one past from, the byte
        // at from spreads over the span.
        for (std::size_t i = 0; i < span && from + i < out.size() && at + i < out.size(); ++i)
          out[at + i] = out[from + i];
        break;
      }
      case 6: {
        const std::size_t from = below(out.size() + 1);
        // The piece is a separate copy because inserting into a vector from its own range is not
        // allowed.
        const Bytes piece(out.begin() + static_cast<std::ptrdiff_t>(from),
                          out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), from + span * 4)));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      default: {
        if (at + 4 > out.size()) break;
        // Half the time the step is -1, otherwise it lies between -4 and 4, where 0 changes
        // nothing. Only one byte moves, without a carry: 0x00 less 1 becomes 0xFF.
        const int step = below(2) == 0 ? -1 : static_cast<int>(below(9)) - 4;
        const std::size_t byte = below(2) == 0 ? at + 3 : at;  // big- or little-endian low byte
        out[byte] = static_cast<std::uint8_t>(out[byte] + step);
        break;
      }
    }
  }
  return out;
}

}  // namespace vantrel::testing
