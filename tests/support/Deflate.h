#pragma once

#include <string>
#include <string_view>

#include "core/platform/Bytes.h"

// zlib's deflate at level 6, as the applications save their compressed data, and the
// matching inflate, for the builders and their tests.
namespace vantrel::testing {

// Deflates `text` as one gzip member.
Bytes gzipText(std::string_view text);
// A zlib stream (zlib header, level 6).
Bytes zlibCompressed(std::string_view text);
// Inflates exactly one gzip member (no zlib header accepted); throws std::runtime_error
// when `bytes` is anything else.
std::string gunzip(ByteView bytes);

}  // namespace vantrel::testing
