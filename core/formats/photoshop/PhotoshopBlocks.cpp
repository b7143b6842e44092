#include "core/formats/photoshop/PhotoshopBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/Utf16.h"
#include "core/platform/Text.h"

namespace vantrel::Photoshop {
namespace {

// "Lr16" and "Lr32" hold layer records, whose blocks may again be "Lr16": real documents
// never nest them, so a deep nest is damage and must not exhaust the stack.
constexpr int kMostNesting = 8;
constexpr std::uint32_t kMostTextUnits = 8191;

// Reads a source through a small window, so that a walk over a large file reads only the
// parts it steps on: never the layers' image data or the merged image. Bytes in memory
// are looked at where they are. Every read past the end throws kDamaged.
class Window {
 public:
  explicit Window(ByteSource& source) : source_(source), size_(source.size()) {
    if (const auto memory = source.memory()) view_ = *memory;
  }

  std::uint64_t size() const { return size_; }
  [[noreturn]] static void damaged() { throw ReadError::unreadable(kDamaged); }

  // `count` bytes (at most kStep) at `at`, valid until the next call.
  const std::uint8_t* bytes(std::uint64_t at, std::size_t count) {
    if (at > size_ || count > size_ - at) damaged();
    if (at < start_ || at + count > start_ + view_.size()) fill(at, count);
    return view_.data() + (at - start_);
  }
  // Whether `literal` stands at `at` (false when it would reach past the end).
  bool matches(std::uint64_t at, std::string_view literal) {
    if (at > size_ || literal.size() > size_ - at) return false;
    return std::memcmp(bytes(at, literal.size()), literal.data(), literal.size()) == 0;
  }

 private:
  static constexpr std::size_t kStep = 64 * 1024;
  // A window starts a little before the byte asked for: the walk looks ahead for the next
  // signature and comes back for the length it passed.
  static constexpr std::uint64_t kBehind = 256;

  void fill(std::uint64_t at, std::size_t count) {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kStep);
    const std::uint64_t from = at - std::min(at, kBehind);
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, size_ - from));
    const std::size_t got = source_.read(from, {buffer_.get(), length});
    if (got < at - from + count) damaged();  // cut short since the source was made
    view_ = ByteView(buffer_.get(), got);
    start_ = from;
  }

  ByteSource& source_;
  std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  ByteView view_;
  std::uint64_t start_ = 0;
};

// Walks the sections, the layer records and the tagged blocks of one document. All
// offsets are absolute; every read goes through the window, which throws kDamaged.
class Walker {
 public:
  explicit Walker(Window& document)
      : window_(document),
        size_(document.size()),
        // Only the low byte of the version says whether this is the large format.
        wide_(number(5, 1) == 2 ? 8 : 4) {}

  std::vector<Block> run() {
    const std::uint64_t n = size_;
    const std::uint64_t colourData = number(26, 4);
    if (n < colourData + 34) damaged();
    const std::uint64_t resources = number(30 + colourData, 4);
    const std::uint64_t layerAndMask = 34 + colourData + resources;  // L
    const std::uint64_t layerInfo = layerAndMask + wide_;            // I
    if (n < layerInfo) damaged();
    const std::uint64_t merged = layerInfo + length(layerAndMask);  // E
    if (n < merged || n < layerInfo + wide_ || n < merged + 2) damaged();
    checkMergedImage(merged);

    if (layerInfo + wide_ >= merged) return {};  // no room for layer info
    const std::uint64_t records = layerInfo + wide_;
    const std::uint64_t globalMask = records + length(layerInfo);  // O
    if (n < globalMask + 4) damaged();
    const std::vector<Size> sizes{size(layerAndMask, wide_), size(layerInfo, wide_)};
    if (globalMask >= records + 2) {
      walkRecords(records + 2, globalMask, layerCount(records), sizes, 0);
    }
    const std::uint64_t globalLength = number(globalMask, 4);
    walk(globalMask + 4 + globalLength, merged, {size(layerAndMask, wide_)}, 0);
    return std::move(blocks_);
  }

 private:
  [[noreturn]] static void damaged() { Window::damaged(); }

  static Size size(std::uint64_t at, int wide) { return Size{static_cast<std::size_t>(at), wide}; }

  std::uint64_t number(std::uint64_t at, int width) {
    const std::uint8_t* bytes = window_.bytes(at, static_cast<std::size_t>(width));
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
  }

