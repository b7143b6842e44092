#pragma once

#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/Bytes.h"

// Illustrator documents (.ai): a PDF whose private data, in streams named by the keys
// "/AIPrivateData1", "/AIPrivateData2", ..., holds Illustrator's own PostScript-like text
// (plain, zlib or Zstandard); very old documents are that text alone. Pure functions of
// their inputs, without file input or output; any thread may call them at the same time.
namespace vantrel::Illustrator {

// The placed files, in the order of their blocks, each path once. Throws
// ReadError::unreadable with a finished sentence.
std::vector<Link> links(ByteView bytes);

// A relinked copy written as a whole new PDF: placed paths, include lines, relative
// locations, document-files lists and XMP file references point at what `map` answers
// (nothing keeps a path); the private data is stored again, zlib-compressed when it was
// compressed. `home` is the path the copy will have. Documents older than the PDF form
// are refused. Throws ReadError, a failure of deflate itself included.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);

}  // namespace vantrel::Illustrator
