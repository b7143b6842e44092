/*
 * Makes the cache's root folder first and checks it afterwards, so its path is returned only when
 * the finished folder passes.
 */
#include "core/online/Online.h"

#include <cerrno>

#include "core/files/OnlineCache.h"
#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::Online {

std::string makeCacheRoot() {
  const std::string root = cacheRoot();
  SafeFiles::makeFolders(root, 0700);
  if (!cacheRootTrusted()) {
    throwFileError(EACCES, "use", root, "other users can write to it");
  }
  return root;
}

}  // namespace vantrel::Online
