#pragma once

#include <filesystem>

namespace vantrel::update {

// Unpacks the tar archive `archive` (plain, gzip, xz, zstd or bzip2) into the existing
// empty folder `folder`, through libarchive with its secure-extraction flags (no "..", no
// absolute paths, nothing written through a symbolic link, nothing overwritten). Before an
// entry is written the layer refuses, by its own look: absolute and ".." paths, devices,
// FIFOs and sockets, symbolic links whose target leaves the folder (an absolute target, or
// ".." that climbs above it; ".." may only lead a target), hard links to a path outside or
// to a symbolic link. Set-user-id and set-group-id bits are cleared, owners are not
// restored, and folders stay writable by their owner so that the folder can be removed
// later. Throws Refused (pathOutside, absolutePath, linkOutside, specialFile, badArchive,
// fileError); what was written before then stays in `folder` for the caller to remove.
// Thread-safe: it works in a thread of its own whose working folder is `folder`.
void unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace vantrel::update
