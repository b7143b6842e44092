#include "core/formats/Premiere.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/ZlibFlow.h"
#include "core/platform/Text.h"

namespace vantrel::Premiere {
namespace {

constexpr const char* kNotPremiere = "This isn't a Premiere project, or it's damaged.";
constexpr const char* kDamaged = "This Premiere project is damaged.";
constexpr const char* kCannotStart = "Couldn't start reading this project.";

// zlib counts its input in 32 bits; a project file this large is refused as damaged.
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
constexpr std::string_view kRoot = "<PremiereData";
constexpr std::string_view kRelativeName = "RelativePath";

[[noreturn]] void fail(const char* message, ReadError::Code code = ReadError::Code::damaged) {
  throw ReadError::because(code, message);
}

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

// Runs the whole input through one zlib stream into `out`, kStep bytes of output per call.
void runStream(ByteView input, Direction direction, std::size_t limit, Bytes& out) {
  if (input.size() > kLargestInput) fail(kDamaged, ReadError::Code::tooLarge);
  const bool inflating = direction == Direction::inflate;
  Flow flow(inflating ? Flow::Mode::inflating : Flow::Mode::deflating, kDamaged, Flow::Wrapper::gzip, kCannotStart);
  flow.input(input);
  // Deflating has all its input at once.
  const Flow::Flush flush = inflating ? Flow::Flush::none : Flow::Flush::finish;
  // One allocation of the right size where the size is known; otherwise it doubles,
  // never beyond one byte over the limit.
  const std::size_t ceiling = limit < SIZE_MAX ? limit + 1 : limit;
  out.resize(std::min(expectedSize(input, direction), ceiling));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(std::min(out.size() * 2 + kStep, ceiling));
    const std::size_t room = std::min(kStep, out.size() - used);
    const Flow::Run run = flow.run(std::span(out.data() + used, room), flush);
    used += run.produced;
    if (used > limit) fail(kDamaged, ReadError::Code::tooLarge);
    // Bytes after the end of the first stream are never looked at.
    if (run.outcome == Flow::Outcome::ended) break;
    if (run.outcome != Flow::Outcome::progressed || run.produced == 0) fail(kDamaged);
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

  // The first "<" at or after `from` that may start something the format looks at, or
  // npos: "<" followed by one of "MFARVID", or "</" followed by "M" or "V" (the closing
  // tags of media and streams), or a "<" too near the end to tell.
  std::size_t nextOpening(std::size_t from) {
    while (from < text_.size()) {
      const std::size_t base = from & ~std::size_t{63};
      if (base != openingBase_) {
        openingBase_ = base;
        openings_ = openingsAt(base);
      }
      const std::uint64_t ahead = openings_ >> (from - base);
      if (ahead != 0) return from + static_cast<std::size_t>(std::countr_zero(ahead));
      from = base + 64;
    }
    return std::string_view::npos;
  }

 private:
  static bool opens(char c) { return c == 'M' || c == 'F' || c == 'A' || c == 'R' || c == 'V' || c == 'I' || c == 'D'; }

  // Of the "<" in the 64 bytes at `base`, those that may open something: a look at the
  // byte after each is cheaper than comparing every byte with every letter.
  std::uint64_t openingsAt(std::size_t base) const {
    std::uint64_t mask = maskAt(base);
    for (std::uint64_t rest = mask; rest != 0; rest &= rest - 1) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(rest));
      if (text_.size() - at < 3) continue;
      const char next = text_[at + 1];
      if (opens(next) || (next == '/' && (text_[at + 2] == 'M' || text_[at + 2] == 'V'))) continue;
      mask &= ~(std::uint64_t{1} << (at - base));
    }
    return mask;
  }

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
  std::size_t openingBase_ = std::string_view::npos;
  std::uint64_t openings_ = 0;
};

