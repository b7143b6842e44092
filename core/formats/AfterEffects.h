#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/files/Link.h"
#include "core/formats/common/PathMap.h"
#include "core/platform/Bytes.h"

// After Effects projects (.aep): a RIFX file, a tree of chunks with big-endian 32-bit
// sizes. Every linked file is an alias chunk ("alas") holding a JSON object; aliases
// below a list of type "LRdr" (the render queue) are render outputs. Lists of type
// "btdk" are never entered. Pure functions of their inputs; any thread may call them.
//
// Failures are ReadError with a finished sentence, except an alias payload that is not
// JSON at all: its ReadError (damaged) carries the JSON parser's own message.
namespace vantrel::AfterEffects {

// One link per alias chunk met, in file order, duplicates included.
std::vector<Link> links(ByteView bytes);

// The bytes of a relinked copy: media aliases whose "fullpath" `map` answers are written
// again (relative location from `home`, the path the copy will have), and every list
// size and the container size follow the change in length. Everything else, including
// bytes after the container, comes back byte for byte.
Bytes relinked(ByteView bytes, const std::string& home, const PathMap& map);

// Called with the payload of each alias chunk and whether it lies below an "LRdr" list.
using AliasHandler = std::function<void(ByteView payload, Link::Use use)>;

// Walks a run of chunks (`depth` 0 is the top level). A remainder of fewer than 8 bytes
// ends the run; a chunk running past its run or lists nested 400 deep fail as damaged.
void walkChunks(ByteView run, Link::Use use, int depth, const AliasHandler& handler);

}  // namespace vantrel::AfterEffects
