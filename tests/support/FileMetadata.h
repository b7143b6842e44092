#pragma once

#include <string>

#include "core/platform/Bytes.h"

namespace vantrel::testing {

// Sets or clears the file's immutable and append-only attributes (FS_IOC_SETFLAGS).
// False when the file system or the process may not (only root may set them).
enum class Lock { none, immutable, appendOnly };
bool setLock(const std::string& path, Lock lock);

// A POSIX access control list in its extended-attribute form
// ("system.posix_acl_access"): owner rw, the user `uid` r, group r, mask r, others none.
Bytes aclGrantingRead(unsigned uid);

// Whether files in `folder` can carry an access control list.
bool aclsWork(const std::string& folder);

}  // namespace vantrel::testing