  // A section length of the document's width; an 8-byte one is clamped to n + 1, which
  // is enough to fail every check against the end.
  std::uint64_t length(std::uint64_t at) { return std::min(number(at, wide_), std::uint64_t{size_} + 1); }

  std::uint64_t layerCount(std::uint64_t at) {
    const auto count = static_cast<std::int16_t>(number(at, 2));
    return static_cast<std::uint64_t>(count < 0 ? -static_cast<std::int32_t>(count) : count);
  }

  bool signatureAt(std::uint64_t at) { return window_.matches(at, "8BI") || window_.matches(at, "8B6"); }

  // Raw and run-length merged image data must be complete; zip data is not checked. Only
  // the run-length table is read, never the image itself.
  void checkMergedImage(std::uint64_t merged) {
    const std::uint64_t n = size_;
    const std::uint64_t rows = number(12, 2) * number(14, 4);
    const std::uint64_t compression = number(merged, 2);
    if (compression == 1) {
      const int countWidth = wide_ == 8 ? 4 : 2;
      const std::uint64_t table = merged + 2;
      if (rows > (n - table) / countWidth) damaged();
      std::uint64_t end = table + rows * countWidth;
      for (std::uint64_t row = 0; row < rows; ++row) {
        end += number(table + row * countWidth, countWidth);
        if (end > n) damaged();
      }
    } else if ((compression & 0xFF) == 0) {
      const std::uint64_t rowBytes = (number(22, 2) * number(18, 4) + 7) / 8;
      const std::uint64_t available = n - merged - 2;
      if (rowBytes != 0 && rows > available / rowBytes) damaged();
    }
  }

  // `count` layer records from `at`, each inside `limit`. Channel information is
  // 2 + W bytes a channel; the record's extra data length encloses its blocks.
  void walkRecords(std::uint64_t at, std::uint64_t limit, std::uint64_t count, const std::vector<Size>& sizes,
                   int depth) {
    std::uint64_t record = at;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (record + 18 > limit) damaged();
      const std::uint64_t channels = number(record + 16, 2);
      const std::uint64_t extra = record + 30 + channels * (2 + wide_);  // X
      if (extra + 4 > limit) damaged();
      const std::uint64_t end = extra + 4 + number(extra, 4);
      if (end > limit || extra + 8 > end) damaged();
      const std::uint64_t mask = number(extra + 4, 4);
      if (extra + 12 + mask > end) damaged();
      const std::uint64_t name = extra + 12 + mask + number(extra + 8 + mask, 4);  // N
      if (name < end) {
        // The name is a length byte and the text, padded to a multiple of 4.
        const std::uint64_t first = name + ((number(name, 1) + 4) & ~std::uint64_t{3});
        auto inner = sizes;
        inner.push_back(size(extra, 4));
        walk(first, end, inner, depth);
      }
      record = end;
    }
  }

  // The tagged blocks between `at` and `limit`. Anything that is not a signature
  // (padding, unknown bytes) is stepped over one byte at a time.
  void walk(std::uint64_t at, std::uint64_t limit, const std::vector<Size>& sizes, int depth) {
    const std::uint64_t n = size_;
    while (at + 12 <= limit) {
      if (!signatureAt(at)) {
        ++at;
        continue;
      }
      const std::uint8_t* head = window_.bytes(at + 4, 4);
      std::string key(reinterpret_cast<const char*>(head), 4);
      std::uint64_t length = number(at + 8, 4);
      std::uint64_t start = at + 12;
      int width = 4;
      // The large format gives some keys 8-byte lengths. Rather than keep a list of them,
      // keep the 4-byte reading when it leads to the section's end or to a signature.
      if (wide_ == 8 && limit >= at + 16) {
        const bool fits = at + 12 + roundUp4(length) == limit || signatureAt(at + 12 + roundUp4(length)) ||
                          signatureAt(at + 12 + length);
        if (!fits) {
          length = std::min(number(at + 8, 8), n + 1);
          start = at + 16;
          width = 8;
        }
      }
      const std::uint64_t end = start + length;
      if (end > n) damaged();
      auto own = sizes;
      own.push_back(size(at + 8, width));
      if (key.starts_with("lnk") || key == "PxSc") {
        std::uint64_t padded = end;
        const std::uint64_t padEnd = std::min(start + roundUp4(length), limit);
        while (padded < padEnd && number(padded, 1) == 0) ++padded;
        const Range body{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
        blocks_.push_back(Block{key, body, own, static_cast<std::size_t>(padded)});
      }
      // 16- and 32-bit documents keep their layer records inside these blocks.
      if ((key == "Lr16" || key == "Lr32") && length >= 2) {
        if (depth >= kMostNesting) damaged();
        walkRecords(start + 2, end, layerCount(start), own, depth + 1);
      }
      at = end;
    }
  }

  Window& window_;
  std::uint64_t size_;
  int wide_;
  std::vector<Block> blocks_;
};

