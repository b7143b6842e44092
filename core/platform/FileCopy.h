#pragma once

#include <sys/types.h>

#include <string>

#include "core/platform/Bytes.h"

namespace vantrel {

// Copies of whole files: clones, copies that keep a file's metadata, and writes whose
// data must reach the disk. Every failure throws FileError (OutOfSpace for a full disk
// or quota, MetadataRefused where the destination cannot keep what it must). Thread-
// safe. The calling thread's Env may stand in for the clone and fail every data write.
namespace FileCopy {

// A clone of `from` made at `to`, which must not exist (ioctl(FICLONE) into a new file
// made with O_EXCL): the two share their blocks until either changes. False, with
// nothing left at `to`, when the file system cannot clone or anything else fails.
bool clone(const std::string& from, const std::string& to);

// Copies the regular file `from` to a new file `to` (O_EXCL, never reused) with its
// data (copy_file_range, read and write where that is refused), mode, owner (refused
// owners are ignored: only root may give files away), access and modification times,
// user extended attributes and POSIX access control list. Throws MetadataRefused when
// the destination refuses mode, times, attributes or the list; after any failure
// nothing is left at `to`. The creation date cannot be set on Linux and is not kept.
void copyWithMetadata(const std::string& from, const std::string& to);

// Writes all of `bytes` at the descriptor's position; `path` names the file in errors.
void writeAll(int fd, ByteView bytes, const std::string& path);

// Flushes the file's data to the disk and drops its pages from the cache, so that what
// is read from it next comes from the disk.
void dropCached(int fd, const std::string& path);

}  // namespace FileCopy
}  // namespace vantrel
