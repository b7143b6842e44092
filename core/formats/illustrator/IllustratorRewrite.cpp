/*
 * Builds a complete new Illustrator document around changed private data, in one pass from front
 * to back. rewrite copies the live objects in file order, leaves out the old private streams, lets
 * writeHolder swap the keys that name them, and sends XMP packets and PostScript headers through
 * rewriteStream so their linked paths follow the renames. The new private data is then appended in
 * chunks, followed by one fresh table and the edited trailer. Each object's offset is taken from
 * the output's length just before it is written, so nothing may be inserted into earlier output
 * afterwards.
 */
#include "core/formats/illustrator/IllustratorRewrite.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <vector>

#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/illustrator/IllustratorStrings.h"
#include "core/platform/Text.h"

namespace vantrel::Illustrator {

namespace {

constexpr std::size_t kChunk = 65'536;                // bytes per new private-data stream
// A longer stream is still carried over, but byte for byte, with its paths unchanged.
constexpr std::size_t kMostRewritten = 67'108'863;    // longest stream whose text is rewritten
constexpr std::size_t kXmpReach = 400;                // "<x:xmpmeta" must lie this near the start
constexpr std::int64_t kMostObjects = 8'388'607;      // PDF's limit on indirect objects
constexpr std::uint64_t kMostOffset = 9'999'999'999;  // a table entry holds ten digits
constexpr std::string_view kFileList = "%%DocumentFiles:";
constexpr std::string_view kFilePath = "stRef:filePath";

[[noreturn]] void refuseRewrite(const char* message, ReadError::Code code = ReadError::Code::damaged) {
  throw ReadError::because(code, message);
}

void put(Bytes& out, std::string_view piece) { bytes::append(out, piece); }
void put(Bytes& out, ByteView piece) { bytes::append(out, piece); }

// The search resumes behind the inserted text, so turning "&" into "&amp;" does not find its own
// "&" again. `from` must not be empty, or the loop would never end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// "&amp;" goes last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;", not "<".
std::string xmlUnescaped(std::string text) {
  text = replaceAll(std::move(text), "&quot;", "\"");
  text = replaceAll(std::move(text), "&lt;", "<");
  text = replaceAll(std::move(text), "&gt;", ">");
  return replaceAll(std::move(text), "&amp;", "&");
}

// "&" goes first; later it would also escape the ampersands of the entities just written.
std::string xmlEscaped(std::string text) {
  text = replaceAll(std::move(text), "&", "&amp;");
  text = replaceAll(std::move(text), "<", "&lt;");
  text = replaceAll(std::move(text), ">", "&gt;");
  return replaceAll(std::move(text), "\"", "&quot;");
}

// The length of the private-data key at `at` in a holder's text: "/AIPrivateData[0-9]+
// \s+[0-9]+\s+0\s+R", "/RoundtripStreamType\s+[0-9]+" or "/NumBlock\s+[0-9]+"; 0 when none.
std::size_t privateKeyAt(ByteView text, std::size_t at) {
  Cursor c(text, kDamaged);
  c.seek(at);
  if (bytes::literal(c, "/AIPrivateData")) {
    if (bytes::digits(c) && bytes::skipWhile(c, bytes::isSpace) > 0 && bytes::digits(c) &&
        bytes::skipWhile(c, bytes::isSpace) > 0 && bytes::literal(c, "0") && bytes::skipWhile(c, bytes::isSpace) > 0 &&
        bytes::literal(c, "R")) {
      return c.offset() - at;
    }
    // A key with this prefix that is not a reference to generation 0 counts as no match, so
    // writeHolder keeps it.
    return 0;
  }
  if (bytes::literal(c, "/RoundtripStreamType") || bytes::literal(c, "/NumBlock")) {
    if (bytes::skipWhile(c, bytes::isSpace) > 0 && bytes::digits(c)) return c.offset() - at;
  }
  return 0;
}

// The length of "/key\s+[0-9]+" at `at`; 0 when none.
std::size_t numberKeyAt(ByteView text, std::size_t at, std::string_view key) {
  Cursor c(text, kDamaged);
  c.seek(at);
  if (bytes::literal(c, key) && bytes::skipWhile(c, bytes::isSpace) > 0 && bytes::digits(c)) {
    return c.offset() - at;
  }
  return 0;
}

// The holder object with its private-data keys replaced by the new ones. Only the object
// itself, up to its "endobj", is edited: an old table and trailer that travel with it keep
// their bytes, so the new keys never land in a dead trailer dictionary.
void writeHolder(Bytes& out, ByteView object, const std::vector<std::int64_t>& numbers, bool packed) {
  std::size_t own = bytes::find(object, "endobj");
  if (own == bytes::npos) own = object.size();
  const ByteView text = object.subspan(0, own);

  Bytes kept;
  kept.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t slash = bytes::find(text, "/"); slash != bytes::npos; slash = bytes::find(text, "/", from)) {
    const std::size_t length = privateKeyAt(text, slash);
    if (length == 0) {
      // Copying through the slash moves the search past it, so an unrelated key is passed on whole
      // and the loop advances.
      put(kept, text.subspan(from, slash + 1 - from));
      from = slash + 1;
      continue;
    }
    put(kept, text.subspan(from, slash - from));
    // The white space before a removed key goes with it.
    while (!kept.empty() && bytes::isSpace(kept.back())) kept.pop_back();
    from = slash + length;
  }
  put(kept, text.subspan(from));

