#include "core/formats/Premiere.h"

#define ZLIB_CONST
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"
#include "core/platform/Text.h"

namespace vantrel::Premiere {
namespace {

constexpr const char* kNotPremiere = "This isn't a Premiere project, or it's damaged.";
constexpr const char* kDamaged = "This Premiere project is damaged.";
constexpr const char* kCannotStart = "Couldn't start reading this project.";

constexpr std::size_t kStep = 262'144;
// zlib takes the whole input in one call, and its count of input bytes is 32 bits wide.
constexpr std::uint64_t kLargestInput = 0xFFFF'FFFF;

// Media blocks are the parts between these; segments are the parts of a block between
// closing tags.
constexpr std::string_view kMediaStart = "<Media ObjectUID";
constexpr std::string_view kMediaEnd = "</Media>";
// A video stream's part runs from after its opening to the next opening; only the part
// before its closing tag says whether it is a still.
constexpr std::string_view kStreamStart = "<VideoStream ObjectID=\"";
constexpr std::string_view kStreamEnd = "</VideoStream>";
constexpr std::string_view kIsStill = "<IsStill>true</IsStill>";
constexpr std::string_view kStillDuration = "<Duration>10973491200000000</Duration>";
constexpr std::string_view kStreamRef = "<VideoStream ObjectRef=\"";

[[noreturn]] void fail(const char* message) { throw ReadError::unreadable(message); }

// Room to make for the output at first. A gzip member ends with its inflated size
// (modulo 2^32); it is believed only when deflate could have reached it from this input
// (1032 to 1 at most), as bytes after the member may stand in its place.
std::size_t expectedSize(ByteView input, Direction direction) {
  if (direction == Direction::deflate) return input.size() / 4 + kStep;
  if (input.size() >= 18) {
    const std::size_t stated = Cursor(input.last(4), kDamaged).u32le();
    if (stated / 1032 <= input.size()) return stated;
  }
  return input.size() * 4;
}

// Inflated text: bytes that grow without being filled first, since zlib overwrites them.
class Buffer {
 public:
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_.get(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }
  void resize(std::size_t size) {
    if (size > capacity_) {
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = size;
    }
    size_ = size;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Runs the whole input through one zlib stream into `out`, kStep bytes of output per call.
template <class Output>
void runStream(ByteView input, Direction direction, std::size_t limit, Output& out) {
  if (input.size() > kLargestInput) fail(kDamaged);
  const bool inflating = direction == Direction::inflate;
  z_stream stream{};
  const int started = inflating ? inflateInit2(&stream, 15 + 32)  // gzip or zlib header
                                : deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (started != Z_OK) fail(kCannotStart);
  struct End {
    z_stream& stream;
    bool inflating;
    ~End() { inflating ? inflateEnd(&stream) : deflateEnd(&stream); }
  } end{stream, inflating};

  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  // One allocation of the right size where the size is known; otherwise it doubles,
  // never beyond one byte over the limit.
  const std::size_t ceiling = limit < SIZE_MAX ? limit + 1 : limit;
  out.resize(std::min(expectedSize(input, direction), ceiling));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(std::min(out.size() * 2 + kStep, ceiling));
    const std::size_t room = std::min(kStep, out.size() - used);
    stream.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflating ? inflate(&stream, Z_NO_FLUSH) : deflate(&stream, Z_FINISH);
    const std::size_t produced = room - stream.avail_out;
    used += produced;
    if (used > limit) fail(kDamaged);
    // Bytes after the end of the first stream are never looked at.
    if (status == Z_STREAM_END) break;
    if (status != Z_OK || produced == 0) fail(kDamaged);
  }
  out.resize(used);
}

// Finds the "<" of every tag, in order. XML is dense with tags, so rather than one
// memchr per tag this keeps a bit mask of the "<" among the 64 bytes around the
// position and takes them one by one.
class Tags {
 public:
  explicit Tags(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }

