#pragma once

#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/Bytes.h"

// Cinema 4D scenes (.c4d): the paths of the assets they link. The scene's structure is not
// decoded: its two string encodings are found by scanning every byte position and kept
// when they look like the path of an asset. No state and no file input or output; any
// thread may call these at the same time.
namespace vantrel::Cinema4D {

// One link per distinct path, in order of first appearance: render outputs as "output",
// everything else as "media"; no relative locations. Textures of the content library
// ("asset" URLs of node materials) are not files on disk and give none. Throws
// ReadError::unreadable when the bytes are not a scene or are cut short.
std::vector<Link> links(ByteView bytes);

// The bytes of a copy whose strings point where `map` says. `map` is asked for each place
// a path is stored (duplicates included), with the path as links() reports it (also where
// the place holds it in another Unicode normalization form); nothing keeps that place as
// it is. Long strings are rewritten everywhere (relative to `home`'s folder when the new
// file lies inside it); short strings only inside "net.maxon.nbm" records, whose lengths
// are patched. Throws ReadError::unreadable, also when the map moves a short string that
// lies where no length can be patched, or to an absolute path that the string cannot hold
// so that it reads back as that path, and when the copy would read otherwise than written
// (bytes beside a new string coming to read as a path): the copy must not pass for relinked.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);

}  // namespace vantrel::Cinema4D
