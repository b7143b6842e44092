#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/platform/Bytes.h"
#include "core/platform/FileBytes.h"

namespace vantrel {

class FileHandle;

// Careful file input and output. Every failure throws FileError (a std::system_error
// with errno and a finished sentence). Thread-safe, except setMoveWay.
namespace SafeFiles {

// Moves `from` to `to` and never replaces what is at `to` (EEXIST instead):
// renameat2(RENAME_NOREPLACE), or, where the kernel or file system lacks it, link then
// unlink (for a folder: a look then rename; rename never replaces a non-empty folder).
// A different device gives EXDEV; the caller copies instead. The destination's folder
// is synced afterwards, as far as the file system allows.
void moveNoReplace(const std::string& from, const std::string& to);

enum class MoveWay { best, fallback };
// Tests force the link-and-unlink way here to exercise it; process-wide.
void setMoveWay(MoveWay way);

// Swaps the two items atomically (renameat2(RENAME_EXCHANGE)): each then has the
// other's name, and at no moment is either name missing. `unsupported` when the kernel
// or the file system cannot exchange (EINVAL, EOPNOTSUPP, ENOSYS); nothing has changed
// then and the caller takes its other way. Other failures throw FileError. The folders
// are synced afterwards, as far as the file system allows.
enum class Exchange { done, unsupported };
Exchange exchange(const std::string& a, const std::string& b);

enum class ExchangeWay { best, unsupported };
// Tests force the "cannot exchange here" answer; process-wide.
void setExchangeWay(ExchangeWay way);

// The whole contents of a regular file, read with read(2) until its end (never mapped:
// a file cut short by another program must not kill us) into a buffer that is not
// zero-filled first. Anything but a regular file is refused before it is read.
// With Cache::drop the file's cached pages are dropped first, so that what is read comes
// from the disk (how a written copy is verified).
enum class Cache { keep, drop };
FileBytes readWhole(const std::string& path, Cache cache = Cache::keep);
// The same from an open file, whose size the caller has from a status it took: the file is
// not looked at again.
FileBytes readWhole(FileHandle& file, std::int64_t size);
// readWhole with `padding` zeroed bytes more after the contents (not counted in the
// size), for a parser that reads a little past the end of its input.
FileBytes readWholePadded(const std::string& path, std::size_t padding);
FileBytes readWholePadded(FileHandle& file, std::int64_t size, std::size_t padding);

// Writes a new file that must not exist yet (O_EXCL), fsyncs and closes it. On failure
// the partly written file is removed.
void writeNew(const std::string& path, ByteView bytes, mode_t mode = 0644);

// Replaces `path` as a whole, atomically: a hidden temporary file in the same folder
// (Temporaries::newStoreName, held while written), written and fsynced, renamed over
// `path`, then the folder fsynced. Readers see the old or the new contents, never a mix;
// on failure `path` is unchanged. First it sweeps the folder of the temporaries that
// killed writes left there. Errors name `path`, never the temporary.
void storeWhole(const std::string& path, ByteView bytes);
// The same with the contents made by `write`, which hands them to `put` piece by piece as
// it makes them, so that a large store is never held whole. What `write` throws goes
// through, and `path` is then unchanged.
using Put = std::function<void(ByteView piece)>;
void storeWritten(const std::string& path, const std::function<void(const Put& put)>& write);

// Makes `folder` and every missing folder above it with `mode`; folders that exist
// are left as they are.
void makeFolders(const std::string& folder, mode_t mode);

// fsync of a folder, so that a rename inside it is on disk. File systems that cannot
// sync a folder (EINVAL, EROFS) count as done.
void syncFolder(const std::string& folder);

}  // namespace SafeFiles
}  // namespace vantrel