// One element "<name>text</" whose text is one or more characters other than "<".
struct Element {
  std::size_t start;  // the "<" of the opening tag
  std::string_view name;
  std::size_t textEnd;  // the "<" of "</"
  std::string_view text;
  bool closesMedia;  // the "</" is the media object's closing tag
};

enum class Seen { element, none, later };  // later: the text that follows decides

// Every literal split and pattern of the format starts with "<", and no two of them
// start at the same "<"; a "<" is undecided while fewer bytes than this follow it.
constexpr std::size_t kLookahead = 64;

Seen elementAt(Tags& tags, std::size_t start, std::size_t nameLength, bool final, Element& element) {
  const std::string_view text = tags.text();
  const std::size_t close = start + 1 + nameLength;
  if (close >= text.size()) return final ? Seen::none : Seen::later;
  if (text[close] != '>') return Seen::none;
  const std::size_t textStart = close + 1;
  const std::size_t textEnd = tags.next(textStart);
  if (textEnd == std::string_view::npos) return final ? Seen::none : Seen::later;
  if (textEnd == textStart) return Seen::none;
  if (!final && text.size() - textEnd < kMediaEnd.size()) return Seen::later;
  if (textEnd + 1 >= text.size() || text[textEnd + 1] != '/') return Seen::none;
  element = Element{start, text.substr(start + 1, nameLength), textEnd, text.substr(textStart, textEnd - textStart),
                    text.substr(textEnd).starts_with(kMediaEnd)};
  return Seen::element;
}

// The digits at `from`, when a double quote follows them; nothing for none or another
// character. Later when the digits run to the end of text that goes on.
struct Digits {
  Seen seen;
  std::string_view digits;
};

Digits quotedDigits(std::string_view text, std::size_t from, bool final) {
  std::size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == text.size()) return {final ? Seen::none : Seen::later, {}};
  if (end == from || text[end] != '"') return {Seen::none, {}};
  return {Seen::element, text.substr(from, end - from)};
}

enum class PathKind { reported, history };

// Whether more text follows the window.
enum class Rest { follows, none };

