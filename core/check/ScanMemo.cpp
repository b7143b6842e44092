#include "core/check/ScanMemo.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

template <typename Map, typename Make>
auto& remembered(Map& map, const std::string& key, Make make) {
  if (auto it = map.find(key); it != map.end()) return it->second;
  auto value = make();
  return map.emplace(key, std::move(value)).first->second;
}

}  // namespace

const ScanMemo::Status& ScanMemo::status(const std::string& path) {
  if (auto it = status_.find(path); it != status_.end()) return it->second;
  Status out;
  // Below a folder that cannot be looked up, nothing can: the look-up fails at the same
  // component, with the same error. Links from another machine point by the thousand
  // into folders that are not here, and this spares a system call for each.
  const auto [folder, name] = PathParts::of(path);
  if (plainAbsolute(path) && folder != "/" && !name.empty()) {
    if (const Status& above = status(folder); !above.spelling) {
      out.error = above.error;
      return status_.emplace(path, std::move(out)).first->second;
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
    } else if (SystemCalls::stat(out.spelling->c_str(), &out.target) == 0) {
      out.found = true;
    } else {
      out.error = errno;
    }
  }
  return status_.emplace(path, std::move(out)).first->second;
}

bool ScanMemo::isFolder(const std::string& path) {
  const Status& item = status(path);
  return item.found && S_ISDIR(item.target.st_mode);
}

bool ScanMemo::readable(const std::string& path) {
  return remembered(readable_, path, [&] {
    const Status& item = status(path);
    if (!item.found) return false;
    if (!credentials_) {
      Credentials own{::getuid(), ::getgid(), {}};
      const int count = ::getgroups(0, nullptr);
      if (count > 0) {
        own.groups.resize(static_cast<std::size_t>(count));
        own.groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, own.groups.data()))));
      }
      credentials_ = std::move(own);
    }
    // The permission bits of the first class the user falls in decide, as the system's
    // own check does; the superuser reads everything.
    const Credentials& own = *credentials_;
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
  if (auto it = real_.find(path); it != real_.end()) return it->second;
  std::string out;
  if (!plainAbsolute(path)) {
    out = canonicalPath(path);
  } else {
    const Status& item = status(path);
    if (item.link) {
      out = canonicalPath(*item.spelling);
    } else {
      // The canonical form of an item that is not a link is that of its folder and its
      // own name; of a missing one, the same with its name as written.
      const auto [folder, name] = PathParts::of(item.spelling.value_or(path));
      out = folder == "/" ? "/" + name : joinPath(std::string(real(folder)), name);
    }
  }
  return real_.emplace(path, std::move(out)).first->second;
}

bool ScanMemo::hasEntries(const std::string& folder) {
  return remembered(entries_, folder, [&] {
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
  return remembered(listings_, folder, [&]() -> std::optional<std::vector<std::string>> {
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

ScanMemo::Answer& ScanMemo::Answers::add(const QuestionView& q, Answer&& answer) {
  Answer& kept = kept_.emplace_back(std::move(answer));
  byQuestion_.emplace(Question{q.place, std::string(q.path), q.folder, q.up, q.tail, q.hash}, &kept);
  return kept;
}

std::uint32_t ScanMemo::place(const std::string& key) {
  return places_.emplace(key, static_cast<std::uint32_t>(places_.size())).first->second;
}

const std::vector<Mount>& ScanMemo::mounts() {
  if (!mounts_) mounts_ = Mounts::table();
  return *mounts_;
}

}  // namespace vantrel
