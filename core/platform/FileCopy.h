#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "core/platform/Bytes.h"

namespace vantrel {

// Copies of whole files: clones, copies that keep a file's metadata, and writes whose
// data must reach the disk. Every failure throws FileError (OutOfSpace for a full disk
// or quota, MetadataRefused where the destination cannot keep what it must). Thread-
// safe, except the testing seams.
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

// Tests only. A replacement for the system's clone (nothing: the system's again), so
// that the clone path can be driven on file systems that cannot clone.
void replaceCloneForTesting(std::function<bool(const std::string& from, const std::string& to)> clone);

// Tests only: every data write of writeAll and copyWithMetadata fails as on a full disk.
enum class Fault { none, outOfSpace };
void setFaultForTesting(Fault fault);

}  // namespace FileCopy
}  // namespace vantrel
