#include "core/check/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>

#include "core/platform/FileHandle.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SystemCalls.h"

namespace vantrel::FolderWalk {
namespace {

// Folders deeper than this are opened by their whole path and closed once listed, so no
// tree, however deep, can use up the process's descriptors.
constexpr int kOpenLevels = 32;
constexpr std::size_t kListBuffer = 32 * 1024;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;  // opendir's

// A name in the frame's `names`, where each name is followed by a NUL.
struct Entry {
  std::size_t at;
  std::size_t size;
  Kind kind;
};

struct Frame {
  std::string path;
  std::string real;  // canonical, to be matched against the mount points
  int depth;
  FileHandle folder{};  // open while its items are visited, above kOpenLevels
  std::string names{};  // one block for all names: sorting moves small entries, no strings
  std::vector<Entry> entries{};
  std::size_t next = 0;

  std::string_view name(const Entry& entry) const { return {names.data() + entry.at, entry.size}; }
};

// The visible entries of an open folder, sorted. getdents64 fills one buffer for the
// whole walk, where readdir would look at every folder once more (fstat) and allocate a
// buffer for it. A read error ends the listing, as it does for readdir.
void list(int fd, std::vector<char>& buffer, Frame& frame) {
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      if (entry->d_ino == 0 || entry->d_name[0] == '.') continue;  // deleted; ".", ".." and hidden items
      Kind kind = entry->d_type == DT_DIR ? Kind::folder : entry->d_type == DT_LNK ? Kind::link : Kind::other;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat item {};
        if (SystemCalls::fstatat(fd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) == 0) {
          kind = S_ISDIR(item.st_mode) ? Kind::folder : S_ISLNK(item.st_mode) ? Kind::link : Kind::other;
        }
      }
      const std::string_view name(entry->d_name);
      frame.entries.push_back({frame.names.size(), name.size(), kind});
      frame.names.append(name) += '\0';
    }
  }
  std::sort(frame.entries.begin(), frame.entries.end(),
            [&](const Entry& a, const Entry& b) { return frame.name(a) < frame.name(b); });
}

// Opens and lists the frame's folder, by its name inside `parent` when that is open
// (one name for the kernel to resolve instead of the whole path). False with errno when
// it cannot be opened.
bool open(Frame& frame, int parent, std::string_view name, std::vector<char>& buffer) {
  // `name` is NUL-terminated: a name of a parent frame.
  const int fd = parent >= 0 ? SystemCalls::openat(parent, name.data(), kFolderFlags)
                             : SystemCalls::open(frame.path.c_str(), kFolderFlags);
  if (fd < 0) return false;
  FileHandle handle(fd, {});
  list(fd, buffer, frame);
  if (frame.depth < kOpenLevels) frame.folder = std::move(handle);
  return true;
}

// joinPath into `out`, whose storage serves every item of the walk.
void joinInto(std::string& out, const std::string& folder, std::string_view name) {
  out.assign(folder);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += name;
}

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

void run(const std::string& folder, const std::function<bool(const Item&)>& visit,
         const std::function<void(const std::string& path, int error)>& failed, const std::vector<Mount>& mounts) {
  std::set<std::string> pseudo;
  for (const auto& mount : mounts) {
    if (Mounts::isPseudoType(mount.type)) pseudo.insert(mount.point);
  }
  const std::string top = Lookup::spelling(folder).value_or(folder);
  Frame first{top, canonical(top), 0};
  if (const auto holder = Mounts::holding(first.real, mounts); holder && Mounts::isPseudoType(holder->type)) return;
  std::vector<char> buffer(kListBuffer);
  if (!open(first, -1, {}, buffer)) {
    if (failed) failed(folder, errno);
    return;
  }
  std::vector<Frame> stack;
  stack.push_back(std::move(first));
  std::string path;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = frame.entries[frame.next++];
    const std::string_view name = frame.name(entry);
    joinInto(path, frame.path, name);
    if (!visit(Item{path, name, frame.depth + 1, entry.kind, frame.folder.fd()})) return;
    if (entry.kind != Kind::folder) continue;
    Frame child{path, joinPath(frame.real, std::string(name)), frame.depth + 1};
    if (pseudo.contains(child.real)) continue;
    if (!open(child, frame.folder.fd(), name, buffer)) {
      if (failed) failed(child.path, errno);
      continue;
    }
    stack.push_back(std::move(child));  // `frame`, `entry` and `name` are not used after this
  }
}

bool status(const Item& item, struct stat& out) {
  if (item.folder >= 0) return SystemCalls::fstatat(item.folder, item.name.data(), &out, AT_SYMLINK_NOFOLLOW) == 0;
  return SystemCalls::lstat(item.path.c_str(), &out) == 0;
}

}  // namespace vantrel::FolderWalk