// Visits every "<" of the window in order and tells `visit` what each one starts; stops
// at the first "<" that the text after the window decides (when some follows) and returns
// where. The reader and the rewriter see the same events, so a rewrite changes exactly
// what the reader reads.
template <class Visitor>
std::size_t walk(std::string_view text, Rest after, Visitor& visit) {
  const bool final = after == Rest::none;
  Tags tags(text);
  std::size_t at = 0;
  // A "<" that starts nothing of these needs no look.
  while ((at = tags.nextOpening(at)) != std::string_view::npos) {
    if (!final && text.size() - at < kLookahead) return at;
    const std::string_view rest = text.substr(at);
    if (rest.size() < 2) break;
    Element element{};
    switch (rest[1]) {
      case 'M':
        if (rest.starts_with(kMediaStart)) {
          visit.mediaStart(at);
          at += kMediaStart.size();
          continue;
        }
        if (rest.starts_with("<MediaFileHistory")) {
          // The history entries ("MediaFileHistory" and digits) are rewritten but never reported.
          std::size_t length = 16;
          while (length + 1 < rest.size() && rest[length + 1] >= '0' && rest[length + 1] <= '9') ++length;
          if (length + 1 == rest.size() && !final) return at;
          const Seen seen = elementAt(tags, at, length, final, element);
          if (seen == Seen::later) return at;
          if (seen == Seen::element) {
            visit.path(element, PathKind::history);
            at = element.textEnd;
            continue;
          }
        }
        break;
      case '/':
        if (rest.starts_with(kMediaEnd)) {
          visit.mediaEnd(at);
          at += kMediaEnd.size();
          continue;
        }
        if (rest.starts_with(kStreamEnd)) visit.streamEnd();
        break;
      case 'F':
      case 'A': {
        const std::size_t length = rest.substr(1).starts_with("FilePath")              ? 8
                                   : rest.substr(1).starts_with("ActualMediaFilePath") ? 19
                                                                                       : 0;
        if (length == 0) break;
        const Seen seen = elementAt(tags, at, length, final, element);
        if (seen == Seen::later) return at;
        if (seen == Seen::element) {
          visit.path(element, PathKind::reported);
          at = element.textEnd;
          continue;
        }
        break;
      }
      case 'R': {
        if (!rest.substr(1).starts_with(kRelativeName)) break;
        const Seen seen = elementAt(tags, at, kRelativeName.size(), final, element);
        if (seen == Seen::later) return at;
        if (seen == Seen::element) {
          visit.relative(element);
          at = element.textEnd;
          continue;
        }
        break;
      }
      case 'V':
        if (rest.starts_with(kStreamStart)) {
          const Digits id = quotedDigits(text, at + kStreamStart.size(), final);
          if (id.seen == Seen::later) return at;
          // Only an identifier of digits can be referred to.
          visit.streamStart(id.seen == Seen::element ? std::optional(id.digits) : std::nullopt);
          at += kStreamStart.size();
          continue;
        }
        if (rest.starts_with(kStreamRef)) {
          const Digits ref = quotedDigits(text, at + kStreamRef.size(), final);
          if (ref.seen == Seen::later) return at;
          if (ref.seen == Seen::element) visit.streamRef(ref.digits);
        }
        break;
      case 'I':
        if (rest.starts_with(kIsStill)) visit.isStill();
        break;
      case 'D':
        if (rest.starts_with(kStillDuration)) visit.stillDuration();
        break;
      default:
        break;
    }
    ++at;
  }
  return text.size();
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

// The form in which `links` reports each path: the first of its canonically equivalent
// forms among the elements it reads. The map is asked with that form, so a map keyed by
// the reported paths re-points every element, whichever form it is stored in.
class ReportedForms {
 public:
  // Every path element that `links` reads, in text order, unescaped.
  void saw(const std::string& path) {
    // ASCII text is its own composed form, so it is always reported as it stands.
    if (text::isAscii(path)) return;
    Link link(path, Link::Use::media, Link::Entry::file);
    if (!link.path.starts_with('/') && !link.fromPC()) return;
    forms_.try_emplace(text::nfc(path), path);
  }

  // The reported form of `path`, or `path` itself when `links` has not reported it yet.
  const std::string& of(const std::string& path) const {
    if (forms_.empty() || text::isAscii(path)) return path;
    const auto found = forms_.find(text::nfc(path));
    return found == forms_.end() ? path : found->second;
  }

 private:
  std::unordered_map<std::string, std::string> forms_;  // NFC form → reported form
};

// Checks UTF-8 across the pieces of a text: a sequence cut at the end of a piece is
// finished with the start of the next.
class Utf8Check {
 public:
  bool feed(std::string_view piece) {
    if (held_ > 0) {
      const std::size_t need = length(held_bytes_[0]) - held_;
      const std::size_t take = std::min(need, piece.size());
      std::memcpy(held_bytes_.data() + held_, piece.data(), take);
      held_ += take;
      piece.remove_prefix(take);
      if (take < need) return true;
      if (!text::isValidUtf8(std::string_view(held_bytes_.data(), held_))) return false;
      held_ = 0;
    }
    const std::size_t cut = cutAtEnd(piece);
    std::memcpy(held_bytes_.data(), piece.data() + piece.size() - cut, cut);
    held_ = cut;
    return text::isValidUtf8(piece.substr(0, piece.size() - cut));
  }
  // At the end of the text nothing may be left unfinished.
  bool finish() const { return held_ == 0; }

 private:
  static std::size_t length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  }
  // How many bytes at the end begin a sequence that the piece does not finish.
  static std::size_t cutAtEnd(std::string_view piece) {
    for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
      const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;
      return length(static_cast<char>(byte)) > back ? back : 0;
    }
    return 0;
  }

  std::array<char, 4> held_bytes_{};
  std::size_t held_ = 0;
};

// Looks for a literal across the pieces of a text.
class Marker {
 public:
  explicit Marker(std::string_view literal) : literal_(literal) {}

