#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/ByteSource.h"
#include "core/platform/Bytes.h"

// Premiere Pro projects (.prproj): XML text, normally gzip-compressed. The text is read
// and rewritten by literal splits and hand-written scanning, never as an XML tree, so a
// rewrite changes only the characters of the elements it replaces. Pure functions of
// their inputs; any thread may call them at the same time.
namespace vantrel::Premiere {

// The project's media links, each path once, in the order of first appearance. A file
// is `single` only while every media block that names it uses it as a still image.
std::vector<Link> links(ByteView bytes);
// The same, read from `source` as a stream: the text is inflated and scanned a piece at a
// time, so memory stays bounded whatever the project's size. `step` is how much text (and
// compressed input) each piece holds.
inline constexpr std::size_t kStep = 262'144;
std::vector<Link> links(const ByteStream& source);
std::vector<Link> links(const ByteStream& source, std::size_t step);
// The same, read in order from an open file.
std::vector<Link> linksInFile(ByteSource& file);

// The bytes of a relinked copy, always gzip-compressed. `home` is the path the copy
// will have (relative paths are computed from it); `map` is asked with every unescaped
// path element, in the form `links` reports it, and answers the new path, or nothing to
// keep the element as it is.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);
// The same as a stream: the copy's bytes go to `sink` as they are deflated, in pieces of
// at most kStep bytes. After a failure what the sink received is not a project.
using ByteSink = std::function<void(ByteView bytes)>;
void relinked(const ByteStream& source, const std::string& home, const PathMap& map, const ByteSink& sink,
              std::size_t step = kStep);

// Element texts as the format escapes them: writing escapes "&", "<" and ">" (quotes
// are written as they are); reading decodes "&lt;", "&gt;", "&quot;", "&apos;" and
// "&amp;" only, the ampersand last, so "&amp;lt;" reads "&lt;".
std::string escape(std::string_view plain);
std::string unescape(std::string_view escaped);

enum class Direction { inflate, deflate };

// Whole-buffer zlib: inflating detects a gzip or zlib header and stops after the first
// stream; deflating writes one gzip member. Output grows in 262,144-byte steps;
// inflating fails as damaged once it has produced more than `limit` bytes.
Bytes zlibStream(ByteView bytes, Direction direction, std::size_t limit = SIZE_MAX);

// How far `compressedSize` bytes may inflate before the project counts as damaged: 64
// times their size (XML projects compress about 10 to 20 times), and at least 256 MiB,
// so a small file can never inflate into gigabytes. A stream is held to it as it goes,
// with the compressed bytes read so far.
std::size_t inflatedLimit(std::size_t compressedSize);

}  // namespace vantrel::Premiere
