#include "core/formats/AfterEffects.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "core/platform/Drives.h"
#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel::AfterEffects {
namespace {

constexpr const char* kNotAfterEffects = "This isn't an After Effects project, or it's damaged.";
constexpr const char* kAfterEffectsCutShort = "This After Effects project is cut short.";
constexpr const char* kAfterEffectsDamaged = "This After Effects project is damaged.";
constexpr const char* kBadLink = "A link in this project can't be read.";

// Lists nested deeper than this below the top level make the project damaged.
constexpr int kDeepest = 399;
// How far ahead of the chunk being read the walk asks for bytes.
constexpr std::size_t kAhead = 2048;
// Alias records are flat; one nested deeper than this cannot be written back safely
// (writing JSON recurses once per level).
constexpr std::size_t kDeepestRecord = 256;

[[noreturn]] void failAfterEffects(const char* message, ReadError::Code code = ReadError::Code::damaged) {
  throw ReadError::because(code, message);
}

bool is(ByteView four, std::string_view id) { return std::memcmp(four.data(), id.data(), 4) == 0; }

using bytes::append;

struct Chunk {
  std::size_t start;  // where the header starts among the cursor's bytes
  ByteView id;
  ByteView payload;
  std::size_t payloadAt;  // where the payload starts
  std::size_t next;       // after the payload and its pad byte, as far as the run holds it
};

// The next chunk of the run that ends at `end`. Its pad byte follows an odd payload, but
// never beyond the run. One cursor serves the whole file: the runs of lists are ranges
// of it.
Chunk nextChunk(Cursor& cursor, std::size_t end) {
  Chunk chunk;
  chunk.start = cursor.offset();
  // Chunks are met in file order, each header found through the one before: asking for
  // the bytes ahead turns that chain of cache misses into a stream.
  if (chunk.start + kAhead + 128 < cursor.size()) {
    const std::uint8_t* ahead = cursor.whole().data() + chunk.start + kAhead;
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + 64);
    __builtin_prefetch(ahead + 128);
  }
  chunk.id = cursor.bytes(4);
  const std::uint32_t size = cursor.u32be();
  if (size > end - cursor.offset()) cursor.fail();
  chunk.payloadAt = cursor.offset();
  chunk.payload = cursor.bytes(size);
  if (size % 2 == 1 && cursor.offset() < end) cursor.skip(1);
  chunk.next = cursor.offset();
  return chunk;
}

ByteView whole(const Cursor& cursor, const Chunk& chunk) {
  return cursor.whole().subspan(chunk.start, chunk.next - chunk.start);
}

// A "LIST" whose payload holds at least its four-byte type is a list; a shorter one is an
// ordinary chunk.
std::optional<ByteView> listType(const Chunk& chunk) {
  if (!is(chunk.id, "LIST") || chunk.payload.size() < 4) return std::nullopt;
  return chunk.payload.first(4);
}

Link::Use below(ByteView type, Link::Use use) { return is(type, "LRdr") ? Link::Use::output : use; }

// The top-level run: after "RIFX", the container size and the form type, up to the end
// of the container. Bytes after the container are not part of it.
ByteView topLevel(ByteView bytes) {
  if (bytes.size() <= 12 || !is(bytes, "RIFX")) failAfterEffects(kNotAfterEffects);
  Cursor header(bytes, kAfterEffectsDamaged);
  header.skip(4);
  const std::uint64_t end = std::uint64_t{header.u32be()} + 8;
  if (end > bytes.size()) failAfterEffects(kAfterEffectsCutShort, ReadError::Code::cutShort);
  // A container too small to hold its own form type.
  if (end < 12) failAfterEffects(kAfterEffectsDamaged);
  return bytes.subspan(12, static_cast<std::size_t>(end) - 12);
}

// A whole number that fits a link's count, also when written with a zero fraction.
std::optional<int> wholeNumber(double number) {
  if (std::trunc(number) != number || number < INT_MIN || number > INT_MAX) return std::nullopt;
  return static_cast<int>(number);
}