  void feed(std::string_view piece) {
    if (found_) return;
    // The literal may straddle the edge: the end of what came before and this start.
    std::array<char, 64> edge{};
    const std::size_t head = std::min(piece.size(), literal_.size() - 1);
    std::memcpy(edge.data(), tail_.data(), tailSize_);
    std::memcpy(edge.data() + tailSize_, piece.data(), head);
    if (std::string_view(edge.data(), tailSize_ + head).find(literal_) != std::string_view::npos ||
        piece.find(literal_) != std::string_view::npos) {
      found_ = true;
      return;
    }
    const std::size_t keep = literal_.size() - 1;
    if (piece.size() >= keep) {
      std::memcpy(tail_.data(), piece.data() + piece.size() - keep, keep);
      tailSize_ = keep;
    } else {
      const std::size_t drop = tailSize_ + piece.size() > keep ? tailSize_ + piece.size() - keep : 0;
      std::memmove(tail_.data(), tail_.data() + drop, tailSize_ - drop);
      tailSize_ -= drop;
      std::memcpy(tail_.data() + tailSize_, piece.data(), piece.size());
      tailSize_ += piece.size();
    }
  }
  bool found() const { return found_; }

 private:
  std::string_view literal_;
  std::array<char, 32> tail_{};
  std::size_t tailSize_ = 0;
  bool found_ = false;
};

// The project text read from a source a window at a time: a gzip member inflated (the
// first two bytes 1F 8B), anything else as it is. Each window is the text kept from the
// last one followed by up to `step` new bytes. Every byte is checked to be UTF-8 before
// it is shown, and the text must hold the root element somewhere (finish()).
class TextReader {
 public:
  TextReader(const ByteStream& source, std::size_t step)
      : source_(source),
        step_(std::max<std::size_t>(step, 1)),
        inputSize_(std::max<std::size_t>(step_, 2)),
        input_(std::make_unique_for_overwrite<std::uint8_t[]>(inputSize_)) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Adds text to the window; false at the end of the text, when nothing was added.
  bool more() {
    if (!started_) start();
    const std::size_t before = size_;
    if (ended_) return false;
    makeRoom(std::max(step_, firstPlain_));
    if (flow_) {
      inflateRoom();
    } else if (firstPlain_ > 0) {
      std::memcpy(text_.get() + size_, input_.get(), firstPlain_);
      size_ += firstPlain_;
      firstPlain_ = 0;
    } else {
      const std::size_t got = read(std::span(reinterpret_cast<std::uint8_t*>(text_.get()) + size_, step_));
      if (got == 0) ended_ = true;
      size_ += got;
    }
    const std::string_view added(text_.get() + before, size_ - before);
    if (!utf8_.feed(added)) {
      drain();
      fail(kNotPremiere);
    }
    root_.feed(added);
    return size_ > before;
  }

  std::string_view window() const { return {text_.get(), size_}; }

  // Drops the window's text before `offset`.
  void keepFrom(std::size_t offset) {
    std::memmove(text_.get(), text_.get() + offset, size_ - offset);
    size_ -= offset;
  }

  // After the last window: the whole text was UTF-8 and held the root element.
  void finish() const {
    if (!utf8_.finish() || !root_.found()) fail(kNotPremiere);
  }

 private:
  std::size_t read(std::span<std::uint8_t> into) {
    const std::size_t got = source_(into);
    read_ += got;
    if (read_ > kLargestInput) fail(kDamaged, ReadError::Code::tooLarge);
    return got;
  }

  // The first bytes say whether the project is compressed.
  void start() {
    started_ = true;
    std::size_t got = 0;
    while (got < 2) {
      const std::size_t more = read(std::span(input_.get() + got, inputSize_ - got));
      if (more == 0) break;
      got += more;
    }
    if (got >= 2 && input_[0] == 0x1F && input_[1] == 0x8B) {
      flow_.emplace(Flow::Mode::inflating, kDamaged, Flow::Wrapper::gzip, kCannotStart);
      flow_->input(ByteView(input_.get(), got));
    } else {
      firstPlain_ = got;
      if (got == 0) ended_ = true;
    }
  }

