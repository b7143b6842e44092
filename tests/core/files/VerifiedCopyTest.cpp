/*
 * Copies files inside a temporary folder and checks the bytes, mode, time and progress reports of
 * the result, and that a failed copy leaves no file in the destination folder. The fixture puts an
 * Env in use for each test; by setting its hooks a test can fill the disk, act at a given copy
 * step or replace the clone call. A copy tries a clone first and compares samples of it; when
 * there is no clone or the samples differ, the file is streamed in chunks and read back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>

#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/files/VerifiedCopy.h"
#include "core/platform/Dataless.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "tests/support/Environment.h"
#include "tests/support/FileTools.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::namesIn;
using testing::readAll;
using testing::TempDir;

// Within 64 KiB the values repeat every 256 bytes, and i / 65536 shifts each following block by
// one, so swapped or repeated blocks show up. Byte 9 is 279 & 0xFF = 23; byte 0 is 0, while byte
// 65536 is 1.
Bytes patterned(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 31 + i / 65536) & 0xFF);
  return out;
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: a file created by another thread in between would miss it.
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Changes one byte in place and keeps the size. XOR with a value other than 0 gives a different
// byte whatever was there. The second seek is needed because a file stream must be repositioned
// between reading and writing.
void flipByte(const std::string& path, std::int64_t offset) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(offset);
  const char byte = static_cast<char>(file.get());
  file.seekp(offset);
  file.put(static_cast<char>(byte ^ 0x5A));
}

class VerifiedCopy : public ::testing::Test {
 protected:
  // Each test works in `env`, which it changes between copies.
  void SetUp() override { in.emplace(env); }
  // The use of `env` ends while `env` still exists. The marks set through Dataless::mark are not
  // held by the fixture, so they are dropped here before they can reach the next test.
  void TearDown() override {
    in.reset();
    Dataless::clearMarks();
  }
  Env env;
  std::optional<Env::Use> in;
  // Copies through the progress form and returns what it reported.
  std::vector<std::pair<std::int64_t, std::string>> copyReporting(const std::string& from, const std::string& to,
                                                                  std::int64_t before) {
    std::vector<std::pair<std::int64_t, std::string>> reports;
    copyVerified(
        from, to, [&](std::int64_t bytes, const std::string& name) { reports.emplace_back(bytes, name); }, before,
        from);
    return reports;
  }

  TempDir dir;
};

TEST_F(VerifiedCopy, AnEmptyFile) {
  const auto from = dir.write("Shoot/empty.wav", "");
  testing::setModified(from, 1'500'000'000, 250);
  EXPECT_TRUE(copyReporting(from, dir.folder("Out") + "/empty.wav", 0).empty());
  EXPECT_TRUE(readAll(dir / "Out/empty.wav").empty());
  struct stat copy {};
  ASSERT_EQ(::stat((dir / "Out/empty.wav").c_str(), &copy), 0);
  // A streamed copy gets 0644 less the umask: 0644 under 022, but 0600 under 077.
  EXPECT_EQ(copy.st_mode & 07777, 0644 & ~currentUmask());
  EXPECT_EQ(copy.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(copy.st_mtim.tv_nsec, 250);
  // The exact list of names also shows that no temporary file stayed behind.
  EXPECT_EQ(namesIn(dir / "Out"), std::vector<std::string>{"empty.wav"});
}

TEST_F(VerifiedCopy, ReportsTheBytesOfEachChunkAfterThoseBefore) {
  const auto from = dir.write("Shoot/A001.mov", patterned(10 * 1024 * 1024));
  const auto reports = copyReporting(from, dir.folder("Out") + "/A001.mov", 100);
  // The reports are running totals on top of `before`, one for each chunk of 4 MiB: 100 +
  // 4,194,304, then 100 + 8,388,608, and 100 + 10,485,760 after the last 2 MiB.
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {4'194'404, "A001.mov"}, {8'388'708, "A001.mov"}, {10'485'860, "A001.mov"}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(readAll(dir / "Out/A001.mov"), readAll(from));
  EXPECT_EQ(namesIn(dir / "Out"), std::vector<std::string>{"A001.mov"});
}

TEST_F(VerifiedCopy, AnExistingDestinationIsLeftAlone) {
  const auto from = dir.write("Shoot/a.mov", "new");
  const auto to = dir.write("Out/a.mov", "old");
  try {
    copyVerified(from, to);
    ADD_FAILURE() << "copied over a file";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code().value(), EEXIST);
  }
  EXPECT_EQ(testing::readText(to), "old");
  EXPECT_EQ(namesIn(dir / "Out"), std::vector<std::string>{"a.mov"});
}

TEST_F(VerifiedCopy, FailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(CopyStep, int, const std::string&)> hook;
    std::string message;
  };
  // The 6 MiB source takes two chunks. The first hook changes its time while the second chunk is
  // still to come; the other damages byte 5,000,000, inside the second chunk, after the data is
  // synced and before it is read back.
  const Case cases[] = {
      {"source saved after the first chunk",
       [](CopyStep step, int count, const std::string& path) {
         if (step == CopyStep::chunkWritten && count == 1) testing::setModified(path, 1'000'000'000);
       },
       "A001.mov changed while it was being copied."},
      {"read back differs",
       [](CopyStep step, int, const std::string& path) {
         if (step == CopyStep::synced) flipByte(path, 5'000'000);
       },
       "A001.mov didn't copy correctly."},
  };
  const auto from = dir.write("Shoot/A001.mov", patterned(6 * 1024 * 1024));
  const std::string out = dir.folder("Out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.copyStep = c.hook;
    EXPECT_EQ(testing::readFailure([&] { copyVerified(from, out + "/A001.mov"); }), c.message);
    env.copyStep = nullptr;
    EXPECT_TRUE(namesIn(out).empty());
  }
}

TEST_F(VerifiedCopy, AFullDiskOrAStopLeavesNothingBehind) {
  const auto from = dir.write("Shoot/A001.mov", patterned(5 * 1024 * 1024));
  const std::string out = dir.folder("Out");

  env.diskFull = true;
  EXPECT_THROW(copyVerified(from, out + "/A001.mov"), OutOfSpace);
  env.diskFull = false;
  EXPECT_TRUE(namesIn(out).empty());

  std::stop_source stop;
  // The stop arrives after the first chunk of a 5 MiB file, so there is still a chunk left to
  // refuse.
  env.copyStep = [&](CopyStep step, int, const std::string&) {
    if (step == CopyStep::chunkWritten) stop.request_stop();
  };
  EXPECT_THROW(copyVerified(from, out + "/A001.mov", stop.get_token()), Cancelled);
  EXPECT_TRUE(namesIn(out).empty());

  EXPECT_THROW(copyVerified(dir / "Shoot/none.mov", out + "/none.mov"), FileError);
  EXPECT_TRUE(namesIn(out).empty());
}

TEST_F(VerifiedCopy, OnlineOnlyFilesCopyFromTheirDownloadedCopy) {
  testing::ScopedEnv online("VANTREL_ONLINE", dir / "Cache");
  const auto from = dir.write("Cloud/A001.mov", "");
  // The marked file is empty on disk. Copying it as it stands would give an empty file that looks
  // complete, so the copy must fail until a downloaded one exists.
  ASSERT_TRUE(Dataless::mark(from));
  const std::string out = dir.folder("Out");
  EXPECT_EQ(testing::readFailure([&] { copyVerified(from, out + "/A001.mov"); }), "A001.mov is online only now.");
  EXPECT_TRUE(namesIn(out).empty());

  const auto cached = Online::cacheLocation(from);
  ASSERT_TRUE(cached);
  std::filesystem::create_directories(std::filesystem::path(*cached).parent_path());
  std::ofstream(*cached) << "the downloaded footage";
  copyVerified(from, out + "/A001.mov");
  EXPECT_EQ(testing::readText(out + "/A001.mov"), "the downloaded footage");
  // TempDir removes only its own folder, so a cache that was placed elsewhere is removed by hand.
  if (!cached->starts_with(dir.path())) std::filesystem::remove_all(std::filesystem::path(*cached).parent_path());
}

TEST_F(VerifiedCopy, AClonePassesBySampledDigestsAndReportsNothing) {
  const auto from = dir.write("Shoot/A001.mov", patterned(3 * 1024 * 1024));
  ASSERT_EQ(::chmod(from.c_str(), 0400), 0);
  const std::string out = dir.folder("Out");
  // This disk cannot clone: a plain copy plays the clone, damaged where asked.
  std::optional<std::int64_t> damageAt;
  int clones = 0;
  env.clone = [&](const std::string& source, const std::string& to) {
    ++clones;
    if (!std::filesystem::copy_file(source, to)) return false;
    if (damageAt) {
      // copy_file carried over the source's mode 0400, and the file has to be writable before a
      // byte can be changed.
      std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      flipByte(to, *damageAt);
    }
    return true;
  };

  EXPECT_TRUE(copyReporting(from, out + "/a.mov", 0).empty());
  EXPECT_EQ(readAll(out + "/a.mov"), readAll(from));
  struct stat copy {};
  ASSERT_EQ(::stat((out + "/a.mov").c_str(), &copy), 0);
  // The cloned file arrived as 0400, so the mode was set after the clone.
  EXPECT_EQ(copy.st_mode & 07777, 0644);

  // A clone whose samples differ is removed and the file streams instead.
  damageAt = 0;
  // Byte 0 lies inside a sample. Reports come only from streaming, so having some shows that the
  // clone was given up.
  EXPECT_FALSE(copyReporting(from, out + "/b.mov", 0).empty());
  EXPECT_EQ(readAll(out + "/b.mov"), readAll(from));

  // Only the samples are compared: a clone damaged between them passes.
  damageAt = 20'000;
  EXPECT_TRUE(copyReporting(from, out + "/c.mov", 0).empty());
  EXPECT_NE(readAll(out + "/c.mov"), readAll(from));
  // Each of the three copies tried a clone, the streamed one included.
  EXPECT_EQ(clones, 3);
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));
}

TEST_F(VerifiedCopy, CloneVerifiedRemovesAFailedClone) {
  const auto from = dir.write("a.mov", patterned(100'000));
  env.clone = [](const std::string&, const std::string& to) {
    std::ofstream(to) << "short";  // the wrong size
    return true;
  };
  EXPECT_FALSE(cloneVerified(from, dir / ".clone"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".clone"));
  // A clone that is declined creates no file, and the answer is false as well.
  env.clone = [](const std::string&, const std::string&) { return false; };
  EXPECT_FALSE(cloneVerified(from, dir / ".clone"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".clone"));
}

}  // namespace
}  // namespace vantrel
