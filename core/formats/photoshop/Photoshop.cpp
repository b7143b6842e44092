#include "core/formats/photoshop/Photoshop.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_set>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/Edit.h"
#include "core/formats/photoshop/PhotoshopBlocks.h"
#include "core/formats/common/Utf16.h"
#include "core/platform/Text.h"

namespace vantrel::Photoshop {
namespace {

constexpr const char* kCantChange =
    "This Photoshop file stores its links in a way Vantrel can't change yet.";
// Smart objects may embed documents that embed documents; real ones stop after a few.
constexpr int kMostEmbedding = 16;
// The smallest descriptor item: key length, a 1-byte key, type and a 4-byte value.
constexpr std::uint64_t kSmallestItem = 13;

[[noreturn]] void cantChange() { throw ReadError::unreadable(kCantChange); }

// An unsigned big-endian number of 1 to 8 bytes.
std::uint64_t readNumber(ByteView data, std::uint64_t at, int width) {
  Cursor cursor(data, kCantChange);
  cursor.seek(static_cast<std::size_t>(at));
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | cursor.u8();
  return value;
}

using bytes::append;

// Zero bytes up to a multiple of 4.
void pad(Bytes& data) { data.resize(static_cast<std::size_t>(roundUp4(data.size())), 0); }

// A "TEXT" item: key length (0 for a 4-byte key), key, type, the count of UTF-16 units
// including a closing zero unit, the units big-endian, the zero unit.
Bytes textItem(std::string_view key, std::string_view value) {
  const Bytes units = utf16::encode(value, utf16::Order::bigEndian);
  const std::uint64_t count = units.size() / 2 + 1;
  if (count > UINT32_MAX) cantChange();
  Bytes out;
  appendBE(out, key.size() == 4 ? 0 : key.size(), 4);
  append(out, key);
  append(out, "TEXT");
  appendBE(out, count, 4);
  append(out, units);
  appendBE(out, 0, 2);
  return out;
}

struct Item {
  std::string key;
  Range range;  // from its key length to the end of its value
};

// One descriptor item of a type the writer can step over: "long", "TEXT" or "alis".
Item item(ByteView data, std::size_t at) {
  Cursor cursor(data, kCantChange);
  cursor.seek(at);
  std::uint64_t keyLength = cursor.u32be();
  if (keyLength == 0) keyLength = 4;
  if (keyLength > 63) cantChange();
  std::string key = cursor.string(keyLength);
  const std::string type = cursor.string(4);
  if (type == "long") {
    cursor.skip(4);
  } else if (type == "TEXT") {
    cursor.skip(2 * std::uint64_t{cursor.u32be()});
  } else if (type == "alis") {
    cursor.skip(cursor.u32be());
  } else {
    cantChange();
  }
  return Item{std::move(key), Range{at, cursor.offset()}};
}

// The part after the last "/", trailing slashes ignored.
std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return path;
  return path.substr(slash + 1);
}

// Rewrites every "ExternalFileLink" descriptor whose first link the map points elsewhere;
// everything else is copied.
Bytes rewriteDescriptors(ByteView data, const std::string& home, const PathMap& map) {
  constexpr std::string_view kClass = "ExternalFileLink";
  Bytes out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t found = find(data, kClass, from);
    if (found == kNotFound) break;
    const std::size_t first = found + kClass.size();
    const std::uint64_t count = readNumber(data, first, 4);
    if (count > (data.size() - first - 4) / kSmallestItem) cantChange();
    std::vector<Item> items;
    std::size_t end = first + 4;
    for (std::uint64_t i = 0; i < count; ++i) {
      items.push_back(item(data, end));
      end = items.back().range.end;
    }
    const auto links = scan(data.subspan(first, end - first));
    const auto target = links.empty() ? std::nullopt : map(links.front().path);
    if (!target) {
      append(out, data.subspan(from, end - from));
      from = end;
      continue;
    }
    append(out, data.subspan(from, first - from));
    const std::size_t countAt = out.size();
    appendBE(out, 0, 4);
    std::uint64_t written = 0;
    for (const auto& each : items) {
      if (each.key == "alis") continue;  // an alias would still lead to the old file
      ++written;
      if (each.key == "Nm  ") {
        append(out, textItem(each.key, lastComponent(*target)));
      } else if (each.key == "fullPath") {
        append(out, textItem(each.key, "file:///" + *target));
      } else if (each.key == "originalPath") {
        append(out, textItem(each.key, *target));
      } else if (each.key == "relPath") {
        const auto location = relativePath(home, *target);
        append(out, textItem(each.key, location ? location->joined() : "file:///" + *target));
      } else {
        append(out, data.subspan(each.range.start, each.range.end - each.range.start));
      }
    }
    putBE(out, countAt, written, 4);
    from = end;
  }
  append(out, data.subspan(from));
  return out;
}