  void makeRoom(std::size_t room) {
    if (capacity_ - size_ >= room) return;
    capacity_ = size_ + std::max(room, size_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity_);
    if (size_ > 0) std::memcpy(grown.get(), text_.get(), size_);
    text_ = std::move(grown);
  }

  // Inflates until `step_` bytes of room are filled or the stream ends. Only the first
  // gzip member is read; bytes after it are never looked at.
  void inflateRoom() {
    std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(text_.get() + size_), step_);
    while (!room.empty()) {
      if (flow_->unread() == 0 && !inputEnded_) {
        const std::size_t got = read(std::span(input_.get(), inputSize_));
        if (got == 0) inputEnded_ = true;
        flow_->input(ByteView(input_.get(), got));
      }
      const Flow::Run run = flow_->run(room, Flow::Flush::none);
      room = room.subspan(run.produced);
      size_ += run.produced;
      inflated_ += run.produced;
      if (inflated_ > inflatedLimit(read_)) fail(kDamaged, ReadError::Code::tooLarge);
      if (run.outcome == Flow::Outcome::ended) {
        ended_ = true;
        break;
      }
      // Without input to go on, the stream was cut short.
      if (flow_->unread() == 0 && inputEnded_) fail(kDamaged, ReadError::Code::cutShort);
      const bool waiting = run.outcome == Flow::Outcome::stuck && flow_->unread() == 0;
      if (run.outcome != Flow::Outcome::progressed && !waiting) fail(kDamaged);
    }
  }

  // Text that is not UTF-8 makes the project unreadable, but a damaged stream after it
  // is reported as such, as when the whole stream is inflated first.
  void drain() {
    while (flow_ && !ended_) {
      size_ = 0;
      inflateRoom();
    }
  }

  const ByteStream& source_;
  std::size_t step_;
  std::size_t inputSize_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t firstPlain_ = 0;
  std::uint64_t read_ = 0;
  std::uint64_t inflated_ = 0;
  std::optional<Flow> flow_;  // only for a gzip member
  bool started_ = false;
  bool inputEnded_ = false;
  bool ended_ = false;
  Utf8Check utf8_;
  Marker root_{kRoot};
};

// Deflates text into one gzip member (level 6, window bits 31, memory level 8, default
// strategy) and hands each filled 262,144-byte room to the sink.
class GzipWriter {
 public:
  explicit GzipWriter(const ByteSink& sink)
      : sink_(sink),
        flow_(Flow::Mode::deflating, kDamaged, Flow::Wrapper::gzip, kCannotStart),
        room_(std::make_unique_for_overwrite<std::uint8_t[]>(kStep)) {}
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  void write(std::string_view text) {
    while (!text.empty()) {
      const std::size_t piece = std::min(text.size(), Flow::kMostInput);
      flow_.input(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), piece));
      while (flow_.unread() > 0) run(Flow::Flush::none);
      text.remove_prefix(piece);
    }
  }

  void finish() {
    while (run(Flow::Flush::finish) != Flow::Outcome::ended) {
    }
    if (used_ > 0) sink_(ByteView(room_.get(), used_));
  }

 private:
  Flow::Outcome run(Flow::Flush flush) {
    const Flow::Run result = flow_.run(std::span(room_.get() + used_, kStep - used_), flush);
    const bool fine = result.outcome == Flow::Outcome::progressed || result.outcome == Flow::Outcome::ended;
    if (!fine) fail(kDamaged);
    used_ += result.produced;
    if (used_ == kStep) {
      sink_(ByteView(room_.get(), kStep));
      used_ = 0;
    }
    return result.outcome;
  }

  const ByteSink& sink_;
  Flow flow_;
  std::unique_ptr<std::uint8_t[]> room_;
  std::size_t used_ = 0;  // of the room, not yet handed to the sink
};