  // The new keys go in front of the last ">>", because nested dictionaries close earlier. A holder
  // without one has no place for them and is refused.
  const std::size_t close = bytes::findLast(kept, ">>");
  if (close == bytes::npos) refuseRewrite(kNotFull);
  std::string keys;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Key numbers count from 1, and the next key's slash ends the "R". Numbers 12 and 40 give
    // "/AIPrivateData1 12 0 R/AIPrivateData2 40 0 R/NumBlock 2".
    keys += "/AIPrivateData" + std::to_string(i + 1) + " " + std::to_string(numbers[i]) + " 0 R";
  }
  keys += "/NumBlock " + std::to_string(numbers.size());
  if (packed) keys += "/RoundtripStreamType 1";

  put(out, ByteView(kept).subspan(0, close));
  put(out, keys);
  put(out, ByteView(kept).subspan(close));
  put(out, object.subspan(own));
}

// The newest trailer with the new "/Size" and without "/Prev" and "/XRefStm".
void writeTrailer(Bytes& out, ByteView trailer, std::int64_t size) {
  std::size_t from = 0;
  for (std::size_t slash = bytes::find(trailer, "/"); slash != bytes::npos; slash = bytes::find(trailer, "/", from)) {
    put(out, trailer.subspan(from, slash - from));
    if (const std::size_t length = numberKeyAt(trailer, slash, "/Size")) {
      put(out, "/Size " + std::to_string(size));
      from = slash + length;
    } else if (const std::size_t dropped =
                   std::max(numberKeyAt(trailer, slash, "/Prev"), numberKeyAt(trailer, slash, "/XRefStm"))) {
      from = slash + dropped;
    } else {
      put(out, "/");
      from = slash + 1;
    }
  }
  put(out, trailer.subspan(from));
}

// The stream of an object whose data is an XMP packet or a PostScript header stored
// without a filter, and lies inside the object's own bytes.
std::optional<Book::Stream> textStream(const Book& book, std::int64_t number, std::size_t until) {
  const auto found = book.stream(number);
  // The caller splices new text between the stream's data and `until`; data reaching past that
  // would run into the next object's bytes.
  if (!found || found->data.to > until || found->data.size() > kMostRewritten) return std::nullopt;
  const ByteView data = book.d.subspan(found->data.from, found->data.size());
  if (bytes::at(data, 0, "%!PS-Adobe") ||
      bytes::find(data, "<x:xmpmeta", 0, std::min(kXmpReach, data.size())) != bytes::npos) {
    return found;
  }
  return std::nullopt;
}

}  // namespace

// The first rename of a path wins, and a repeat changes neither map. Keys are in NFC, so an
// accented letter matches whether it is stored as one code point or as a letter plus a combining
// mark. Different paths can fold to the same ASCII text, and there too the first one stays.
void Renames::add(const std::string& from, const std::string& to) {
  if (!collected_.try_emplace(text::nfc(from), to).second) return;
  folded_.try_emplace(asciiOnly(from), asciiOnly(to));
}

// The result points into the collection, so it must not be used after this object is gone.
const std::string* Renames::find(std::string_view from) const {
  const auto found = collected_.find(text::nfc(from));
  return found == collected_.end() ? nullptr : &found->second;
}