  // The first "<" at or after `from`, or npos.
  std::size_t next(std::size_t from) {
    while (from < text_.size()) {
      const std::size_t base = from & ~std::size_t{63};
      if (base != base_) {
        base_ = base;
        mask_ = maskAt(base);
      }
      const std::uint64_t ahead = mask_ >> (from - base);
      if (ahead != 0) return from + static_cast<std::size_t>(std::countr_zero(ahead));
      from = base + 64;
    }
    return std::string_view::npos;
  }

 private:
  // Bit i is set when text[base + i] is "<".
  std::uint64_t maskAt(std::size_t base) const {
    const char* bytes = text_.data() + base;
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    if (text_.size() - base >= 64) {
      const __m128i open = _mm_set1_epi8('<');
      for (int i = 0; i < 4; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, open)));
        mask |= std::uint64_t{bits} << (16 * i);
      }
      return mask;
    }
#endif
    const std::size_t count = std::min<std::size_t>(64, text_.size() - base);
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] == '<') mask |= std::uint64_t{1} << i;
    }
    return mask;
  }

  std::string_view text_;
  std::size_t base_ = std::string_view::npos;
  std::uint64_t mask_ = 0;
};

// One element "<name>text</" whose text is one or more characters other than "<".
struct Element {
  std::size_t start;      // the "<" of the opening tag
  std::string_view name;
  std::size_t textStart;
  std::size_t textEnd;    // the "<" of "</"
  std::string_view text;
};

std::optional<Element> elementAt(Tags& tags, std::size_t start, std::size_t nameLength) {
  const std::string_view text = tags.text();
  const std::size_t close = start + 1 + nameLength;
  if (close >= text.size() || text[close] != '>') return std::nullopt;
  const std::size_t textStart = close + 1;
  const std::size_t textEnd = tags.next(textStart);
  if (textEnd == std::string_view::npos) return std::nullopt;
  if (textEnd == textStart || textEnd + 1 >= text.size() || text[textEnd + 1] != '/') return std::nullopt;
  return Element{start, text.substr(start + 1, nameLength), textStart, textEnd,
                 text.substr(textStart, textEnd - textStart)};
}

enum class HistoryEntries { skip, include };

// The length of a path element's name after the "<" at `start`, or 0. The history
// entries ("MediaFileHistory" and digits) are rewritten but never reported.
std::size_t pathNameLength(std::string_view text, std::size_t start, HistoryEntries history) {
  const std::string_view rest = text.substr(start + 1);
  if (rest.starts_with("FilePath")) return 8;
  if (rest.starts_with("ActualMediaFilePath")) return 19;
  if (history == HistoryEntries::include && rest.starts_with("MediaFileHistory")) {
    std::size_t length = 16;
    while (length < rest.size() && rest[length] >= '0' && rest[length] <= '9') ++length;
    return length;
  }
  return 0;
}

constexpr std::string_view kRelativeName = "RelativePath";

std::optional<Element> relativeAt(Tags& tags, std::size_t start) {
  if (!tags.text().substr(start + 1).starts_with(kRelativeName)) return std::nullopt;
  return elementAt(tags, start, kRelativeName.size());
}

// True when the element's closing "</" is the closing tag of the media object: such an
// element does not lie within a block head or a segment.
bool endsAtMediaEnd(std::string_view text, const Element& element) {
  return text.substr(element.textEnd).starts_with(kMediaEnd);
}

// What the reader needs of one media block.
struct Block {
  std::size_t firstPath = 0;  // range in MediaBlocks::paths
  std::size_t endPath = 0;
  std::optional<std::string_view> relative;   // first relative path in the head, escaped
  std::optional<std::string_view> streamRef;  // first video stream reference in the head
};

struct MediaBlocks {
  std::vector<Block> blocks;
  std::vector<std::string_view> paths;  // escaped path element texts, in order
  std::unordered_set<std::string_view> stills;
};