// Gathers the links as the walk goes. A block's relative path and video stream are the
// first ones in its head, so the paths that come before them wait until the head ends;
// whether a stream is a still may be told anywhere in the project, so `single` is
// settled at the end.
class LinkReader {
 public:
  void window(std::string_view) {}
  void stoppedAt(std::size_t) {}
  void mediaStart(std::size_t) {
    settle();
    block_ = Block{};
  }
  void mediaEnd(std::size_t) {
    if (!block_.inHead) return;
    block_.inHead = false;
    settle();
  }
  void path(const Element& element, PathKind kind) {
    if (kind == PathKind::history) return;
    if (block_.settled) {
      add(element.text);
    } else {
      waiting_.emplace_back(element.text);
    }
  }
  void relative(const Element& element) {
    if (!block_.inHead || block_.relative || element.closesMedia) return;
    block_.relative = unescape(element.text);
    if (block_.ref) settle();
  }
  void streamStart(std::optional<std::string_view> id) {
    stream_ = Stream{.open = true, .inHead = true, .id = id ? std::optional<std::string>(*id) : std::nullopt};
  }
  void streamEnd() { stream_.inHead = false; }
  void streamRef(std::string_view digits) {
    if (!block_.inHead || block_.ref) return;
    block_.ref = refNumber(digits);
    if (block_.relative) settle();
  }
  void isStill() {
    if (!stream_.open || !stream_.inHead) return;
    stream_.isStill = true;
    noteStill();
  }
  void stillDuration() {
    if (!stream_.open || !stream_.inHead) return;
    stream_.duration = true;
    noteStill();
  }

  std::vector<Link> finish() {
    settle();
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const Naming& naming = namings_[i];
      bool single = !naming.byOther;
      for (const std::uint32_t ref : naming.refs) single = single && stills_[ref];
      if (single) links_[i].single = true;
    }
    return std::move(links_);
  }

 private:
  struct Block {
    bool inHead = true;  // before the first "</Media>"
    bool settled = false;
    std::optional<std::string> relative;  // unescaped
    std::optional<std::uint32_t> ref;     // the video stream it refers to
    RelativeParts parts;
  };
  struct Stream {
    bool open = false;
    bool inHead = false;
    std::optional<std::string> id;
    bool isStill = false;
    bool duration = false;
  };
  // How the blocks that name a file use it: the streams they refer to, and whether one
  // referred to none (which is never a still).
  struct Naming {
    bool byOther = false;
    std::vector<std::uint32_t> refs;
  };

  std::uint32_t refNumber(std::string_view digits) {
    if (const auto known = refs_.find(digits); known != refs_.end()) return known->second;
    const auto number = static_cast<std::uint32_t>(stills_.size());
    refs_.emplace(std::string(digits), number);
    stills_.push_back(false);
    return number;
  }

  void noteStill() {
    if (stream_.isStill && stream_.duration && stream_.id) stills_[refNumber(*stream_.id)] = true;
  }

  void settle() {
    if (block_.settled) return;
    block_.settled = true;
    if (block_.relative) block_.parts = relativeParts(*block_.relative);
    for (const auto& escaped : waiting_) add(escaped);
    waiting_.clear();
  }

  void add(std::string_view escaped) {
    // Most paths are named more than once and need no unescaping: look them up as
    // they stand.
    std::string unescaped;
    std::string_view path = escaped;
    if (escaped.find('&') != std::string_view::npos) path = unescaped = unescape(escaped);
    const bool ascii = text::isAscii(path);
    std::string nfc = ascii ? std::string() : text::nfc(path);
    const std::string_view key = ascii ? path : std::string_view(nfc);
    if (const auto entry = listed_.find(key); entry != listed_.end()) {
      name(namings_[entry->second]);
      return;
    }
    Link link(std::string(path), Link::Use::media, Link::Entry::file);
    // Relative paths and URLs in path elements are not links.
    if (!link.path.starts_with('/') && !link.fromPC()) return;
    placeRelatively(link, block_.parts);
    links_.push_back(std::move(link));
    name(namings_.emplace_back());
    listed_.emplace(ascii ? std::string(path) : std::move(nfc), links_.size() - 1);
  }

  void name(Naming& naming) const {
    if (!block_.ref) {
      naming.byOther = true;
    } else if (naming.refs.empty() || naming.refs.back() != *block_.ref) {
      naming.refs.push_back(*block_.ref);
    }
  }

  Block block_;
  std::vector<std::string> waiting_;  // escaped paths of the head, before it settles
  Stream stream_;
  std::vector<Link> links_;
  std::vector<Naming> namings_;  // beside links_
  // Looked up by views of the text, without making a string first.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <class Value>
  using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

  TextMap<std::size_t> listed_;  // NFC path → index in links_
  TextMap<std::uint32_t> refs_;  // stream identifier → number
  std::vector<bool> stills_;     // by number
};