// An entry runs from the colon, or from "%%+" on a continuation line, to the line break, and has
// to match a folded key exactly, spaces included. In
// "%%DocumentFiles:a.psd\r%%+b.psd\r%%EndComments" the entries are "a.psd" and "b.psd"; the third
// line ends the list and is copied with the rest.
Bytes documentFiles(ByteView input, const std::map<std::string, std::string>& folded) {
  Bytes out;
  const std::size_t marker = bytes::find(input, kFileList);
  if (marker == bytes::npos) {
    put(out, input);
    return out;
  }
  out.reserve(input.size() + 256);
  std::size_t at = marker + kFileList.size();
  put(out, input.subspan(0, at));
  Cursor c(input, kDamaged);
  for (;;) {
    c.seek(at);
    bytes::skipWhile(c, [](std::uint8_t b) { return !bytes::isLineBreak(b); });
    const std::size_t entryEnd = c.offset();
    // The folded keys are ASCII, so an entry that is not UTF-8 never matches one.
    const auto known = folded.find(asText(input.subspan(at, entryEnd - at)));
    if (known != folded.end()) {
      put(out, known->second);
    } else {
      put(out, input.subspan(at, entryEnd - at));
    }
    bytes::skipWhile(c, bytes::isLineBreak);
    if (!c.startsWith("%%+")) {
      put(out, input.subspan(entryEnd));
      return out;
    }
    at = c.offset() + 3;
    put(out, input.subspan(entryEnd, at - entryEnd));
  }
}

Bytes xmpPaths(ByteView input, const Renames& renames) {
  Bytes out;
  // Text that is not valid UTF-8 is returned unchanged instead of being matched and normalized.
  if (!text::isValidUtf8(asText(input))) {
    put(out, input);
    return out;
  }
  out.reserve(input.size() + 256);
  // Copying lags behind matching: values without a rename stay pending and go out with the next
  // replaced value or at the end.
  std::size_t copied = 0;
  std::size_t matched = 0;  // where the last match ended; matches never overlap
  // "(<stRef:filePath>|\sstRef:filePath=")([^<"]+)", matched left to right.
  for (std::size_t name = bytes::find(input, kFilePath, 1); name != bytes::npos;
       name = bytes::find(input, kFilePath, name + 1)) {
    const std::size_t start = name - 1;
    if (start < matched) continue;
    std::size_t value = 0;
    if (input[start] == '<' && bytes::at(input, name + kFilePath.size(), ">")) {
      value = name + kFilePath.size() + 1;
    } else if (bytes::isSpace(input[start]) && bytes::at(input, name + kFilePath.size(), "=\"")) {
      value = name + kFilePath.size() + 2;
    } else {
      continue;
    }
    Cursor c(input, kDamaged);
    c.seek(value);
    if (bytes::skipWhile(c, [](std::uint8_t b) { return b != '<' && b != '"'; }) == 0) continue;
    const std::size_t end = c.offset();
    // Renames hold plain paths, so the value is unescaped for the lookup and the new path is
    // escaped again when written.
    const std::string* renamed = renames.find(xmlUnescaped(asText(input.subspan(value, end - value))));
    if (renamed) {
      put(out, input.subspan(copied, value - copied));
      put(out, xmlEscaped(text::nfc(*renamed)));
      copied = end;
    }
    matched = end;
    name = end - 1;
  }
  put(out, input.subspan(copied));
  return out;
}

Bytes rewriteStream(ByteView data, const Renames& renames) {
  // This test comes first, so a PostScript header that carries an XMP packet is handled as XMP.
  if (bytes::find(data, "<x:xmpmeta") != bytes::npos) return xmpPaths(data, renames);
  if (bytes::at(data, 0, "%!PS-Adobe")) return documentFiles(data, renames.folded());
  return Bytes(data.begin(), data.end());
}

