#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "core/platform/SystemCalls.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::media;
using Call = SystemCalls::Call;

// Every look at a file and every open a run makes, by path. A descriptor's fstat counts
// for the path it was opened by.
class CallLog {
 public:
  CallLog() {
    SystemCalls::watchForTesting([this](Call call, std::string_view path, int fd) {
      const std::lock_guard lock(mutex_);
      if (call == Call::open && fd >= 0) opened_[fd] = std::string(path);
      if (call == Call::fstat) {
        const auto known = opened_.find(fd);
        looks_[known != opened_.end() ? known->second : "?"] += 1;
      } else if (call == Call::open) {
        opens_[std::string(path)] += 1;
      } else if (call == Call::access) {
        accesses_ += 1;
      } else if (call != Call::openat) {
        looks_[std::string(path)] += 1;
      }
    });
  }
  ~CallLog() { SystemCalls::watchForTesting({}); }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // stat, lstat, fstatat and fstat calls on the path.
  int looks(const std::string& path) const { return count(looks_, path); }
  int opens(const std::string& path) const { return count(opens_, path); }
  int accesses() const { return accesses_; }

 private:
  static int count(const std::map<std::string, int>& counts, const std::string& path) {
    const auto known = counts.find(path);
    return known == counts.end() ? 0 : known->second;
  }

  std::mutex mutex_;
  std::map<int, std::string> opened_;
  std::map<std::string, int> looks_;
  std::map<std::string, int> opens_;
  int accesses_ = 0;
};

// A check looks at each project once before its read and once after it (on the open
// file), and at each media path once however many projects link it, on one thread or
// many, without asking access(2) of files its permission bits let it read. A symbolic
// link is looked at once, and where it leads once.
TEST(ScanCalls, OneLookPerMediaPathAndTwoPerProject) {
  testing::StandInFormats formats;
  testing::FolderBuilder disk;
  Folders::setHome(disk.folder("home/ann"));
  Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
  const std::string root = disk.folder("Job");
  const std::vector<std::string> present = {disk.file("Job/Footage/a.mov"), disk.file("Job/Footage/b.mov"),
                                            disk.file("Job/Footage/Sub/c.mov"), disk.file("Outside/d.mov")};
  const std::string missing = root + "/Footage/gone.mov";
  // Links to files that nothing else links: one that the walk meets, looked at once by
  // the walk, and one outside, looked at once and where it leads once.
  const std::string alias = disk.symlink("Job/Footage/alias.mov", disk.file("Outside/e.mov"));
  const std::string target = canonicalPath(disk.file("Outside/f.mov"));
  const std::string outsideAlias = disk.symlink("Outside/alias.mov", target);
  const std::vector<std::string> projects = {
      disk.project("Job/Edit.prproj",
                   {media(present[0]), media(present[1]), media(present[0]), media(missing), media(alias)}),
      disk.project("Job/Comp/Main.aep",
                   {media(present[0]), media(present[2]), media(present[3]), media(alias), media(outsideAlias)}),
      disk.project("Job/Comp/Other.aep", {media(present[1]), media(present[3]), media(missing)}),
  };

  for (const unsigned readers : {1u, 4u, 8u}) {
    SCOPED_TRACE(readers);
    Scan scan(root);
    scan.readers = readers;
    Scan::Result result;
    {
      const CallLog log;
      result = scan.run();
      for (const auto& project : projects) {
        EXPECT_EQ(log.looks(project), 2) << project;
        EXPECT_EQ(log.opens(project), 1) << project;
      }
      for (const auto& file : present) EXPECT_EQ(log.looks(file), 1) << file;
      EXPECT_LE(log.looks(missing), 1);
      EXPECT_EQ(log.looks(alias), 1);
      EXPECT_EQ(log.looks(outsideAlias), 1);
      EXPECT_EQ(log.looks(target), 1);
      EXPECT_EQ(log.accesses(), 0);
    }
    EXPECT_EQ(result.projects.size(), projects.size());
    EXPECT_EQ(result.links.size(), 12u);  // the repeated path of Edit once
    EXPECT_TRUE(result.unread.empty());
  }
  Mounts::setTable(std::nullopt);
  Folders::setHome(std::nullopt);
}

}  // namespace
}  // namespace vantrel
