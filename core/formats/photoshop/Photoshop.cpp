#include "core/formats/photoshop/Photoshop.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/Edit.h"
#include "core/formats/common/Utf16.h"
#include "core/formats/photoshop/PhotoshopBlocks.h"
#include "core/platform/Text.h"

namespace vantrel::Photoshop {
namespace {

constexpr const char* kCantChange = "This Photoshop file stores its links in a way Vantrel can't change yet.";
// Smart objects may embed documents that embed documents; real ones stop after a few.
constexpr int kMostEmbedding = 16;
// The smallest descriptor item: key length, a 1-byte key, type and a 4-byte value.
constexpr std::uint64_t kSmallestItem = 13;

[[noreturn]] void cantChange() { throw ReadError::because(ReadError::Code::cantChange, kCantChange); }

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
std::string lastPathComponent(std::string path) {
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
        append(out, textItem(each.key, lastPathComponent(*target)));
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

// The paths that `scan` finds in `data`, each once, in order; with `map`, as the relink
// should have left them.
std::vector<std::string> pathsIn(ByteView data, const PathMap* map) {
  std::vector<std::string> out;
  for (const auto& link : scan(data)) {
    std::string path = link.path;
    if (map != nullptr) {
      if (auto target = (*map)(path)) path = std::move(*target);
    }
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

// The reader finds links by searching a block's bytes, while the writer rewrites the
// structures it understands. Whatever the reader would find in the copy must be what the
// map asked for: a link left behind (a descriptor of another class, an embedded document
// that does not parse) or a new path that reads back differently fails the relink rather
// than give a copy that only seems relinked.
void checkRewritten(ByteView before, ByteView after, const PathMap& map) {
  const auto old = blocks(before);
  std::vector<Block> now;
  try {
    now = blocks(after);
  } catch (const ReadError&) {
    cantChange();
  }
  if (now.size() != old.size()) cantChange();
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto data = [](ByteView bytes, const Block& block) {
      return bytes.subspan(block.body.start, block.body.end - block.body.start);
    };
    if (now[i].key != old[i].key || pathsIn(data(after, now[i]), nullptr) != pathsIn(data(before, old[i]), &map)) {
      cantChange();
    }
  }
}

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
  Bytes document;
  try {
    document = relinkedDocument(entry.subspan(start, length), "/", map, depth + 1);
  } catch (const ReadError&) {
    // Not a document this module can rewrite: kept as it is. Whether a link inside it
    // needed a change is told by the check of the whole block.
    return Bytes(entry.begin(), entry.end());
  }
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
    Bytes fresh =
        asText(entry.first(4)) == "liFE" ? rewriteDescriptors(entry, home, map) : rewriteEmbedded(entry, map, depth);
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
    // Data padded to a multiple of 4 takes the place of the zero bytes that padded the old
    // data: left behind, they would stand between the data and the next block, where the
    // large format's reading of a 4-byte length expects the next signature.
    const std::size_t replaced = fresh.size() % 4 == 0 ? block.padded : block.body.end;
    const auto size = static_cast<std::int64_t>(fresh.size());
    const auto own = size - static_cast<std::int64_t>(old.size());
    const auto enclosing = size - static_cast<std::int64_t>(replaced - block.body.start);
    for (std::size_t i = 0; i < block.sizes.size(); ++i) {
      const auto& field = block.sizes[i];
      fields[field.at] = field;
      auto& sum = growth[field.at];
      if (__builtin_add_overflow(sum, i + 1 == block.sizes.size() ? own : enclosing, &sum)) {
        cantChange();
      }
    }
    edits.push_back(Edit{block.body.start, replaced, std::move(fresh)});
  }
  for (const auto& [at, field] : fields) {
    const auto value = shiftedLength(readNumber(document, at, field.wide), growth[at], field.wide);
    if (!value) cantChange();  // a length must never wrap
    edits.push_back(Edit{at, at + static_cast<std::size_t>(field.wide), bigEndian(*value, field.wide)});
  }
  Bytes out = spliced(document, std::move(edits), kCantChange);
  checkRewritten(document, out, map);
  return out;
}

}  // namespace

std::vector<Link> linksInFile(ByteSource& file) {
  std::vector<Link> found;
  std::unordered_set<std::string> seen;
  const auto memory = file.memory();
  for (const auto& block : blocks(file)) {
    // The walk has checked that the data lies inside the file before anything is kept.
    const std::size_t length = block.body.end - block.body.start;
    std::unique_ptr<std::uint8_t[]> read;
    ByteView data;
    if (memory) {
      data = memory->subspan(block.body.start, length);
    } else {
      read = std::make_unique_for_overwrite<std::uint8_t[]>(length);
      if (file.read(block.body.start, {read.get(), length}) != length) {
        throw ReadError::because(ReadError::Code::changed, kDamaged);  // cut short since it was opened
      }
      data = ByteView(read.get(), length);
    }
    for (auto& link : scan(data)) {
      if (seen.insert(text::nfc(link.path)).second) found.push_back(std::move(link));
    }
  }
  return found;
}

std::vector<Link> links(ByteView bytes) {
  MemorySource source(bytes);
  return linksInFile(source);
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  // A path kept in several places, composed in one and decomposed in another, is reported
  // once, in the form of its first place: the map is asked with that form for every place,
  // and once a path (the check of the copy asks again).
  std::unordered_map<std::string, std::string> reported;
  for (auto& link : links(bytes)) reported.emplace(text::nfc(link.path), std::move(link.path));
  std::unordered_map<std::string, std::optional<std::string>> answers;
  const PathMap once = [&](const std::string& path) {
    const std::string key = text::nfc(path);
    const auto known = answers.find(key);
    if (known != answers.end()) return known->second;
    const auto form = reported.find(key);
    return answers.emplace(key, map(form != reported.end() ? form->second : path)).first->second;
  };
  return relinkedDocument(bytes, home, once, 0);
}

}  // namespace vantrel::Photoshop
