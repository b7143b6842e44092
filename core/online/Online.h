#pragma once

#include <string>

namespace vantrel {

// Downloading online-only files into the download cache (core/files/OnlineCache.h).
namespace Online {

// Makes the cache root (and any missing folders above it) with mode 0700 and returns
// it. Throws FileError when it cannot be made or is not trusted.
std::string makeCacheRoot();

}  // namespace Online
}  // namespace vantrel
