#pragma once

#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/Bytes.h"

// Cinema 4D scenes (.c4d): the paths of the assets they link. The scene's structure is not
// decoded: its two string encodings are found by scanning every byte position and kept
// when they look like the path of an asset. No state and no file input or output; any
// thread may call these at the same time.
namespace vantrel::Cinema4D {

// One link per distinct path, in order of first appearance: render outputs as "output",
// everything else as "media"; no relative locations. Throws ReadError::unreadable when the
// bytes are not a scene or are cut short.
std::vector<Link> links(ByteView bytes);

// The bytes of a copy whose strings point where `map` says. `map` is asked with each place
// a path is stored (duplicates included); nothing keeps that place as it is. Long strings
// are rewritten everywhere (relative to `home`'s folder when the new file lies inside it);
// short strings only inside "net.maxon.nbm" records, whose lengths are patched. Throws
// ReadError::unreadable, also when the map moves a short string that lies where no length
// can be patched: that place would keep the old path, and the copy must not pass for
// relinked.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);

}  // namespace vantrel::Cinema4D
