#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/check/FolderWalk.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;

// The numbers of the descriptors this process holds (the listing's own left out).
std::vector<int> descriptors() {
  std::vector<int> out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir)) out.push_back(std::atoi(entry->d_name));
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

// The descriptor limit below which exactly `free` numbers are not in use.
rlim_t limitLeaving(int free) {
  const auto held = descriptors();
  int limit = 0;
  for (; free > 0; ++limit) {
    if (!std::binary_search(held.begin(), held.end(), limit)) --free;
  }
  return static_cast<rlim_t>(limit);
}

constexpr int kDepth = 100;  // far deeper than the folders a walk keeps open

// "Top/d/f.txt", "Top/d/d/f.txt", … kDepth folders deep, with a symbolic link in the
// deepest folder.
std::string deepTree(FolderBuilder& disk) {
  std::string folder = "Top";
  for (int level = 0; level < kDepth; ++level) {
    folder += "/d";
    disk.file(folder + "/f.txt", std::string(static_cast<std::size_t>(level), 'x'));
  }
  disk.symlink(folder + "/link", "f.txt");
  return disk / "Top";
}

struct Met {
  std::string path;
  int depth;
  bool statusIsLstat;  // FolderWalk::status gave what lstat(2) of the path gives
};

std::vector<Met> walkAll(const std::string& top, int& failures) {
  std::vector<Met> met;
  FolderWalk::run(
      top,
      [&](const FolderWalk::Item& item) {
        struct stat walked {};
        struct stat direct {};
        const bool same = FolderWalk::status(item, walked) && ::lstat(item.path.c_str(), &direct) == 0 &&
                          walked.st_ino == direct.st_ino && walked.st_mode == direct.st_mode &&
                          walked.st_size == direct.st_size;
        met.push_back({item.path, item.depth, same});
        return true;
      },
      [&](const std::string&, int) { ++failures; }, {});
  return met;
}

TEST(FolderWalk, WalksATreeDeeperThanItsDescriptorsAllow) {
  FolderBuilder disk;
  const std::string top = deepTree(disk);
  // Each folder on the way down would hold a descriptor if nothing capped them; the
  // child may hold only a few dozen more than it has.
  const int status = testing::runInChild([&] {
    const rlim_t limit = limitLeaving(40);
    const rlimit low{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
    int failures = 0;
    const auto met = walkAll(top, failures);
    if (failures != 0) return 3;
    // Depth first, a folder's entries in byte order: "d" before "f.txt" before "link".
    std::vector<std::pair<std::string, int>> expected;
    std::string folder = top;
    for (int level = 1; level <= kDepth; ++level) expected.emplace_back(folder += "/d", level);
    expected.emplace_back(folder + "/f.txt", kDepth + 1);
    expected.emplace_back(folder + "/link", kDepth + 1);
    for (int level = kDepth - 1; level >= 1; --level) {
      folder.resize(folder.size() - 2);
      expected.emplace_back(folder + "/f.txt", level + 1);
    }
    if (met.size() != expected.size()) return 4;
    for (std::size_t i = 0; i < met.size(); ++i) {
      if (met[i].path != expected[i].first || met[i].depth != expected[i].second) return 5;
      if (!met[i].statusIsLstat) return 6;
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(FolderWalk, LeavesNoDescriptorOpen) {
  FolderBuilder disk;
  const std::string top = deepTree(disk);
  struct Case {
    const char* name;
    int stopAt;  // the item at which the visit stops; -1: never
    bool throws;
  };
  const Case cases[] = {{"walked through", -1, false}, {"stopped deep inside", 150, false}, {"thrown out", 150, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = descriptors();
    int seen = 0;
    const auto visit = [&](const FolderWalk::Item&) {
      if (seen++ != c.stopAt) return true;
      if (c.throws) throw std::runtime_error("stop");
      return false;
    };
    try {
      FolderWalk::run(top, visit, nullptr, {});
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(seen, c.stopAt < 0 ? 2 * kDepth + 1 : c.stopAt + 1);
    EXPECT_EQ(descriptors(), before);
  }
}

}  // namespace
}  // namespace vantrel
