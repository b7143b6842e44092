#pragma once

#include <string>

#include "core/platform/Cancel.h"

namespace vantrel {

// The file-level steps with which projects are proven, moved and replaced. Plain paths;
// synchronous; any thread.

// The content sum: the SHA-256 of the whole file as 64 lowercase hexadecimal digits.
// Throws ReadError::onlineOnly for an online-only file (nothing is read or downloaded),
// FileError when it cannot be read, Cancelled between chunks when `cancel` asks.
std::string fileSum(const std::string& path, const Cancel& cancel = {});

// Renames `from` to `to` and never replaces anything at `to`, a dangling symbolic link
// included: throws FileError with EEXIST instead. Also where the file system cannot
// rename exclusively. EXDEV when the two lie on different volumes.
void moveExclusive(const std::string& from, const std::string& to);

// Makes the file's data and its name durable: fsyncs the file (FileError when it cannot
// be opened or synced), then its folder, whose failures are not reported.
void syncToDisk(const std::string& path);

}  // namespace vantrel
