#pragma once

#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/ByteSource.h"
#include "core/platform/Bytes.h"

// Photoshop documents (.psd and the large format .psb): their linked smart objects. No
// state and no file input or output; any thread may call these at the same time.
namespace vantrel::Photoshop {

// The linked smart objects of a document, in order of first appearance, each path once:
// media files, with `up` and `tail` where the document keeps a relative path that agrees.
// Throws ReadError::unreadable when the bytes are not a Photoshop document or are damaged.
std::vector<Link> links(ByteView bytes);
// The same from a file: only the sections, layer records and blocks that lead to links are
// read, never the layers' image data or the merged image. Also throws FileError when the
// file cannot be read.
std::vector<Link> linksInFile(ByteSource& file);

// The bytes of a copy whose linked smart objects point where `map` says. `home` is the path
// the copy will have (relative paths are made from it); `map` is asked with each path as
// `links` reports it, and nothing keeps that link as it is. Every length that encloses a
// changed block is patched; all other bytes come back unchanged. Documents embedded in
// linked layers are rewritten the same way. Throws ReadError::unreadable; never returns a
// partial result.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);

}  // namespace vantrel::Photoshop