bool targetIsFolder(const json::Json& record) {
  const auto found = record.find("target_is_folder");
  return found != record.end() && found->is_boolean() && found->get<bool>();
}

// The JSON text of an alias payload: up to its first byte 0.
std::string_view aliasText(ByteView payload) {
  const void* zero = payload.empty() ? nullptr : std::memchr(payload.data(), 0, payload.size());
  const std::size_t length = zero == nullptr
                                 ? payload.size()
                                 : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - payload.data());
  return {reinterpret_cast<const char*>(payload.data()), length};
}

// The keys of an alias record that a link needs. Only keys of the top-level object
// count, and a repeated key counts by its last value (one of another kind leaves it
// without one), as when the record is read whole.
struct LinkFields {
  enum class Key { other, fullpath, folder, base, target };

  static Key keyOf(std::string_view name) {
    return name == "fullpath"             ? Key::fullpath
           : name == "target_is_folder"   ? Key::folder
           : name == "ascendcount_base"   ? Key::base
           : name == "ascendcount_target" ? Key::target
                                          : Key::other;
  }
  void clear(Key key) {
    if (key == Key::fullpath) fullpath.reset();
    if (key == Key::folder) isFolder = false;
    if (key == Key::base) base.reset();
    if (key == Key::target) target.reset();
  }
  void text(Key key, std::string value) {
    if (key == Key::fullpath) fullpath = std::move(value);
  }
  void truth(Key key, bool value) {
    if (key == Key::folder) isFolder = value;
  }
  void number(Key key, double value) {
    if (key == Key::base) base = wholeNumber(value);
    if (key == Key::target) target = wholeNumber(value);
  }

  bool isObject = false;
  std::optional<std::string> fullpath;
  bool isFolder = false;
  std::optional<int> base;
  std::optional<int> target;
};

// Fills LinkFields as the JSON parser goes, without building the whole value: reading
// links parses every alias of a project. Syntax errors come out as a damaged ReadError
// with the parser's message, as readAlias gives them.
class FieldReader {
 public:
  using number_integer_t = json::Json::number_integer_t;
  using number_unsigned_t = json::Json::number_unsigned_t;
  using number_float_t = json::Json::number_float_t;
  using string_t = json::Json::string_t;
  using binary_t = json::Json::binary_t;

  explicit FieldReader(LinkFields& fields) : fields_(fields) {}

  bool null() { return scalar(); }
  bool boolean(bool value) {
    fields_.truth(key_, value);
    return scalar();
  }
  bool number_integer(number_integer_t value) { return number(static_cast<double>(value)); }
  bool number_unsigned(number_unsigned_t value) { return number(static_cast<double>(value)); }
  bool number_float(number_float_t value, const string_t&) { return number(value); }
  bool string(string_t& value) {
    fields_.text(key_, std::move(value));
    return scalar();
  }
  bool binary(binary_t&) { return scalar(); }
  bool start_object(std::size_t) {
    if (depth_ == 0) fields_.isObject = true;
    return open();
  }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& name) {
    if (depth_ != 1) return true;
    key_ = LinkFields::keyOf(name);
    fields_.clear(key_);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw ReadError::because(ReadError::Code::damaged, error.what());
  }

 private:
  bool number(double value) {
    fields_.number(key_, value);
    return scalar();
  }
  bool scalar() {
    key_ = LinkFields::Key::other;
    return true;
  }
  bool open() {
    key_ = LinkFields::Key::other;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  LinkFields& fields_;
  LinkFields::Key key_ = LinkFields::Key::other;
  int depth_ = 0;
};

// Records as After Effects writes them are one flat object of ASCII texts, whole numbers
// and booleans. This reads such a record without the general parser and gives up
// (false) at anything else, even where that is valid JSON, leaving it to the parser: so
// what it accepts, the parser accepts too, with the same values.
class FlatRecord {
 public:
  explicit FlatRecord(std::string_view text) : text_(text) {}

