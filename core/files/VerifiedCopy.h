#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/platform/Cancel.h"
#include "core/platform/Env.h"

namespace vantrel {

// Copies of one file that are proven equal to their source before they take their
// name. The copy is made under a hidden name beside the destination (Temporaries::newName,
// held while it is used) and moved into place with a move that never overwrites, so a failure leaves
// nothing at the destination and never touches what is there. Synchronous; any thread.
// The calling thread's Env hears of each streamed copy's moments (Env::copyStep).

// Copies `source` (its downloaded copy when it is online only) to `destination`, whose
// folder must exist. Tries a verified clone first; otherwise streams the file through
// SHA-256 in 4 MiB chunks, syncs it, reads it back from the disk and compares. Throws
// ReadError with "<name> is online only now.", "<name> didn't copy correctly." or
// "<name> changed while it was being copied." (the name of the file read from);
// FileError from the file system (OutOfSpace when the disk is full; EEXIST when the
// destination exists); Cancelled between chunks.
void copyVerified(const std::string& source, const std::string& destination, const Cancel& cancel = {});

// Reports the bytes copied while streaming: after each chunk is written,
// (before + the bytes of this file written so far, the last component of `named`).
// Nothing is reported for a clone, while reading back, or at the end.
using CopyProgress = std::function<void(std::int64_t bytes, const std::string& name)>;
void copyVerified(const std::string& source, const std::string& destination, const CopyProgress& progress,
                  const std::int64_t& before, const std::string& named, const Cancel& cancel = {});

// Clones `source` to `temporary` and verifies the clone by sampled digests of both.
// True when a verified clone stands there; false when none could be made or it did not
// verify (then it is removed). Throws FileError only when a sampled digest cannot be
// read, leaving the clone for the caller to remove.
bool cloneVerified(const std::string& source, const std::string& temporary);

}  // namespace vantrel
