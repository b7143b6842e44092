#include "core/formats/illustrator/IllustratorBook.h"

#include <algorithm>
#include <string_view>

#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"

namespace vantrel {

using namespace Illustrator;

namespace {

constexpr std::size_t kTail = 2048;                          // "%%EOF" and "startxref" must lie this near the end
constexpr std::size_t kEntry = 20;                           // a cross-reference entry, line break included
constexpr std::size_t kStreamReach = 4096;                   // how far "stream" may lie from an object's start
constexpr std::size_t kMarkerSegments = 64;                  // the zlib marker is looked for this far
constexpr std::string_view kHolderKey = "/AIPrivateData1 ";  // the space keeps "/AIPrivateData10" out

[[noreturn]] void refuse(const char* message, ReadError::Code code = ReadError::Code::damaged) {
  throw ReadError::because(code, message);
}

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\r' || c == '\n'; }

// One 20-byte entry of a table section: object `number` is in use when the entry's 18th
// byte is "n" and its offset lies inside the document. Numbers already known keep the
// entry of the newer section; free entries record nothing, so they never hide an older
// in-use entry.
void readEntry(Cursor entry, std::int64_t number, std::size_t fileSize, std::map<std::int64_t, Book::Part>& parts) {
  const ByteView bytes = entry.bytes(kEntry);
  if (bytes[17] != 'n' || parts.contains(number)) return;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (!bytes::isDigit(bytes[i])) return;
    offset = offset * 10 + (bytes[i] - '0');
  }
  if (offset >= fileSize) return;
  parts.emplace(number, Book::Part{static_cast<std::size_t>(offset), asText(bytes.subspan(11, 5))});
}

// Reads one table section at `x` into `parts`; gives where its entries end.
std::size_t readSection(Cursor& cursor, std::size_t x, std::map<std::int64_t, Book::Part>& parts) {
  cursor.seek(x + 4);
  for (;;) {
    const std::size_t before = cursor.offset();
    const auto first = readNumber(cursor);
    const auto count = first ? readNumber(cursor) : std::nullopt;
    if (!count) return before;
    bytes::skipWhile(cursor, isBlank);
    // At most 12 digits each, so neither the size nor the numbers can overflow.
    const std::uint64_t size = static_cast<std::uint64_t>(*count) * kEntry;
    if (size > cursor.remaining()) return before;
    Cursor entries = cursor.sub(size);
    for (std::int64_t j = 0; j < *count; ++j) {
      readEntry(entries.sub(kEntry), *first + j, cursor.size(), parts);
    }
  }
}

}  // namespace

std::optional<std::int64_t> readNumber(Cursor& at) {
  bytes::skipWhile(at, isBlank);
  std::int64_t value = 0;
  int count = 0;
  while (count < 12 && !at.atEnd() && bytes::isDigit(at.rest()[0])) {
    value = value * 10 + (at.u8() - '0');
    ++count;
  }
  if (count == 0) return std::nullopt;
  return value;
}

Book::Book(ByteView bytes) : d(bytes) {
  isPDF = bytes::at(d, 0, "%PDF");
  if (!isPDF) {
    if (bytes::find(d, "%AI5_FileFormat") == bytes::npos) refuse(kNotFull);
    return;
  }

  const std::size_t tailFrom = d.size() > kTail ? d.size() - kTail : 0;
  const ByteView tail = d.subspan(tailFrom);
  if (bytes::find(tail, "%%EOF") == bytes::npos) refuse(kCutShort, ReadError::Code::cutShort);
  const std::size_t last = bytes::findLast(tail, "startxref");
  if (last == bytes::npos) refuse(kCutShort, ReadError::Code::cutShort);
  const std::size_t s = tailFrom + last;

  Cursor cursor(d, kDamaged);
  cursor.seek(s + 9);
  auto x = readNumber(cursor);
  bool first = true;
  // Each older section must lie before the one that names it, which ends every chain.
  while (x && static_cast<std::uint64_t>(*x) < s && bytes::at(d, static_cast<std::size_t>(*x), "xref")) {
    const auto sectionAt = static_cast<std::size_t>(*x);
    const std::size_t entriesEnd = readSection(cursor, sectionAt, parts);
    std::size_t trailerEnd = bytes::find(d, "startxref", entriesEnd);
    if (trailerEnd == bytes::npos) trailerEnd = s;
    trailerEnd = std::max(trailerEnd, entriesEnd);
    const ByteView trailer = d.subspan(entriesEnd, trailerEnd - entriesEnd);
    if (first) {
      end = trailer;
      table = sectionAt;
      first = false;
    }
    const std::size_t prev = bytes::find(trailer, "/Prev");
    if (prev == bytes::npos) break;
    cursor.seek(entriesEnd + prev + 5);
    const auto older = readNumber(cursor);
    if (!older || static_cast<std::size_t>(*older) >= sectionAt) break;
    x = older;
  }
  // A newest section that is a cross-reference stream leaves no entries.
  if (parts.empty()) refuse(kNotFull);
  if (bytes::find(end, "/Encrypt") != bytes::npos) refuse(kPassword, ReadError::Code::unsupported);
}

