#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/Bytes.h"

// Premiere Pro projects (.prproj): XML text, normally gzip-compressed. The text is read
// and rewritten by literal splits and hand-written scanning, never as an XML tree, so a
// rewrite changes only the characters of the elements it replaces. Pure functions of
// their inputs; any thread may call them at the same time.
namespace vantrel::Premiere {

// The project's media links, each path once, in the order of first appearance. A file
// is `single` only while every media block that names it uses it as a still image.
std::vector<Link> links(ByteView bytes);

// The bytes of a relinked copy, always gzip-compressed. `home` is the path the copy
// will have (relative paths are computed from it); `map` is asked with every unescaped
// path element and answers the new path, or nothing to keep the element as it is.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);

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
// times its size (XML projects compress about 10 to 20 times), at least 256 MiB and at
// most 2 GiB, so a small file can never inflate into gigabytes.
std::size_t inflatedLimit(std::size_t compressedSize);

}  // namespace vantrel::Premiere