bool fromPC(const std::string& path) { return Link(path, Link::Use::media, Link::Entry::file).fromPC(); }

// The path a "fullPath" text names, or nothing when it is neither absolute nor a Windows
// path.
std::optional<std::string> cleanedPath(std::string path) {
  if (path.starts_with("file://")) path.erase(0, 7);
  if (path.find("%20") != std::string::npos && path.find(' ') == std::string::npos) {
    if (auto decoded = text::percentDecoded(path)) path = std::move(*decoded);
  }
  while (path.starts_with("//")) path.erase(0, 1);
  if (path.starts_with('/') && fromPC(path.substr(1))) path.erase(0, 1);  // /C:/Art → C:/Art
  if (path.starts_with('/') || fromPC(path)) return path;
  return std::nullopt;
}

// "relPath" holds the path from the document's folder: leading ".." climb, the rest must
// end the full path.
void addRelativeLocation(Link& link, const std::string& relative) {
  if (relative.empty() || relative.starts_with('/') || relative.starts_with("file:")) return;
  const auto parts = pathComponents(relative);
  std::size_t climbs = 0;
  while (climbs < parts.size() && parts[climbs] == "..") ++climbs;
  std::string joined;
  for (std::size_t i = climbs; i < parts.size(); ++i) {
    if (i > climbs) joined += '/';
    joined += parts[i];
  }
  if (link.path.ends_with("/" + joined)) {
    link.up = static_cast<int>(climbs) + 1;
    link.tail = static_cast<int>(parts.size() - climbs);
  }
}

}  // namespace

std::vector<Block> blocks(ByteSource& document) {
  Window window(document);
  if (document.size() < 35 || !window.matches(0, "8BPS")) {
    throw ReadError::unreadable(kNotPhotoshop);
  }
  return Walker(window).run();
}

std::vector<Block> blocks(ByteView document) {
  MemorySource source(document);
  return blocks(source);
}

std::optional<TextValue> textValue(ByteView data, std::string_view key, std::size_t from, std::size_t to) {
  const std::string needle = std::string(key) + "TEXT";
  const std::size_t found = find(data, needle, from, to);
  if (found == kNotFound) return std::nullopt;
  Cursor cursor(data, kDamaged);
  cursor.seek(found + needle.size());
  if (cursor.remaining() < 4) return std::nullopt;
  const std::uint32_t count = cursor.u32be();
  if (count > kMostTextUnits || cursor.remaining() < 2 * std::uint64_t{count}) return std::nullopt;
  auto value = utf16::decode(cursor.bytes(2 * std::uint64_t{count}), utf16::Order::bigEndian);
  if (!value) return std::nullopt;
  const auto first = value->find_first_not_of('\0');
  value->erase(0, std::min(first, value->size()));
  value->erase(value->find_last_not_of('\0') + 1);
  return TextValue{std::move(*value), cursor.offset()};
}

std::vector<Link> scan(ByteView data) {
  constexpr std::string_view kFullPath = "fullPathTEXT";
  std::vector<Link> links;
  std::size_t from = 0;
  for (std::size_t found; (found = find(data, kFullPath, from)) != kNotFound; from = found + kFullPath.size()) {
    const auto full = textValue(data, "fullPath", found, data.size());
    if (!full) continue;
    auto path = cleanedPath(full->value);
    if (!path) continue;
    Link link(std::move(*path), Link::Use::media, Link::Entry::file);
    // The relative path belongs to this descriptor only: it must come before the next
    // "fullPath".
    const std::size_t next = std::min(find(data, kFullPath, full->end), data.size());
    if (const auto relative = textValue(data, "relPath", full->end, next)) {
      addRelativeLocation(link, relative->value);
    }
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace vantrel::Photoshop