// Rewrites the text as the walk goes, into the gzip writer. Every segment is handled
// by itself: its path elements are re-pointed at once, but its relative paths wait for
// the segment's end, as a later file of the same name decides them; the text from the
// first of them on is held until then.
class Rewriter {
 public:
  Rewriter(const std::string& home, const PathMap& map, GzipWriter& out) : home_(home), map_(map), out_(out) {}

  // The walk's window; what was copied from the last one ended where it stopped.
  void window(std::string_view text) {
    text_ = text;
    copied_ = 0;
  }
  // Copies the window's text up to where the walk stopped.
  void stoppedAt(std::size_t at) {
    copyTo(at);
    if (holes_.empty() && held_.size() >= kStep) send();
  }

  void mediaStart(std::size_t at) { separator(at, kMediaStart); }
  void mediaEnd(std::size_t at) { separator(at, kMediaEnd); }

  void path(const Element& element, PathKind kind) {
    const std::string old = unescape(element.text);
    // The reader also reports a path whose element the media's closing tag ends.
    if (kind == PathKind::reported) reported_.saw(old);
    auto newPath = map_(reported_.of(old));
    if (!newPath) return;
    copyTo(element.start);
    held_.append(1, '<').append(element.name).append(1, '>').append(escape(*newPath));
    copied_ = element.textEnd;  // "</" and the rest of the closing tag follow unchanged
    moved_[text::nfc(lastComponent(old))] = std::move(*newPath);
  }

  void relative(const Element& element) {
    if (element.closesMedia) return;
    copyTo(element.start);
    holes_.push_back(Hole{held_.size(), element.textEnd - element.start});
    held_.append(text_.substr(element.start, element.textEnd - element.start));
    copied_ = element.textEnd;
  }

  void streamStart(std::optional<std::string_view>) {}
  void streamEnd() {}
  void streamRef(std::string_view) {}
  void isStill() {}
  void stillDuration() {}

  void finish() {
    endSegment();
    send();
    out_.finish();
  }

 private:
  // An opening relative-path element, "<RelativePath>" and its text, in held_.
  struct Hole {
    std::size_t at;
    std::size_t length;
  };

  void copyTo(std::size_t at) {
    held_.append(text_.substr(copied_, at - copied_));
    copied_ = at;
  }

  void separator(std::size_t at, std::string_view separator) {
    copyTo(at);
    endSegment();
    held_.append(separator);
    copied_ = at + separator.size();
  }

  void send() {
    out_.write(held_);
    held_.clear();
  }

