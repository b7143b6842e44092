#include "core/files/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <map>

#include "core/files/OnlineCache.h"
#include "core/platform/Drives.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

bool isFree(const std::string& candidate, const std::function<bool(const std::string&)>& taken,
            const std::function<bool(const std::string&)>& rejects, Disk disk) {
  if (taken(nameKey(candidate))) return false;
  if (disk == Disk::ask && Lookup::spelling(candidate, Follow::none)) return false;
  return !rejects || !rejects(candidate);
}

bool tileExists(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  const auto spelled = Lookup::spelling(folder);
  if (!spelled) return false;
  DIR* dir = opendir(spelled->c_str());
  if (dir == nullptr) return false;
  const std::string head = text::nfc(prefix);
  const std::string tail = text::nfc(suffix);
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (tileOf(entry->d_name, head, tail)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string withoutCopySuffixes(std::string base) {
  const auto endsWithWord = [](const std::string& text) -> std::size_t {
    for (const std::string_view word : {"_collected", "_relinked"}) {
      if (text.ends_with(word)) return word.size();
    }
    return 0;
  };
  for (;;) {
    std::size_t digits = 0;
    while (digits < base.size() && base[base.size() - 1 - digits] >= '0' && base[base.size() - 1 - digits] <= '9') {
      ++digits;
    }
    if (digits > 0 && digits < base.size() && base[base.size() - 1 - digits] == ' ') {
      const std::string before = base.substr(0, base.size() - 1 - digits);
      if (const std::size_t word = endsWithWord(before)) {
        base = before.substr(0, before.size() - word);
        continue;
      }
    }
    if (const std::size_t word = endsWithWord(base)) {
      base.erase(base.size() - word);
      continue;
    }
    return base;
  }
}

namespace {

std::optional<timespec> modified(const std::string& path) {
  struct stat item {};
  if (!Lookup::lstat(path, item)) return std::nullopt;
  return item.st_mtim;
}

bool notBefore(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

}  // namespace

bool isTileNumber(std::string_view digits) {
  int count = 0;
  std::size_t at = 0;
  while (at < digits.size()) {
    utf8proc_int32_t scalar = 0;
    const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(digits.data() + at),
                                       static_cast<utf8proc_ssize_t>(digits.size() - at), &scalar);
    if (used <= 0 || !text::isNumberCharacter(scalar) || ++count > 4) return false;
    at += static_cast<std::size_t>(used);
  }
  return count == 4;
}

std::optional<std::string> tileOf(std::string_view entry, std::string_view head, std::string_view tail) {
  const std::string name = text::nfc(entry);
  if (name.size() < head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return std::nullopt;
  std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  if (!isTileNumber(digits)) return std::nullopt;
  return digits;
}

std::size_t udimToken(std::string_view name) {
  static constexpr std::string_view kToken = "<udim>";
  for (std::size_t at = name.find('<'); at != std::string_view::npos && at + kToken.size() <= name.size();
       at = name.find('<', at + 1)) {
    if (text::asciiLowerEquals(name.substr(at, kToken.size()), kToken)) return at;
  }
  return std::string::npos;
}

bool isInside(const std::string& path, const std::string& folder) {
  if (path.size() > folder.size() && path[folder.size()] == '/' && path.starts_with(folder)) return true;
  if (text::isAscii(path) && text::isAscii(folder)) return false;
  return text::startsWith(path, folder + "/");
}

bool isAtOrInside(const std::string& path, const std::string& folder) {
  return isInside(path, folder) || text::same(folder, path);
}

bool isInsideBytewise(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path.starts_with('/');
  return path.size() > folder.size() + 1 && path[folder.size()] == '/' && path.starts_with(folder);
}

std::string nameKey(const std::string& path) {
  // Plain ASCII is its own composition: one copy instead of two.
  if (text::isAscii(path)) return text::lower(path);
  return text::lower(text::nfc(path));
}

std::string freeName(const std::string& wanted, const std::function<bool(const std::string&)>& taken,
                     const std::function<bool(const std::string&)>& rejects, Disk disk) {
  if (isFree(wanted, taken, rejects, disk)) return wanted;
  const auto [folder, name] = PathParts::of(wanted);
  const auto [base, extension] = NameParts::of(name);
  for (std::uint64_t counter = 2;; ++counter) {
    std::string candidate = base + " " + std::to_string(counter);
    if (!extension.empty()) candidate += "." + extension;
    candidate = joinPath(folder, candidate);
    if (isFree(candidate, taken, rejects, disk)) return candidate;
  }
}

std::optional<std::int64_t> fileSize(const std::string& path) {
  struct stat file {};
  if (!Lookup::stat(readablePath(path), file) || !S_ISREG(file.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(file.st_size);
}

bool targetExists(const std::string& path, const Link& link) {
  const auto [folder, name] = PathParts::of(path);
  const std::size_t token = udimToken(name);
  if (token == std::string::npos) {
    struct stat item {};
    return Lookup::stat(path, item) && S_ISDIR(item.st_mode) == link.isFolder;
  }
  if (folder.empty()) return false;
  return tileExists(folder, name.substr(0, token), name.substr(token + 6));
}

std::string originalKey(const std::string& path) {
  auto [folder, name] = PathParts::of(path);
  const auto [holder, holderName] = PathParts::of(folder);
  if (holderName == "_relinked" || holderName == "_Archive") folder = holder;
  const auto [base, extension] = NameParts::of(name);
  return text::lower(joinPath(folder, withoutCopySuffixes(base) + "." + extension));
}

PathSet relinkedOriginals(const std::vector<std::string>& paths) {
  const auto isCopy = [](const std::string& path) {
    return PathParts::of(path).name.find("_relinked") != std::string::npos;
  };
  std::map<std::string, std::vector<std::string>, text::Before> copies;
  for (const auto& path : paths) {
    if (isCopy(path)) copies[originalKey(path)].push_back(path);
  }
  PathSet originals;
  for (const auto& path : paths) {
    if (isCopy(path)) continue;
    const auto group = copies.find(originalKey(path));
    if (group == copies.end()) continue;
    const auto own = modified(path);
    for (const auto& copy : group->second) {
      const auto theirs = modified(copy);
      // An unreadable original counts as long ago, an unreadable copy as far ahead.
      if (!own || !theirs || notBefore(*theirs, *own)) {
        originals.insert(path);
        break;
      }
    }
  }
  return originals;
}

std::optional<Date> modificationDate(const std::string& path) {
  const auto time = modified(path);
  if (!time) return std::nullopt;
  return dateFromTimespec(*time);
}

std::string standardizedPath(const std::string& path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string> kept;
  for (const auto& part : pathComponents(path)) {
    if (part == "/" || part == ".") continue;
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (part == ".." && absolute) {
      continue;  // nothing lies above "/"
    } else {
      kept.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::optional<RelativeLocation> relativePath(const std::string& project, const std::string& file) {
  const std::string projectPath = standardizedPath(project);
  const std::string filePath = standardizedPath(file);
  auto folder = pathComponents(projectPath);
  if (!folder.empty()) folder.pop_back();
  const auto target = pathComponents(filePath);

  std::size_t shared = 0;
  while (shared < folder.size() && shared + 1 < target.size() && folder[shared] == target[shared]) {
    ++shared;
  }
  // A relative location never leads from one drive to another: when either lies on a
  // drive, the two must share at least that drive's root. Sharing only "/" is no place.
  std::size_t least = 2;
  for (const auto& drive : {Drives::split(projectPath), Drives::split(filePath)}) {
    if (drive) least = std::max(least, pathComponents(drive->root).size());
  }
  if (shared < least) return std::nullopt;

  RelativeLocation location;
  location.up = static_cast<int>(folder.size() - shared);
  location.parts.assign(target.begin() + static_cast<std::ptrdiff_t>(shared), target.end());
  location.tail = static_cast<int>(location.parts.size());
  return location;
}

std::string RelativeLocation::joined() const {
  std::string out;
  for (int i = 0; i < up; ++i) out += "../";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (parts.empty() && out.ends_with('/')) out.pop_back();
  return out;
}

std::string joinedPath(const std::string& base, const std::string& relative) {
  // Worked in place: the search of other folders follows every relative link with it.
  std::string out = base;
  for (std::size_t at = 0; at <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', at), relative.size());
    const std::string_view part(relative.data() + at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The folder of `out`, as PathParts gives it.
      while (out.size() > 1 && out.ends_with('/')) out.pop_back();
      if (out == "/") continue;
      const std::size_t slash = out.find_last_of('/');
      if (slash == std::string::npos) {
        out.clear();
      } else {
        out.resize(slash == 0 ? 1 : slash);
      }
      continue;
    }
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += part;
  }
  return out;
}

}  // namespace vantrel
