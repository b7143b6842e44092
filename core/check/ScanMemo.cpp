#include "core/check/ScanMemo.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/files/CanonicalPath.h"
#include "core/files/Cloud.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SystemCalls.h"

namespace vantrel {
namespace {

// A path that realpath would change lexically: relative, or with "." and ".." or
// doubled and trailing slashes.
bool plainAbsolute(const std::string& path) {
  if (!path.starts_with('/') || path.size() < 2 || path.ends_with('/')) return false;
  return path.find("//") == std::string::npos && path.find("/./") == std::string::npos &&
         path.find("/../") == std::string::npos && !path.ends_with("/.") && !path.ends_with("/..");
}

}  // namespace

ScanMemo::ScanMemo(Sharing sharing)
    : answers(sharing), status_(sharing), readable_(sharing), real_(sharing), entries_(sharing), listings_(sharing) {}

const ScanMemo::Status& ScanMemo::status(const std::string& path) {
  return status_.get(path, [&] { return look(path); });
}

ScanMemo::Status ScanMemo::look(const std::string& path) {
  Status out;
  // Below a folder that cannot be looked up, nothing can: the look-up fails at the same
  // component, with the same error. Links from another machine point by the thousand
  // into folders that are not here, and this spares a system call for each.
  const auto [folder, name] = PathParts::of(path);
  if (plainAbsolute(path) && folder != "/" && !name.empty()) {
    if (const Status& above = status(folder); !above.spelling) {
      out.error = above.error;
      return out;
    }
  }
  struct stat item {};
  out.spelling = Lookup::spelling(path, Follow::none, &item);
  if (!out.spelling) {
    out.error = errno;  // a missing or unreachable item fails alike with or without links
  } else {
    out.link = S_ISLNK(item.st_mode);
    if (!out.link) {
      out.found = true;
      out.target = item;
    } else {
      follow(path, out);
    }
  }
  return out;
}

void ScanMemo::follow(const std::string& path, Status& link) {
  const std::string& spelling = *link.spelling;
  // Where the link leads, resolved: the canonical form of the link (its first attempt is
  // this very call). The item there is no link, so its own status is the target's, and
  // any other way to it shares that one look.
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, Free> resolved(::realpath(spelling.c_str(), nullptr));
  const std::string_view to = resolved ? std::string_view(resolved.get()) : std::string_view();
  // Asked of the memo without waiting: what is being made may be this very look.
  bool apart = !to.empty();
  if (apart) {
    const std::string target(to);
    if (const Status* known = status_.ready(target); known != nullptr && !known->link) {
      link.found = known->found;
      link.target = known->target;
      link.error = known->error;
    } else if (known == nullptr && SystemCalls::lstat(target.c_str(), &link.target) == 0 &&
               !S_ISLNK(link.target.st_mode)) {
      link.found = true;
      status_.offer(target, Status{.spelling = target, .found = true, .target = link.target});
    } else {
      apart = false;
    }
  }
  if (!apart) {
    // Changing as it was looked at, or broken: as the system's own look sees it.
    link.target = {};
    if (SystemCalls::stat(spelling.c_str(), &link.target) == 0) {
      link.found = true;
    } else {
      link.error = errno;
    }
    return;
  }
  if (plainAbsolute(path)) real_.offer(path, std::string(to));
}

bool ScanMemo::isFolder(const std::string& path) {
  const Status& item = status(path);
  return item.found && S_ISDIR(item.target.st_mode);
}

bool ScanMemo::readable(const std::string& path) {
  return readable_.get(path, [&] {
    const Status& item = status(path);
    if (!item.found) return false;
    std::call_once(credentialsOnce_, [&] {
      Credentials own{::getuid(), ::getgid(), {}};
      const int count = ::getgroups(0, nullptr);
      if (count > 0) {
        own.groups.resize(static_cast<std::size_t>(count));
        own.groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, own.groups.data()))));
      }
      credentials_ = std::move(own);
    });
    // The permission bits of the first class the user falls in decide, as the system's
    // own check does; the superuser reads everything.
    const Credentials& own = credentials_;
    const mode_t mode = item.target.st_mode;
    if (own.user == 0) return true;
    bool allowed = false;
    const gid_t group = item.target.st_gid;
    if (own.user == item.target.st_uid) {
      allowed = (mode & S_IRUSR) != 0;
    } else if (own.group == group || std::find(own.groups.begin(), own.groups.end(), group) != own.groups.end()) {
      allowed = (mode & S_IRGRP) != 0;
    } else {
      allowed = (mode & S_IROTH) != 0;
    }
    // An access control list can grant what the bits refuse: the rare refusal is asked
    // again of the system, which knows the list.
    return allowed || SystemCalls::access(path.c_str(), R_OK) == 0;
  });
}

const std::string& ScanMemo::real(const std::string& path) {
  return real_.get(path, [&] {
    if (!plainAbsolute(path)) return canonicalPath(path);
    const Status& item = status(path);
    if (item.link) return canonicalPath(*item.spelling);
    // The canonical form of an item that is not a link is that of its folder and its
    // own name; of a missing one, the same with its name as written.
    const auto [folder, name] = PathParts::of(item.spelling.value_or(path));
    return folder == "/" ? "/" + name : joinPath(std::string(real(folder)), name);
  });
}

bool ScanMemo::hasEntries(const std::string& folder) {
  return entries_.get(folder, [&] {
    const Status& item = status(folder);
    DIR* dir = item.spelling ? opendir(item.spelling->c_str()) : nullptr;
    if (dir == nullptr) return true;
    bool visible = false;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') {
        visible = true;
        break;
      }
    }
    closedir(dir);
    return visible;
  });
}

const std::optional<std::vector<std::string>>& ScanMemo::listing(const std::string& folder) {
  return listings_.get(folder, [&]() -> std::optional<std::vector<std::string>> {
    const Status& item = status(folder);
    auto names = item.spelling ? Lookup::entries(*item.spelling) : std::nullopt;
    if (names) std::sort(names->begin(), names->end());
    return names;
  });
}

bool ScanMemo::onlineOnly(const std::string& path) {
  const Status& item = status(path);
  return item.found && Cloud::isOnlineOnly(*item.spelling, item.target);
}

std::uint32_t ScanMemo::place(const std::string& key) {
  const std::lock_guard lock(placesLock_);
  return places_.emplace(key, static_cast<std::uint32_t>(places_.size())).first->second;
}

void ScanMemo::release(std::size_t part, std::size_t parts) {
  answers.release(part, parts);
  status_.release(part, parts);
  readable_.release(part, parts);
  real_.release(part, parts);
  entries_.release(part, parts);
  listings_.release(part, parts);
}

const std::vector<Mount>& ScanMemo::mounts() {
  std::call_once(mountsOnce_, [&] { mounts_ = Mounts::table(); });
  return mounts_;
}

}  // namespace vantrel