std::optional<Book::Stream> Book::stream(std::int64_t number) const {
  const auto part = parts.find(number);
  if (part == parts.end()) return std::nullopt;
  const std::size_t a = part->second.at;
  const std::size_t keyword = bytes::find(d, "stream", a, std::min(d.size(), a + kStreamReach));
  if (keyword == bytes::npos) return std::nullopt;
  const std::size_t key = bytes::find(d, "/Length ", a, keyword);
  if (key == bytes::npos) return std::nullopt;

  Cursor cursor(d, kDamaged);
  cursor.seek(key + 8);
  const auto length = readNumber(cursor);
  if (!length) return std::nullopt;
  Stream found;
  found.length = {key + 8, cursor.offset()};
  // Indirect lengths are not followed.
  if (cursor.startsWith(" 0 R")) return std::nullopt;

  cursor.seek(keyword + 6);
  bytes::literal(cursor, "\r");
  bytes::literal(cursor, "\n");
  if (static_cast<std::uint64_t>(*length) > cursor.remaining()) return std::nullopt;
  found.data = {cursor.offset(), cursor.offset() + static_cast<std::size_t>(*length)};
  return found;
}

std::optional<Book::PrivateList> Book::privateList() const {
  std::vector<std::pair<std::size_t, std::int64_t>> order;  // (at, number) of the live objects
  order.reserve(parts.size());
  for (const auto& [number, part] : parts) order.emplace_back(part.at, number);
  std::sort(order.begin(), order.end());

  // Only a key inside a live object's dictionary counts: an incremental update leaves
  // the superseded versions of the holder in the file, and a private stream may carry
  // any text. Two live holders leave no way to tell which one is meant.
  std::optional<std::int64_t> holder;
  std::size_t holderAt = 0;
  std::size_t marker = 0;
  for (std::size_t pos = bytes::find(d, kHolderKey); pos != bytes::npos; pos = bytes::find(d, kHolderKey, pos + 1)) {
    auto after = std::lower_bound(order.begin(), order.end(), std::make_pair(pos, std::int64_t{0}));
    if (after == order.begin()) continue;
    const auto& [at, number] = *std::prev(after);
    if (bytes::find(d, "endobj", at, pos) != bytes::npos) continue;
    if (bytes::find(d, "stream", at, pos) != bytes::npos) continue;
    if (holder && *holder != number) refuse(kDamaged);
    if (!holder) {
      holder = number;
      holderAt = at;
      marker = pos;
    }
  }
  if (!holder) return std::nullopt;
  const std::size_t stop = bytes::find(d, "endobj", marker);
  if (stop == bytes::npos) return std::nullopt;

  // "/AIPrivateData([0-9]+)\s+([0-9]+)\s+0\s+R" over the holder's text.
  const ByteView text = d.subspan(0, stop);
  std::vector<std::pair<std::int64_t, std::int64_t>> keys;
  Cursor c(text, kDamaged);
  for (std::size_t pos = bytes::find(text, "/AIPrivateData", holderAt); pos != bytes::npos;
       pos = bytes::find(text, "/AIPrivateData", pos + 1)) {
    c.seek(pos + 14);
    const auto index = bytes::digits(c);
    if (!index || bytes::skipWhile(c, bytes::isSpace) == 0) continue;
    const auto object = bytes::digits(c);
    if (!object || bytes::skipWhile(c, bytes::isSpace) == 0 || !bytes::literal(c, "0") ||
        bytes::skipWhile(c, bytes::isSpace) == 0 || !bytes::literal(c, "R")) {
      continue;
    }
    keys.emplace_back(*index, *object);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  PrivateList list;
  list.holder = *holder;
  for (const auto& key : keys) list.streams.push_back(key.second);
  return list;
}

PrivateData Book::privateData() const {
  PrivateData data;
  if (!isPDF) {
    data.segments.push_back(d);
    return data;
  }
  const auto list = privateList();
  if (!list || list->streams.empty()) refuse(kNotFull);
  auto& segments = data.segments;
  for (const std::int64_t number : list->streams) {
    const auto found = stream(number);
    if (!found) refuse(kDamaged);
    segments.push_back(d.subspan(found->data.from, found->data.size()));
  }

  if (bytes::at(segments[0], 0, kZstdMarker)) {
    data.compression = Compression::zstd;
    segments[0] = segments[0].subspan(kZstdMarker.size());
    return data;
  }

  // The zlib marker may be cut in two by a segment boundary: besides each segment on its
  // own, look at the last bytes before it joined to its first bytes.
  const std::size_t overlap = kZlibMarker.size() - 1;
  std::string joint;      // the last `overlap` bytes of the segments so far
  std::size_t total = 0;  // the bytes of the segments before segment i
  const std::size_t reach = std::min(segments.size(), kMarkerSegments);
  for (std::size_t i = 0; i < reach; ++i) {
    const ByteView segment = segments[i];
    std::size_t found = bytes::npos;
    const std::string stitched = joint + asText(segment.subspan(0, std::min(overlap, segment.size())));
    if (const std::size_t k = bytes::find(view(stitched), kZlibMarker); k != bytes::npos) {
      found = total - joint.size() + k;
    } else if (const std::size_t k2 = bytes::find(segment, kZlibMarker); k2 != bytes::npos) {
      found = total + k2;
    }
    if (found != bytes::npos) {
      std::size_t start = 0;
      for (std::size_t j = 0; j <= i && start < found; ++j) {
        const std::size_t take = std::min(segments[j].size(), found - start);
        bytes::append(data.head, segments[j].subspan(0, take));
        start += take;
      }
      const std::size_t after = found + kZlibMarker.size() - total;
      std::vector<ByteView> rest{segment.subspan(after)};
      rest.insert(rest.end(), segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, segments.end());
      segments = std::move(rest);
      data.compression = Compression::zlib;
      return data;
    }
    total += segment.size();
    if (segment.size() >= overlap) {
      joint = asText(segment.subspan(segment.size() - overlap));
    } else {
      joint += asText(segment);
      if (joint.size() > overlap) joint.erase(0, joint.size() - overlap);
    }
  }
  return data;
}

}  // namespace vantrel
