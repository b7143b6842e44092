/*
 * Checks where Online keeps downloaded copies: a cache root, then a folder named by a hash of the
 * file's state, then the file's own name. hex32 rebuilds the expected folder name independently.
 * The root is remembered once read, so the tests that take it from the environment first set it
 * back to unread. An existing root that others can write to yields no location.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/files/OnlineCache.h"
#include "core/online/Online.h"
#include "core/platform/FileError.h"
#include "core/platform/Xattr.h"
#include "tests/support/Environment.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::ScopedCacheRoot;
using testing::ScopedEnv;
using testing::TempDir;

// Only the first 16 of the digest's 32 bytes are used, two hex digits each, which gives the 32
// characters that folderOf cuts out.
std::string hex32(const std::string& key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  std::string out;
  char pair[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    out += pair;
  }
  return out;
}

// The location must start with root; the extra 1 skips the slash after it.
std::string folderOf(const std::string& location, const std::string& root) {
  return location.substr(root.size() + 1, 32);
}

TEST(Online, CacheRootComesFromVantrelOnlineAndIsReadOnce) {
  TempDir dir;
  const ScopedCacheRoot unread(std::nullopt);  // as in a process that has not asked yet
  ScopedEnv first("VANTREL_ONLINE", dir / "First/");
  EXPECT_EQ(Online::cacheRoot(), dir / "First");
  ScopedEnv second("VANTREL_ONLINE", dir / "Second");
  EXPECT_EQ(Online::cacheRoot(), dir / "First");
}

TEST(Online, CacheRootDefaultsToTheCachesFolder) {
  TempDir dir;
  const ScopedCacheRoot unread(std::nullopt);
  ScopedEnv online("VANTREL_ONLINE", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", dir.path());
  EXPECT_EQ(Online::cacheRoot(), dir / "Vantrel/Online");
}

TEST(Online, CacheLocationNamesTheFilesState) {
  TempDir dir;
  ScopedCacheRoot online(dir / "Cache");
  const auto file = dir.write("Jobs/cut.aep", "project");
  testing::setModified(file, 1'700'000'000, 123'456'789);
  // Asking through a symbolic link must give the key of the real path, since the expected hash is
  // built from file.
  ASSERT_EQ(::symlink((dir / "Jobs").c_str(), (dir / "Link").c_str()), 0);

  const auto location = Online::cacheLocation(dir / "Link/cut.aep");
  ASSERT_TRUE(location);
  const std::string folder = folderOf(*location, dir / "Cache");
  EXPECT_EQ(*location, dir / "Cache/" + folder + "/cut.aep");
  // Canonical path, size, seconds, nanoseconds and (no) placeholder bytes.
  EXPECT_EQ(folder, hex32(file + " 7 1700000000 123456789 "));

  // One nanosecond later is enough for another folder.
  testing::setModified(file, 1'700'000'000, 123'456'790);
  const auto touched = Online::cacheLocation(file);
  ASSERT_TRUE(touched);
  const std::string moved = folderOf(*touched, dir / "Cache");
  EXPECT_NE(moved, folder);
  EXPECT_EQ(moved.size(), 32u);
  EXPECT_EQ(moved.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_FALSE(Online::cacheLocation(dir / "Jobs/missing.aep"));
}

TEST(Online, ThePlaceholderMarkIsPartOfTheKeyUpTo512Bytes) {
  TempDir dir;
  if (!testing::userXattrsWork(dir.path())) GTEST_SKIP() << "no user extended attributes here";
  ScopedCacheRoot online(dir / "Cache");
  const auto file = dir.write("a.mov", "");
  testing::setModified(file, 1'700'000'000);
  const auto bare = Online::cacheLocation(file);

  // Writing an attribute leaves size and modification time alone, so only the mark can change the
  // key. Its bytes are joined as decimals with dots.
  ASSERT_TRUE(Xattr::write(file, Xattr::kPlaceholder, Bytes{1, 200, 3}));
  const auto marked = Online::cacheLocation(file);
  ASSERT_TRUE(marked);
  EXPECT_EQ(folderOf(*marked, dir / "Cache"), hex32(file + " 0 1700000000 0 1.200.3"));

  // One byte over the limit, the mark is left out and the location is the bare one again.
  ASSERT_TRUE(Xattr::write(file, Xattr::kPlaceholder, Bytes(513, 1)));
  EXPECT_EQ(Online::cacheLocation(file), bare);
}

TEST(Online, ARootOthersCanWriteIsNotTrusted) {
  TempDir dir;
  ScopedCacheRoot online(dir / "Cache");
  const auto file = dir.write("a.mov", "A");

  EXPECT_TRUE(Online::cacheRootTrusted());  // missing: it will be made private
  EXPECT_TRUE(Online::cacheLocation(file));

  ASSERT_EQ(::mkdir((dir / "Cache").c_str(), 0700), 0);
  // The umask can cut the mode given to mkdir, so the write bits for others need a chmod.
  ASSERT_EQ(::chmod((dir / "Cache").c_str(), 0777), 0);
  EXPECT_FALSE(Online::cacheRootTrusted());
  EXPECT_FALSE(Online::cacheLocation(file));
  EXPECT_THROW(Online::makeCacheRoot(), FileError);

  // Others may read the root; only their writing rules it out.
  ASSERT_EQ(::chmod((dir / "Cache").c_str(), 0755), 0);
  EXPECT_TRUE(Online::cacheLocation(file));

  // An ordinary user cannot give the folder away, so this part needs root. Another owner is
  // refused even with mode 0755.
  if (geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "Cache").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Online::cacheRootTrusted());
    EXPECT_FALSE(Online::cacheLocation(file));
  }
}

TEST(Online, MakeCacheRootMakesItPrivate) {
  TempDir dir;
  ScopedCacheRoot online(dir / "Caches/Vantrel/Online");
  EXPECT_EQ(Online::makeCacheRoot(), dir / "Caches/Vantrel/Online");
  // Parents that were missing are made private too, not just the last folder.
  for (const auto folder : {"Caches", "Caches/Vantrel", "Caches/Vantrel/Online"}) {
    struct stat made {};
    ASSERT_EQ(::stat((dir / folder).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_EQ(Online::makeCacheRoot(), dir / "Caches/Vantrel/Online");  // again: nothing to do
}

}  // namespace
}  // namespace vantrel
