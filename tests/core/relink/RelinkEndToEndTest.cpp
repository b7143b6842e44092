/*
 * Runs whole relinks on a small job with one Premiere project and one Photoshop document, then
 * reads the results back from disk. Both documents name files under an old drive, and the plan
 * maps that folder to the job's present root. One test writes copies beside the originals or in a
 * subfolder, and checks that the originals stay the same and that the records can be stored. The
 * other replaces the originals, and checks the backups and the metadata carried over. Expected
 * contents are read during set-up, before anything runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "core/files/CopyMarks.h"
#include "core/files/SafeMoves.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Xattr.h"
#include "core/relink/Relink.h"
#include "tests/support/Child.h"
#include "tests/support/FileMetadata.h"
#include "tests/support/FileTools.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/PsdBuilder.h"
#include "tests/support/RelinkJob.h"

namespace vantrel {
namespace {

using testing::linkPaths;
using testing::namesIn;
using testing::readAll;
using Output = Relink::Output;
using Paths = std::vector<std::string>;

constexpr const char* kAcl = "system.posix_acl_access";

// Empty when the file has no list, and also when the list is longer than 256 bytes, since getxattr
// fails in both cases.
std::optional<Bytes> acl(const std::string& path) {
  Bytes value(256);
  const ssize_t size = ::getxattr(path.c_str(), kAcl, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

// A Premiere project (rewritten by the relink) and a Photoshop document (patched in
// place) that name their files on the drive the job came from.
class RelinkEndToEnd : public testing::RelinkJob {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the lines below already write to the job's disk.
    RelinkJob::SetUp();
    // The linked files must exist at their new place, so that the links have something to be
    // pointed at.
    disk.file("Job/Footage/a.mov");
    disk.file("Job/Art/b.png");
    testing::PremiereBuilder edit;
    edit.clip("/Volumes/Old/Job/Footage/a.mov");
    premiere = disk.file("Job/Edit/Edit.prproj", asText(edit.gzip()));
    testing::psd::Document poster;
    poster.blocks = {testing::psd::Block{
        "lnk2", testing::psd::linkedFile({.fullPath = "/Volumes/Old/Job/Art/b.png", .name = "b.png"})}};
    photoshop = disk.file("Job/Design/Poster.psd", asText(testing::psd::build(poster).bytes));
    // Kept in the order Premiere, Photoshop; the tests pick them out by index 0 and 1.
    originals = {readAll(premiere), readAll(photoshop)};
  }

  // Replaces the old folder at the start of a link: /Volumes/Old/Job/Footage/a.mov becomes
  // Footage/a.mov under root.
  Relink planned(Output output) const { return plan(std::move(output), {{"/Volumes/Old/Job", root}}); }

  // Every link of the written file names the file on this machine.
  void expectRelinked(const std::string& written, const std::string& target) const {
    const auto paths = linkPaths(written);
    // Without this check, a file whose links couldn't be read would pass, as the loop would have
    // nothing to compare.
    ASSERT_FALSE(paths.empty());
    for (const auto& path : paths) EXPECT_EQ(path, target);
  }

  std::string premiere;
  std::string photoshop;
  std::vector<Bytes> originals;
};

TEST_F(RelinkEndToEnd, CopiesBesideAndInAFolder) {
  struct Case {
    Output output;
    std::string edit;
    std::string poster;
  };
  const Case cases[] = {
      {Output::beside(), "Edit/Edit_relinked.prproj", "Design/Poster_relinked.psd"},
      {Output::folder(), "Edit/_relinked/Edit_relinked.prproj", "Design/_relinked/Poster_relinked.psd"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.edit);
    const auto done = planned(each.output).run();
    // The message is built only when the check fails, so begin() isn't read from an empty
    // collection.
    EXPECT_TRUE(done.failed.empty()) << done.failed.begin()->second;
    EXPECT_TRUE(done.gaps.empty());
    ASSERT_EQ(done.made.size(), 2u);
    // Written in run order: prproj before psd.
    EXPECT_EQ(done.made[0].to, job(each.edit));
    EXPECT_EQ(done.made[1].to, job(each.poster));
    expectRelinked(job(each.edit), root + "/Footage/a.mov");
    expectRelinked(job(each.poster), root + "/Art/b.png");
    for (const auto& record : done.made) {
      // A fresh copy must not look edited, or later steps would take it for the user's own work.
      EXPECT_FALSE(savedSinceMade(record.to));
      EXPECT_EQ(record.toSum, fileSum(record.to));
      EXPECT_EQ(record.fromSum, fileSum(record.from));
      EXPECT_EQ(record.bytes, static_cast<std::int64_t>(std::filesystem::file_size(record.from)));
    }
    EXPECT_EQ(readAll(premiere), originals[0]);
    EXPECT_EQ(readAll(photoshop), originals[1]);

    // The records go into the store, and a second run's records replace them there.
    const std::string store = disk / "Data/relinked.json";
    Relink::Record::add(done.made, store);
    EXPECT_EQ(Relink::Record::all(store), done.made);
    // Frees the names, so the second run writes to the same paths and its records take the place
    // of the first ones.
    for (const auto& record : done.made) std::filesystem::remove(record.to);
    const auto again = planned(each.output).run();
    Relink::Record::add(again.made, store);
    EXPECT_EQ(Relink::Record::all(store), again.made);
    for (const auto& record : again.made) std::filesystem::remove(record.to);
    std::filesystem::remove_all(disk / "Data");
    // The first case never makes these folders; remove_all accepts a path that doesn't exist.
    std::filesystem::remove_all(job("Edit/_relinked"));
    std::filesystem::remove_all(job("Design/_relinked"));
  }
}

TEST_F(RelinkEndToEnd, AReplacementKeepsTheBackupAndTheOriginalsMetadata) {
  const bool attributes = testing::userXattrsWork(job("Edit"));
  const bool lists = testing::aclsWork(job("Edit"));
  // Only root may give a file to another user, so ownership is set and checked only then.
  const bool root_ = ::geteuid() == 0;
  // Set before the access list, because with a list present chmod changes the list's mask instead
  // of the owning group's entry.
  ASSERT_EQ(::chmod(premiere.c_str(), 0640), 0);
  if (attributes) {
    ASSERT_TRUE(Xattr::write(premiere, "com.example.tag", view(std::string("kept"))));
  }
  if (lists) {
    const Bytes list = testing::aclGrantingRead(testing::kNobody);
    ASSERT_EQ(::setxattr(premiere.c_str(), kAcl, list.data(), list.size(), 0), 0);
  }
  if (root_) {
    ASSERT_EQ(::chown(premiere.c_str(), testing::kNobody, testing::kNobody), 0);
  }
  // Read back after every change to the file, so the later comparison uses the list as the system
  // holds it.
  const auto listBefore = acl(premiere);

  const auto done = planned(Output::replace(disk / "Backups")).run();
  ASSERT_TRUE(done.failed.empty()) << done.failed.begin()->second;
  ASSERT_EQ(done.made.size(), 2u);
  const auto& record = done.made[0];
  // The backup keeps the path from the job's folder down, so files of the same name in different
  // folders don't collide.
  const std::string backup = disk / "Backups/Job/Edit/Edit.prproj";
  EXPECT_EQ(record.from, premiere);
  EXPECT_EQ(record.to, premiere);
  EXPECT_EQ(record.backup, backup);
  EXPECT_EQ(done.made[1].backup, disk / "Backups/Job/Design/Poster.psd");

  // The backup is the original, marked as a backup of it.
  EXPECT_EQ(readAll(backup), originals[0]);
  EXPECT_EQ(readAll(disk / "Backups/Job/Design/Poster.psd"), originals[1]);
  if (testing::userXattrsWork(disk / "Backups")) {
    const auto mark = Xattr::read(backup, Xattr::kBackup, 4096);
    ASSERT_TRUE(mark);
    // The mark holds two lines: the original's path and the backup's own path.
    EXPECT_EQ(asText(*mark), premiere + "\n" + backup);
  }

  // The original's place holds the relinked file, with the original's metadata.
  expectRelinked(premiere, root + "/Footage/a.mov");
  expectRelinked(photoshop, root + "/Art/b.png");
  // After a replacement, toSum describes the new contents at the original's path, while the old
  // contents are in the backup.
  EXPECT_EQ(record.toSum, fileSum(premiere));
  struct stat status {};
  ASSERT_EQ(::stat(premiere.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root_) {
    EXPECT_EQ(status.st_uid, testing::kNobody);
    EXPECT_EQ(status.st_gid, testing::kNobody);
  }
  if (attributes) {
    const auto tag = Xattr::read(premiere, "com.example.tag", 64);
    ASSERT_TRUE(tag);
    EXPECT_EQ(asText(*tag), "kept");
  }
  if (lists) {
    EXPECT_EQ(acl(premiere), listBefore);
  }
  // The folder holds the project alone, so no temporary file or second copy was left beside it.
  EXPECT_EQ(namesIn(job("Edit")), (Paths{"Edit.prproj"}));
  EXPECT_EQ(namesIn(job("Design")), (Paths{"Poster.psd"}));
}

}  // namespace
}  // namespace vantrel