// One pass over the tags of the text gathers the blocks, their path elements and the
// still streams. Every literal split and pattern of the format starts with "<", and no
// two of them start at the same "<", so each "<" is looked at once.
MediaBlocks scan(std::string_view text) {
  MediaBlocks found;
  found.blocks.emplace_back();
  bool inHead = true;  // before the first "</Media>" of the current block

  std::optional<std::size_t> stream;  // where the current stream's part starts
  bool inStreamHead = false;
  bool isStill = false;
  bool stillDuration = false;
  const auto closeStream = [&](std::size_t partEnd) {
    if (!stream || !isStill || !stillDuration) return;
    const std::string_view part = text.substr(*stream, partEnd - *stream);
    found.stills.insert(part.substr(0, part.find('"')));
  };

  Tags tags(text);
  std::size_t at = 0;
  while ((at = tags.next(at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.size() < 2) break;
    Block& block = found.blocks.back();
    switch (rest[1]) {
      case 'M':
        if (rest.starts_with(kMediaStart)) {
          block.endPath = found.paths.size();
          found.blocks.push_back(Block{found.paths.size(), found.paths.size(), {}, {}});
          inHead = true;
          at += kMediaStart.size();
          continue;
        }
        break;
      case '/':
        if (rest.starts_with(kMediaEnd)) inHead = false;
        if (rest.starts_with(kStreamEnd)) inStreamHead = false;
        break;
      case 'F':
      case 'A':
        if (const auto length = pathNameLength(text, at, HistoryEntries::skip)) {
          if (const auto element = elementAt(tags, at, length)) {
            found.paths.push_back(element->text);
            at = element->textEnd;
            continue;
          }
        }
        break;
      case 'R':
        if (inHead && !block.relative) {
          const auto element = relativeAt(tags, at);
          if (element && !endsAtMediaEnd(text, *element)) {
            block.relative = element->text;
            at = element->textEnd;
            continue;
          }
        }
        break;
      case 'V':
        if (rest.starts_with(kStreamStart)) {
          closeStream(at);
          stream = at + kStreamStart.size();
          inStreamHead = true;
          isStill = stillDuration = false;
          at += kStreamStart.size();
          continue;
        }
        if (inHead && !block.streamRef && rest.starts_with(kStreamRef)) {
          const std::string_view digits = rest.substr(kStreamRef.size());
          std::size_t count = 0;
          while (count < digits.size() && digits[count] >= '0' && digits[count] <= '9') ++count;
          if (count > 0 && count < digits.size() && digits[count] == '"') {
            block.streamRef = digits.substr(0, count);
          }
        }
        break;
      case 'I':
        if (stream && inStreamHead && rest.starts_with(kIsStill)) isStill = true;
        break;
      case 'D':
        if (stream && inStreamHead && rest.starts_with(kStillDuration)) stillDuration = true;
        break;
      default:
        break;
    }
    ++at;
  }
  closeStream(text.size());
  found.blocks.back().endPath = found.paths.size();
  return found;
}

// A block's relative path: the components below the shared folder, and how many
// levels it climbs (every "..", wherever it stands).
struct RelativeParts {
  std::vector<std::string> tail;
  std::size_t levels = 0;
};

RelativeParts relativeParts(const std::string& relative) {
  RelativeParts parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view piece = std::string_view(relative).substr(start, end - start);
    if (piece == "..") {
      ++parts.levels;
    } else if (!piece.empty() && piece != ".") {
      parts.tail.emplace_back(piece);
    }
    start = end + 1;
  }
  return parts;
}

// True when the path's last components (as the platform splits it: a leading and a
// trailing "/" are components of their own, empty pieces are dropped) are `parts`.
bool endsWithParts(std::string_view path, const std::vector<std::string>& parts) {
  // A trailing "/" would be the last component, and no part is "/".
  if (path.size() > 1 && path.ends_with('/')) return false;
  std::size_t end = path.size();
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return false;
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (!text::same(path.substr(start, end - start), *part)) return false;
    end = start;
  }
  return true;
}