Bytes relinkedDocument(ByteView document, const std::string& home, const PathMap& map, int depth);

// An entry other than "liFE" (the file's data inside, or an alias): when it embeds a
// Photoshop document, that document is relinked and the entry's data length follows it.
Bytes rewriteEmbedded(ByteView entry, const PathMap& map, int depth) {
  const std::uint64_t idLength = readNumber(entry, 8, 1);
  const std::uint64_t nameUnits = readNumber(entry, 9 + idLength, 4);
  const std::uint64_t lengthAt = 21 + idLength + 2 * nameUnits;  // after file type and creator
  const std::uint64_t length = readNumber(entry, lengthAt, 8);
  if (length == 0) return Bytes(entry.begin(), entry.end());
  // The document comes after its length field, after the entry's descriptors.
  const std::size_t start = find(entry, "8BPS", static_cast<std::size_t>(lengthAt + 8));
  if (start == kNotFound || length > entry.size() - start) return Bytes(entry.begin(), entry.end());
  if (depth >= kMostEmbedding) cantChange();
  const Bytes document = relinkedDocument(entry.subspan(start, length), "/", map, depth + 1);
  Bytes out(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(lengthAt));
  appendBE(out, document.size(), 8);
  append(out, entry.subspan(lengthAt + 8, start - lengthAt - 8));
  append(out, document);
  append(out, entry.subspan(start + length));
  return out;
}

// The data of a linked-layer block: entries of an 8-byte length, the entry and zero
// padding to a multiple of 4. Every entry is written back with its length recomputed.
Bytes rewriteEntries(ByteView data, const std::string& home, const PathMap& map, int depth) {
  Bytes out;
  std::size_t at = 0;
  while (data.size() - at >= 8) {
    const std::uint64_t length = readNumber(data, at, 8);
    if (length < 8 || length > data.size() - at - 8) cantChange();
    const auto entry = data.subspan(at + 8, length);
    const auto next = std::min<std::uint64_t>(at + 8 + roundUp4(length), data.size());
    Bytes fresh = asText(entry.first(4)) == "liFE" ? rewriteDescriptors(entry, home, map)
                                                   : rewriteEmbedded(entry, map, depth);
    appendBE(out, fresh.size(), 8);
    pad(fresh);
    append(out, fresh);
    at = static_cast<std::size_t>(next);
  }
  append(out, data.subspan(at));
  return out;
}

Bytes relinkedDocument(ByteView document, const std::string& home, const PathMap& map, int depth) {
  auto list = blocks(document);
  // Blocks are handled from the end of the document backwards. The result does not depend
  // on the order (all edits are applied in one pass); the order the map is asked in does.
  std::stable_sort(list.begin(), list.end(),
                   [](const Block& a, const Block& b) { return a.body.start > b.body.start; });
  std::vector<Edit> edits;
  // A length that encloses several blocks (the layer and mask length, the layer info
  // length) grows by the sum of their changes.
  std::map<std::size_t, Size> fields;
  std::map<std::size_t, std::int64_t> growth;
  for (const auto& block : list) {
    const auto old = document.subspan(block.body.start, block.body.end - block.body.start);
    Bytes fresh;
    if (block.key == "PxSc") {
      fresh = rewriteDescriptors(old, home, map);
      pad(fresh);
    } else {
      fresh = rewriteEntries(old, home, map, depth);
    }
    if (std::equal(fresh.begin(), fresh.end(), old.begin(), old.end())) continue;
    const auto delta =
        static_cast<std::int64_t>(fresh.size()) - static_cast<std::int64_t>(old.size());
    for (const auto& size : block.sizes) {
      fields[size.at] = size;
      auto& sum = growth[size.at];
      if (__builtin_add_overflow(sum, delta, &sum)) cantChange();
    }
    edits.push_back(Edit{block.body.start, block.body.end, std::move(fresh)});
  }
  for (const auto& [at, field] : fields) {
    const auto value = shiftedLength(readNumber(document, at, field.wide), growth[at], field.wide);
    if (!value) cantChange();  // a length must never wrap
    edits.push_back(
        Edit{at, at + static_cast<std::size_t>(field.wide), bigEndian(*value, field.wide)});
  }
  return spliced(document, std::move(edits), kCantChange);
}

}  // namespace

std::vector<Link> links(ByteView bytes) {
  std::vector<Link> found;
  std::unordered_set<std::string> seen;
  for (const auto& block : blocks(bytes)) {
    for (auto& link : scan(bytes.subspan(block.body.start, block.body.end - block.body.start))) {
      if (seen.insert(text::nfc(link.path)).second) found.push_back(std::move(link));
    }
  }
  return found;
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  return relinkedDocument(bytes, home, map, 0);
}

}  // namespace vantrel::Photoshop