// `privateData` is cut up exactly as given; `compression` only decides whether the holder gets
// "/RoundtripStreamType 1".
Bytes rewrite(const Bytes& privateData, Compression compression, const Book& book, const Renames& renames) {
  const bool packed = compression != Compression::plain;
  const auto list = book.privateList();
  if (!list) refuseRewrite(kNotFull);
  const std::set<std::int64_t> oldStreams(list->streams.begin(), list->streams.end());
  const ByteView d = book.d;

  // Chunk i takes the i-th old private stream's number (each number once), then numbers
  // after the largest one in use.
  const std::int64_t largest = book.parts.rbegin()->first;
  if (largest > kMostObjects) refuseRewrite(kDamaged, ReadError::Code::tooLarge);
  std::vector<std::int64_t> reusable;
  for (const std::int64_t number : list->streams) {
    // Two keys may name the same stream. Without this check two chunks would get one number, and
    // the later would replace the earlier in the table.
    if (std::find(reusable.begin(), reusable.end(), number) == reusable.end()) reusable.push_back(number);
  }
  // Rounds up: 150,000 bytes make 3 chunks, the last of 18,928 bytes. With old streams 12 and 13
  // and a largest number of 40, they become objects 12, 13 and 41, and `size` is 42.
  const std::size_t chunks = (privateData.size() + kChunk - 1) / kChunk;
  std::vector<std::int64_t> numbers;
  std::int64_t next = largest + 1;
  for (std::size_t i = 0; i < chunks; ++i) numbers.push_back(i < reusable.size() ? reusable[i] : next++);
  const std::int64_t size = next;
  if (size - 1 > kMostObjects) refuseRewrite(kDamaged, ReadError::Code::tooLarge);

  // The map runs by object number, but an object's extent is known only from where the next one
  // starts in the file, hence the sort by offset.
  std::vector<std::pair<std::size_t, std::int64_t>> order;  // (at, number)
  for (const auto& [number, part] : book.parts) order.emplace_back(part.at, number);
  std::sort(order.begin(), order.end());

  Bytes out;
  out.reserve(d.size() + privateData.size() + 20 * static_cast<std::size_t>(size) + 1024);
  put(out, d.subspan(0, order.front().first));
  std::map<std::int64_t, std::size_t> offsets;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto [at, number] = order[i];
    // Whatever lies between two live objects travels with the one before it.
    std::size_t until = i + 1 < order.size() ? order[i + 1].first : d.size();
    // The last object stops at the newest table when that table follows it, so the old table and
    // trailer are not carried into the output.
    if (i + 1 == order.size() && at < book.table) until = book.table;
    // Numbers not taken again by a chunk get no offset and end up as free entries.
    if (oldStreams.contains(number)) continue;
    offsets[number] = out.size();
    const ByteView object = d.subspan(at, until - at);
    if (number == list->holder) {
      writeHolder(out, object, numbers, packed);
    } else if (const auto stream = textStream(book, number, until)) {
      const Bytes data = rewriteStream(d.subspan(stream->data.from, stream->data.size()), renames);
      // Only the length digits and the data change; the bytes between them and after the data are
      // copied. If a new path makes the text 3 bytes longer, a "/Length 500" becomes "/Length
      // 503".
      put(out, d.subspan(at, stream->length.from - at));
      put(out, std::to_string(data.size()));
      put(out, d.subspan(stream->length.to, stream->data.from - stream->length.to));
      put(out, data);
      put(out, d.subspan(stream->data.to, until - stream->data.to));
    } else {
      put(out, object);
    }
  }

  for (std::size_t i = 0; i < chunks; ++i) {
    const ByteView chunk = ByteView(privateData).subspan(i * kChunk, std::min(kChunk, privateData.size() - i * kChunk));
    offsets[numbers[i]] = out.size();
    put(out, std::to_string(numbers[i]) + " 0 obj\r<</Length " + std::to_string(chunk.size()) + ">>stream\r\n");
    put(out, chunk);
    // The CR before "endstream" is not part of the data and is not counted in "/Length".
    put(out, "\rendstream\rendobj\r");
  }

  const std::size_t table = out.size();
  // Every object lies before the table, so checking this one offset covers all the entries.
  if (table > kMostOffset) refuseRewrite(kDamaged, ReadError::Code::tooLarge);
  put(out, "xref\r\n0 " + std::to_string(size) + "\r\n");
  for (std::int64_t number = 0; number < size; ++number) {
    // Readers find an entry by multiplying its number by 20, so each must be exactly 20 bytes: ten
    // digits, a space, five characters, a space, the letter and CR LF. The extra byte holds
    // snprintf's terminator and is not written out.
    char entry[21];
    const auto written = offsets.find(number);
    if (written == offsets.end()) {
      std::snprintf(entry, sizeof entry, "0000000000 %s f\r\n", number == 0 ? "65535" : "00000");
    } else {
      const auto part = book.parts.find(number);
      // A number that was already in use keeps its generation field; one added for a chunk starts
      // at "00000". "%.5s" keeps a longer field from stretching the entry.
      const std::string use = part == book.parts.end() ? "00000" : part->second.use;
      std::snprintf(entry, sizeof entry, "%010" PRIu64 " %.5s n\r\n", static_cast<std::uint64_t>(written->second),
                    use.c_str());
    }
    put(out, std::string_view(entry, 20));
  }
  // `book.end` stops before "startxref", so that keyword and the new table's offset are written
  // here.
  writeTrailer(out, book.end, size);
  put(out, "startxref\r\n" + std::to_string(table) + "\r\n%%EOF\r\n");
  return out;
}

}  // namespace vantrel::Illustrator