// `up` and `tail` when the path ends with the relative path's components.
void placeRelatively(Link& link, const RelativeParts& relative) {
  const std::size_t count = relative.tail.size();
  if (count == 0 || count > INT_MAX || relative.levels >= INT_MAX) return;
  if (!endsWithParts(link.path, relative.tail)) return;
  link.up = static_cast<int>(relative.levels) + 1;
  link.tail = static_cast<int>(count);
}

// The text after the last "/", trailing slashes left out.
std::string_view lastComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One segment of a rewrite: its path elements and relative paths, in text order.
class Segment {
 public:
  enum class Kind { path, relative };

  Segment(std::string_view text, std::string& out, const std::string& home, const PathMap& map)
      : text_(text), out_(out), home_(home), map_(map) {}

  void add(const Element& element, Kind kind) { elements_.push_back({element, kind}); }

  // Writes text[start, end) with the segment's replacements, then forgets the segment.
  void flush(std::size_t start, std::size_t end) {
    std::vector<std::optional<std::string>> replacements(elements_.size());
    // Old file name (NFC) → new path; only paths re-pointed in this segment count.
    std::unordered_map<std::string, std::string> moved;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      const auto& [element, kind] = elements_[i];
      if (kind != Kind::path) continue;
      const std::string old = unescape(element.text);
      auto newPath = map_(old);
      if (!newPath) continue;
      std::string& replacement = replacements[i].emplace(1, '<');
      replacement.append(element.name).append(1, '>').append(escape(*newPath)).append("</");
      moved[text::nfc(lastComponent(old))] = std::move(*newPath);
    }
    if (!moved.empty()) {
      for (std::size_t i = 0; i < elements_.size(); ++i) {
        const auto& [element, kind] = elements_[i];
        if (kind != Kind::relative) continue;
        const auto target = moved.find(text::nfc(lastComponent(unescape(element.text))));
        if (target == moved.end()) continue;
        const auto location = relativePath(home_, target->second);
        if (!location) continue;
        // A file in the project's own folder is written "./name".
        const std::string path = (location->up == 0 ? "./" : "") + location->joined();
        replacements[i].emplace("<RelativePath>").append(escape(path)).append("</");
      }
    }
    std::size_t copied = start;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (!replacements[i]) continue;
      const Element& element = elements_[i].first;
      out_.append(text_.substr(copied, element.start - copied));
      out_ += *replacements[i];
      copied = element.textEnd + 2;
    }
    out_.append(text_.substr(copied, end - copied));
    elements_.clear();
  }

 private:
  std::string_view text_;
  std::string& out_;
  const std::string& home_;
  const PathMap& map_;
  std::vector<std::pair<Element, Kind>> elements_;
};

}  // namespace

// Five entities, decoded as if replaced one after the other in the order "&lt;", "&gt;",
// "&quot;", "&apos;", "&amp;": entities never overlap and only "&amp;" yields "&", so
// one pass that does not look again at what it produced gives the same text. So
// "&amp;lt;" reads "&lt;", and numeric references stay as they are.
std::string unescape(std::string_view escaped) {
  if (escaped.find('&') == std::string_view::npos) return std::string(escaped);
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(escaped.size());
  std::size_t at = 0;
  while (at < escaped.size()) {
    const std::size_t amp = escaped.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(escaped.substr(at));
      break;
    }
    out.append(escaped.substr(at, amp - at));
    at = amp + 1;
    char decoded = '&';
    for (const auto& [entity, character] : kEntities) {
      if (escaped.substr(amp).starts_with(entity)) {
        decoded = character;
        at = amp + entity.size();
        break;
      }
    }
    out += decoded;
  }
  return out;
}