  bool read(LinkFields& fields) {
    if (!text::isAscii(text_) || !take('{')) return false;
    fields.isObject = true;
    if (!take('}')) {
      do {
        const auto key = string();
        if (!key || !take(':') || !value(LinkFields::keyOf(*key), fields)) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    space();
    return at_ == text_.size();
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool word(std::string_view literal) {
    if (!text_.substr(at_).starts_with(literal)) return false;
    at_ += literal.size();
    return true;
  }
  // A text without escapes or control characters.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\' || static_cast<unsigned char>(text_[at_]) < 0x20) return std::nullopt;
      ++at_;
    }
    if (at_ == text_.size()) return std::nullopt;
    return text_.substr(start, at_++ - start);
  }
  // A whole number of at most 18 digits, without fraction or exponent.
  std::optional<std::int64_t> integer() {
    const bool negative = text_[at_] == '-';
    if (negative) ++at_;
    const std::size_t start = at_;
    std::int64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (at_ - start < 18) value = value * 10 + (text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - start;
    if (digits == 0 || digits > 18 || (digits > 1 && text_[start] == '0')) return std::nullopt;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return std::nullopt;
    return negative ? -value : value;
  }
  bool value(LinkFields::Key key, LinkFields& fields) {
    space();
    if (at_ >= text_.size()) return false;
    fields.clear(key);
    const char c = text_[at_];
    if (c == '"') {
      const auto text = string();
      if (text) fields.text(key, std::string(*text));
      return text.has_value();
    }
    if (c == 't' || c == 'f') {
      const bool truth = c == 't';
      if (!word(truth ? "true" : "false")) return false;
      fields.truth(key, truth);
      return true;
    }
    if (c == 'n') return word("null");
    if (c == '-' || (c >= '0' && c <= '9')) {
      const auto number = integer();
      if (number) fields.number(key, static_cast<double>(*number));
      return number.has_value();
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

Link aliasLink(ByteView payload, Link::Use use) {
  const std::string_view text = aliasText(payload);
  LinkFields fields;
  if (!FlatRecord(text).read(fields)) {
    fields = LinkFields();
    FieldReader reader(fields);
    json::Json::sax_parse(text.begin(), text.end(), &reader);
  }
  if (!fields.isObject) failAfterEffects(kBadLink);
  std::optional<int> tail = fields.target;
  // A folder target counts one component more than the link's tail.
  if (tail && fields.isFolder) tail = *tail == INT_MIN ? std::nullopt : std::optional<int>(*tail - 1);
  const Link::Entry entry = fields.isFolder ? Link::Entry::folder : Link::Entry::file;
  return Link(fields.fullpath.value_or(std::string()), use, entry, fields.base, tail);
}

std::size_t nestingDepth(const json::Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json::Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// An alias payload up to its first byte 0, read as a JSON object. Text that is not
// JSON at all fails with the parser's own message.
json::Json readAlias(ByteView payload) {
  json::Json record;
  try {
    record = json::parse(aliasText(payload));
  } catch (const json::DecodeError& error) {
    throw ReadError::because(ReadError::Code::damaged, error.what());
  }
  if (!record.is_object()) failAfterEffects(kBadLink);
  return record;
}

// The new JSON text of a media alias that `map` re-points, or nothing to keep it.
std::optional<std::string> relinkedAlias(ByteView payload, const std::string& home, const PathMap& map) {
  json::Json record = readAlias(payload);
  const auto path = record.find("fullpath");
  if (path == record.end() || !path->is_string()) return std::nullopt;
  const auto newPath = map(path->get_ref<const std::string&>());
  if (!newPath) return std::nullopt;

  const auto location = relativePath(home, *newPath);
  const bool isFolder = targetIsFolder(record);
  record["fullpath"] = *newPath;
  record["ascendcount_base"] = location ? location->up + 1 : 0;
  record["ascendcount_target"] = location ? location->tail + (isFolder ? 1 : 0) : 0;
  // The server names belong to a mounted volume; a path anywhere else has none.
  if (!Drives::split(*newPath)) {
    record["server_name"] = "";
    record["server_volume_name"] = "";
  }
  if (nestingDepth(record) > kDeepestRecord) failAfterEffects(kBadLink);
  // Compact, keys sorted, "/" as it is.
  return json::dump(record);
}

// The children of a list: from after its type to the end of its payload. The cursor
// comes back to where it was.
template <class Walk>
void enter(Cursor& cursor, const Chunk& list, Walk&& walkChunks) {
  cursor.seek(list.payloadAt + 4);
  walkChunks(list.payloadAt + list.payload.size());
  cursor.seek(list.next);
}

void walkChunks(Cursor& cursor, std::size_t end, Link::Use use, int depth, const AliasHandler& handler) {
  if (depth > kDeepest) failAfterEffects(kAfterEffectsDamaged, ReadError::Code::tooLarge);
  // A remainder too short for a chunk header is ignored.
  while (end - cursor.offset() >= 8) {
    const Chunk chunk = nextChunk(cursor, end);
    if (const auto type = listType(chunk)) {
      if (is(*type, "btdk")) continue;
      enter(cursor, chunk,
            [&](std::size_t listEnd) { walkChunks(cursor, listEnd, below(*type, use), depth + 1, handler); });
    } else if (is(chunk.id, "alas")) {
      handler(chunk.payload, use);
    }
  }
}

void rewrite(Cursor& cursor, std::size_t end, Link::Use use, int depth, const std::string& home, const PathMap& map,
             Bytes& out) {
  if (depth > kDeepest) failAfterEffects(kAfterEffectsDamaged, ReadError::Code::tooLarge);
  while (end - cursor.offset() >= 8) {
    const Chunk chunk = nextChunk(cursor, end);
    const auto type = listType(chunk);
    if (type && !is(*type, "btdk")) {
      append(out, chunk.id);
      const std::size_t sizeAt = out.size();
      appendBE(out, 0, 4);
      append(out, *type);
      enter(cursor, chunk,
            [&](std::size_t listEnd) { rewrite(cursor, listEnd, below(*type, use), depth + 1, home, map, out); });
      const std::uint64_t size = out.size() - sizeAt - 4;
      putSizeBE(out, sizeAt, size, 4, kAfterEffectsDamaged);
      if (size % 2 == 1) out.push_back(0);
      continue;
    }
    // Output aliases are copied without being read.
    if (is(chunk.id, "alas") && use == Link::Use::media) {
      if (const auto record = relinkedAlias(chunk.payload, home, map)) {
        append(out, chunk.id);
        const std::size_t sizeAt = out.size();
        appendBE(out, 0, 4);
        putSizeBE(out, sizeAt, record->size(), 4, kAfterEffectsDamaged);
        append(out, view(*record));
        if (record->size() % 2 == 1) out.push_back(0);
        continue;
      }
    }
    append(out, whole(cursor, chunk));
  }
  // A remainder too short for a chunk header is kept as it is.
  append(out, cursor.bytes(end - cursor.offset()));
}

}  // namespace

void walkChunks(ByteView run, Link::Use use, int depth, const AliasHandler& handler) {
  Cursor cursor(run, kAfterEffectsDamaged);
  walkChunks(cursor, run.size(), use, depth, handler);
}

std::vector<Link> links(ByteView bytes) {
  const ByteView run = topLevel(bytes);
  std::vector<Link> out;
  walkChunks(run, Link::Use::media, 0,
             [&out](ByteView payload, Link::Use use) { out.push_back(aliasLink(payload, use)); });
  return out;
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  const ByteView run = topLevel(bytes);
  // "RIFX", the container size (patched below) and the form type.
  Bytes out(bytes.begin(), bytes.begin() + 12);
  out.reserve(bytes.size() + 4096);
  Cursor cursor(run, kAfterEffectsDamaged);
  rewrite(cursor, run.size(), Link::Use::media, 0, home, map, out);
  // The container size counts the form type and the rewritten run.
  putSizeBE(out, 4, out.size() - 8, 4, kAfterEffectsDamaged);
  append(out, bytes.subspan(12 + run.size()));
  return out;
}

}  // namespace vantrel::AfterEffects