  void endSegment() {
    if (!holes_.empty() && !moved_.empty()) {
      std::string tail;
      std::size_t copied = holes_.front().at;
      for (const Hole& hole : holes_) {
        tail.append(held_, copied, hole.at - copied);
        copied = hole.at + hole.length;
        const std::string_view element = std::string_view(held_).substr(hole.at, hole.length);
        const std::string_view text = element.substr(kRelativeName.size() + 2);
        const auto target = moved_.find(text::nfc(lastComponent(unescape(text))));
        const auto location = target == moved_.end() ? std::nullopt : relativePath(home_, target->second);
        if (!location) {
          tail.append(element);
          continue;
        }
        // A file in the project's own folder is written "./name".
        const std::string path = (location->up == 0 ? "./" : "") + location->joined();
        tail.append("<RelativePath>").append(escape(path));
      }
      tail.append(held_, copied);
      held_.resize(holes_.front().at);
      held_ += tail;
    }
    holes_.clear();
    moved_.clear();
  }

  const std::string& home_;
  const PathMap& map_;
  GzipWriter& out_;
  ReportedForms reported_;
  std::string_view text_;
  std::size_t copied_ = 0;
  std::string held_;  // rewritten text not yet deflated
  std::vector<Hole> holes_;
  std::unordered_map<std::string, std::string> moved_;  // old file name (NFC) → new path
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
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::size_t inflatedLimit(std::size_t compressedSize) {
  constexpr std::size_t kFloor = std::size_t{256} << 20;
  constexpr std::size_t kRatio = 64;
  if (compressedSize > SIZE_MAX / kRatio) return SIZE_MAX;
  return std::max(kFloor, compressedSize * kRatio);
}

Bytes zlibStream(ByteView bytes, Direction direction, std::size_t limit) {
  Bytes out;
  runStream(bytes, direction, limit, out);
  return out;
}

namespace {

ByteStream sourceOf(ByteView bytes) {
  // Larger input cannot come from a project file.
  if (bytes.size() > kLargestInput) fail(kDamaged, ReadError::Code::tooLarge);
  return [bytes, at = std::size_t{0}](std::span<std::uint8_t> into) mutable {
    const std::size_t count = std::min(into.size(), bytes.size() - at);
    if (count > 0) std::memcpy(into.data(), bytes.data() + at, count);
    at += count;
    return count;
  };
}

// Runs the whole text through `visit` a window at a time.
template <class Visitor>
void read(TextReader& reader, Visitor& visit) {
  while (reader.more()) {
    const std::string_view window = reader.window();
    visit.window(window);
    const std::size_t stop = walk(window, Rest::follows, visit);
    visit.stoppedAt(stop);
    reader.keepFrom(stop);
  }
  const std::string_view window = reader.window();
  visit.window(window);
  visit.stoppedAt(walk(window, Rest::none, visit));
  reader.finish();
}

}  // namespace

std::string projectText(ByteView bytes) {
  const ByteStream source = sourceOf(bytes);
  TextReader reader(source, kStep);
  std::string text;
  while (reader.more()) {
    text += reader.window();
    reader.keepFrom(reader.window().size());
  }
  reader.finish();
  return text;
}

std::vector<Link> links(ByteView bytes) { return links(sourceOf(bytes), kStep); }

std::vector<Link> links(const ByteStream& source) { return links(source, kStep); }

std::vector<Link> linksInFile(ByteSource& file) {
  std::uint64_t offset = 0;
  return links([&](std::span<std::uint8_t> into) {
    const std::size_t got = file.read(offset, into);
    offset += got;
    return got;
  });
}

std::vector<Link> links(const ByteStream& source, std::size_t step) {
  TextReader reader(source, step);
  LinkReader found;
  read(reader, found);
  return found.finish();
}

void relinked(const ByteStream& source, const std::string& home, const PathMap& map, const ByteSink& sink,
              std::size_t step) {
  TextReader reader(source, step);
  GzipWriter out(sink);
  Rewriter rewriter(home, map, out);
  read(reader, rewriter);
  rewriter.finish();
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  Bytes out;
  const bool compressed = bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
  out.reserve((compressed ? bytes.size() : bytes.size() / 4) + kStep);
  relinked(sourceOf(bytes), home, map, [&out](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  return out;
}

}  // namespace vantrel::Premiere
