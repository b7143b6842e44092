#include "core/formats/illustrator/Illustrator.h"

#include <optional>
#include <set>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/common/ByteFind.h"
#include "core/formats/common/ZlibFlow.h"
#include "core/formats/illustrator/IllustratorBook.h"
#include "core/formats/illustrator/IllustratorPlaced.h"
#include "core/formats/illustrator/IllustratorRewrite.h"
#include "core/platform/Text.h"

namespace vantrel::Illustrator {

namespace {

// `up` and `tail` from a relative location such as "../Footage/": the leading ".."
// components and the rest, each counted with one more for the document's and the
// linked file's own names.
void placeRelative(Link& link, const std::string& relative) {
  int climbs = 0;
  int components = 0;
  bool climbing = true;
  for (const auto& part : pathComponents(relative)) {
    if (part == "/") continue;
    ++components;
    if (climbing && part == "..") {
      ++climbs;
    } else {
      climbing = false;
    }
  }
  link.up = climbs + 1;
  link.tail = components - climbs + 1;
}

// The relative location a block keeps for `path` as seen from `home`: "../" for each
// folder to climb, then each folder below the shared one followed by "/".
std::string relativeText(const std::string& home, const std::string& path) {
  const auto location = relativePath(home, path);
  if (!location) return {};
  std::string out;
  for (int i = 0; i < location->up; ++i) out += "../";
  for (std::size_t i = 0; i + 1 < location->parts.size(); ++i) out += location->parts[i] + "/";
  return out;
}

// The links of a document as its blocks come: each absolute or Windows path once.
class Collected {
 public:
  void add(const std::string& path, const std::optional<std::string>& relative) {
    Link link(path, Link::Use::media, Link::Entry::file);
    // Relative paths and bare names never become links.
    if (!path.starts_with('/') && !link.fromPC()) return;
    if (!seen_.insert(text::nfc(path)).second) return;
    if (relative && !relative->starts_with('/')) placeRelative(link, *relative);
    links_.push_back(std::move(link));
  }
  std::vector<Link>& links() { return links_; }

 private:
  std::vector<Link> links_;
  std::set<std::string> seen_;  // NFC forms
};

// The paths of `links`, composed.
std::vector<std::string> composed(const std::vector<Link>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(text::nfc(link.path));
  return out;
}

}  // namespace

std::vector<Link> links(ByteView bytes) {
  const Book book(bytes);
  const PrivateData data = book.privateData();
  Collected found;
  const Found record = [&](const std::string& path, const std::optional<std::string>& relative) {
    found.add(path, relative);
    return Answer{};
  };
  scan(data.compression, data.segments, record, {});
  return std::move(found.links());
}

Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map) {
  const Book book(bytes);
  if (!book.isPDF) throw ReadError::because(ReadError::Code::unsupported, kTooOld);
  const PrivateData data = book.privateData();

  // First pass: ask the map once for each path it answers.
  Renames renames;
  Collected expected;  // the links the copy must have
  const Found collect = [&](const std::string& path, const std::optional<std::string>& relative) {
    if (!renames.find(path)) {
      if (auto to = map(path)) renames.add(path, *to);
    }
    const std::string* to = renames.find(path);
    expected.add(to ? *to : path, relative);
    return Answer{};
  };
  scan(data.compression, data.segments, collect, {});

  // Second pass: the rewritten text, compressed again when it was compressed.
  // Zstandard private data is written back as zlib.
  const Compression packing = data.compression == Compression::plain ? Compression::plain : Compression::zlib;
  Bytes fresh = data.head;
  std::optional<Flow> flow;
  if (packing == Compression::zlib) {
    flow.emplace(Flow::Mode::deflating, kDamaged);
    bytes::append(fresh, kZlibMarker);
  }
  bool started = false;
  const Sink sink = [&](ByteView piece, Stream stream) {
    // The document-files list lies in the text's header, before the first rewritten path.
    Bytes edited;
    if (!started && !piece.empty()) {
      started = true;
      edited = documentFiles(piece, renames.folded());
      piece = edited;
    }
    if (flow) {
      flow->write(piece, stream == Stream::end ? Flow::Flush::finish : Flow::Flush::none, fresh);
    } else {
      bytes::append(fresh, piece);
    }
  };
  const Found rename = [&](const std::string& path, const std::optional<std::string>&) {
    const std::string* to = renames.find(path);
    if (!to) return Answer{};
    return Answer{*to, relativeText(home, *to)};
  };
  scan(data.compression, data.segments, rename, sink);
  flow.reset();
  Bytes copy = rewrite(fresh, packing, book, renames);

  // The rewrite follows the document's own table and structure; a document damaged in a
  // way that reading passes over can come out unreadable, or naming other files. Such a
  // copy must not pass for relinked.
  std::vector<Link> after;
  try {
    after = links(copy);
  } catch (const ReadError&) {
    throw ReadError::because(ReadError::Code::cantChange, kDamaged);
  }
  if (composed(after) != composed(expected.links())) throw ReadError::because(ReadError::Code::cantChange, kDamaged);
  return copy;
}

}  // namespace vantrel::Illustrator