std::string escape(std::string_view plain) {
  std::string out;
  out.reserve(plain.size() + 8);
  for (const char c : plain) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::size_t inflatedLimit(std::size_t compressedSize) {
  constexpr std::size_t kFloor = std::size_t{256} << 20;
  constexpr std::size_t kCeiling = std::size_t{2} << 30;
  if (compressedSize >= kCeiling / 64) return kCeiling;
  return std::max(kFloor, compressedSize * 64);
}

Bytes zlibStream(ByteView bytes, Direction direction, std::size_t limit) {
  Bytes out;
  runStream(bytes, direction, limit, out);
  return out;
}

namespace {

// The project text, and the inflated bytes it lies in when the project was compressed.
struct Text {
  Buffer inflated;
  std::string_view text;
};

Text decoded(ByteView bytes) {
  // Larger input cannot be handed to zlib in one call.
  if (bytes.size() > kLargestInput) fail(kDamaged);
  Text decoded;
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    runStream(bytes, Direction::inflate, inflatedLimit(bytes.size()), decoded.inflated);
    decoded.text = decoded.inflated.view();
  } else {
    decoded.text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  if (!text::isValidUtf8(decoded.text) || decoded.text.find("<PremiereData") == std::string_view::npos) {
    fail(kNotPremiere);
  }
  return decoded;
}

}  // namespace

std::vector<Link> links(ByteView bytes) {
  const Text project = decoded(bytes);
  const MediaBlocks found = scan(project.text);

  std::vector<Link> out;
  // Never grows past this, so the paths that `listed` views stay where they are.
  out.reserve(found.paths.size());
  std::unordered_map<std::string_view, std::size_t> listed;  // NFC path → index in out
  std::deque<std::string> composed;                          // NFC forms of non-ASCII paths
  for (const Block& block : found.blocks) {
    if (block.firstPath == block.endPath) continue;
    const bool still = block.streamRef && found.stills.contains(*block.streamRef);
    const RelativeParts relative = block.relative ? relativeParts(unescape(*block.relative)) : RelativeParts{};
    for (std::size_t i = block.firstPath; i < block.endPath; ++i) {
      // Most paths are named more than once and need no unescaping: look them up as
      // they stand.
      const std::string_view escaped = found.paths[i];
      const bool plain = escaped.find('&') == std::string_view::npos;
      const std::string unescaped = plain ? std::string() : unescape(escaped);
      const std::string_view path = plain ? escaped : std::string_view(unescaped);
      const bool ascii = text::isAscii(path);
      std::string nfc = ascii ? std::string() : text::nfc(path);
      const auto entry = listed.find(ascii ? path : std::string_view(nfc));
      if (entry != listed.end()) {
        if (!still) out[entry->second].single.reset();
        continue;
      }
      Link link(std::string(path), Link::Use::media, false);
      // Relative paths and URLs in path elements are not links.
      if (!link.path.starts_with('/') && !link.fromPC()) continue;
      placeRelatively(link, relative);
      if (still) link.single = true;
      out.push_back(std::move(link));
      listed.emplace(ascii ? std::string_view(out.back().path) : std::string_view(composed.emplace_back(std::move(nfc))),
                     out.size() - 1);
    }
  }
  return out;
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  const Text project = decoded(bytes);
  const std::string_view text = project.text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  Segment segment(text, out, home, map);

  // Segments end at every block opening and every media closing tag; both are copied.
  std::size_t segmentStart = 0;
  Tags tags(text);
  std::size_t at = 0;
  while ((at = tags.next(at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    const std::string_view separator = rest.starts_with(kMediaStart) ? kMediaStart
                                       : rest.starts_with(kMediaEnd) ? kMediaEnd
                                                                     : std::string_view();
    if (!separator.empty()) {
      segment.flush(segmentStart, at);
      out += separator;
      at = segmentStart = at + separator.size();
      continue;
    }
    std::optional<Element> element;
    auto kind = Segment::Kind::path;
    if (const auto length = pathNameLength(text, at, HistoryEntries::include)) {
      element = elementAt(tags, at, length);
    } else if ((element = relativeAt(tags, at))) {
      kind = Segment::Kind::relative;
    }
    if (element && !endsAtMediaEnd(text, *element)) {
      segment.add(*element, kind);
      at = element->textEnd;
      continue;
    }
    ++at;
  }
  segment.flush(segmentStart, text.size());
  return zlibStream(view(out), Direction::deflate);
}

}  // namespace vantrel::Premiere
