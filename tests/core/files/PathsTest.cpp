#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "core/files/Paths.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// The family of "inside" checks, one row per pair: strictly inside, at or inside, and
// strictly inside by bytes.
TEST(InsideChecks, EachVariantKeepsItsMeaning) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
    bool atOrInside;
    bool insideBytewise;
  };
  const Case cases[] = {
      {"/A/b", "/A", true, true, true},
      {"/A/b/c", "/A", true, true, true},
      {"/A", "/A", false, true, false},
      {"/A/", "/A", true, true, false},  // bytewise wants a name after the "/"
      {"/AB", "/A", false, false, false},
      {"/a/b", "/A", false, false, false},  // case counts everywhere
      {"/A", "/A/b", false, false, false},
      {"/Cafe\u0301/x", "/Caf\u00e9", true, true, false},  // NFD path, NFC folder
      {"/Caf\u00e9/x", "/Cafe\u0301", true, true, false},  // NFC path, NFD folder
      {"/Caf\u00e9", "/Cafe\u0301", false, true, false},
      {"/Caf\u00e9/x", "/Caf\u00e9", true, true, true},
      {"/Cafe\u0301x/y", "/Caf\u00e9", false, false, false},
      {"/A", "/", false, false, true},  // only the bytewise check lets "/" hold paths
      {"/", "/", false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    EXPECT_EQ(isAtOrInside(c.path, c.folder), c.atOrInside) << c.path << " at or in " << c.folder;
    EXPECT_EQ(isInsideBytewise(c.path, c.folder), c.insideBytewise) << c.path << " bytewise in " << c.folder;
  }
}

TEST(FreeName, NumbersTheNameUntilItIsFree) {
  TempDir dir;
  const std::set<std::string> nothing;
  EXPECT_EQ(freeName(dir / "Ad.aep", nothing), dir / "Ad.aep");

  dir.write("Ad.aep", "A");
  EXPECT_EQ(freeName(dir / "Ad.aep", nothing), dir / "Ad 2.aep");
  const std::set<std::string> taken = {nameKey(dir / "Ad 2.aep")};
  EXPECT_EQ(freeName(dir / "Ad.aep", taken), dir / "Ad 3.aep");
  // Keys are lowercased NFC: the taken key was written precomposed, the wish decomposed.
  const std::vector<std::string> accented = {nameKey(dir / "Caf\xC3\xA9.aep")};
  EXPECT_EQ(freeName(dir / "CAFE\xCC\x81.aep", accented), dir / "CAFE\xCC\x81 2.aep");
  // The keys of a map serve as well; a folder has no extension.
  dir.folder("Footage");
  const std::map<std::string, int> placed = {{nameKey(dir / "footage 2"), 1}};
  EXPECT_EQ(freeName(dir / "Footage", placed), dir / "Footage 3");
  // A broken link holds its name.
  ASSERT_EQ(::symlink("none", (dir / "Link.mov").c_str()), 0);
  EXPECT_EQ(freeName(dir / "Link.mov", nothing), dir / "Link 2.mov");
  // The further check refuses candidates too.
  EXPECT_EQ(freeName(dir / "x.tar.gz", nothing, [](const std::string& c) { return !c.ends_with(" 4.gz"); }),
            dir / "x.tar 4.gz");
  // A hidden name has no extension.
  dir.write(".profile", "");
  EXPECT_EQ(freeName(dir / ".profile", nothing), dir / ".profile 2");
  // Told that nothing can be there yet, it goes by the taken keys alone.
  EXPECT_EQ(freeName(dir / "Ad.aep", taken, {}, Disk::skip), dir / "Ad.aep");
  EXPECT_EQ(freeName(dir / "Ad 2.aep", taken, {}, Disk::skip), dir / "Ad 2 2.aep");
}

TEST(FileSize, RegularFilesOnly) {
  TempDir dir;
  EXPECT_EQ(fileSize(dir.write("a.mov", "12345")), 5);
  EXPECT_EQ(fileSize(dir.write("empty", "")), 0);
  ASSERT_EQ(::symlink("a.mov", (dir / "link").c_str()), 0);
  EXPECT_EQ(fileSize(dir / "link"), 5);
  EXPECT_FALSE(fileSize(dir.folder("Folder")));
  EXPECT_FALSE(fileSize(dir / "missing"));
  EXPECT_FALSE(fileSize(testing::makeFifo(dir / "pipe")));
  EXPECT_FALSE(fileSize("/dev/zero"));
}

TEST(TargetExists, KindsAndUdimTiles) {
  TempDir dir;
  dir.write("Plain/T_1001.png", "");
  dir.write("Short/T_101.png", "");
  dir.write("Long/T_10011.png", "");
  dir.write("Arabic/T_\xD9\xA1\xD9\xA0\xD9\xA0\xD9\xA1.png", "");  // ١٠٠١
  dir.write("Letters/T_10a1.png", "");
  dir.write("Accent/Te\xCC\x81_1001.png", "");  // decomposed é on disk
  dir.write("footage", "");
  dir.folder("Folder");
  const Link file("", Link::Use::media, Link::Entry::file);
  const Link folder("", Link::Use::media, Link::Entry::folder);

  struct Case {
    std::string path;
    const Link& link;
    bool exists;
  };
  const Case cases[] = {
      {dir / "footage", file, true},
      {dir / "footage", folder, false},
      {dir / "Folder", folder, true},
      {dir / "Folder", file, false},
      {dir / "missing", file, false},
      {dir / "Plain/T_<UDIM>.png", file, true},
      {dir / "Plain/T_<udim>.png", folder, true},  // the kind is not asked with tiles
      {dir / "Plain/T_<Udim>.jpg", file, false},
      {dir / "Short/T_<UDIM>.png", file, false},
      {dir / "Long/T_<UDIM>.png", file, false},
      {dir / "Arabic/T_<UDIM>.png", file, true},
      {dir / "Letters/T_<UDIM>.png", file, false},
      {dir / "Accent/T\xC3\xA9_<UDIM>.png", file, true},
      {dir / "Nowhere/T_<UDIM>.png", file, false},
  };
  for (const auto& c : cases) EXPECT_EQ(targetExists(c.path, c.link), c.exists) << c.path;
}

TEST(OriginalKey, CopiesShareTheKeyOfTheirOriginal) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/Jobs/_relinked/Ad_relinked 3.aep", "/jobs/ad.aep"},
      {"/Jobs/Ad.AEP", "/jobs/ad.aep"},
      {"/Jobs/Ad_relinked.aep", "/jobs/ad.aep"},
      {"/Jobs/Ad_collected_relinked.aep", "/jobs/ad.aep"},
      {"/Jobs/Ad_relinked 2_collected.aep", "/jobs/ad.aep"},
      {"/Jobs/_Archive/Ad.aep", "/jobs/ad.aep"},
      {"/Jobs/_archive/Ad.aep", "/jobs/_archive/ad.aep"},
      {"/Jobs/Ad_Relinked.aep", "/jobs/ad_relinked.aep"},
      {"/Jobs/Ad 2.aep", "/jobs/ad 2.aep"},
      {"/Jobs/Ad_relinked2.aep", "/jobs/ad_relinked2.aep"},
      {"/Jobs/Ad_relinked 2 3.aep", "/jobs/ad_relinked 2 3.aep"},
      {"/_relinked/Ad_relinked.aep", "/ad.aep"},
      {"/Ad.aep", "/ad.aep"},
      {"/Jobs/\xC3\x89T\xC3\x89_relinked.psd", "/jobs/\xC3\xA9t\xC3\xA9.psd"},
  };
  for (const auto& c : cases) EXPECT_EQ(originalKey(c.path), c.key) << c.path;
}

TEST(RelinkedOriginals, CountsOriginalsWithACopyNotOlderThanThem) {
  TempDir dir;
  const auto original = dir.write("Ad.aep", "");
  const auto copy = dir.write("_relinked/Ad_relinked.aep", "");
  const auto other = dir.write("Other.aep", "");
  const auto set = [](const std::string& path, long seconds) { testing::setModified(path, seconds, 500); };

  set(copy, 36'000);
  set(original, 36'000);  // a tie counts
  EXPECT_EQ(relinkedOriginals({original, copy, other}), PathSet({original}));
  set(original, 36'060);  // saved after its only copy
  EXPECT_TRUE(relinkedOriginals({original, copy, other}).empty());
  // One copy not older is enough.
  const auto second = dir.write("Ad_relinked 2.aep", "");
  set(second, 36'061);
  EXPECT_EQ(relinkedOriginals({original, copy, second}), PathSet({original}));
  // An unreadable copy counts as newer.
  EXPECT_EQ(relinkedOriginals({original, dir / "_relinked/Ad_relinked 5.aep"}), PathSet({original}));
  EXPECT_TRUE(relinkedOriginals({copy, second}).empty());
  EXPECT_TRUE(relinkedOriginals({}).empty());
}

TEST(ModificationDate, OfTheItemItself) {
  TempDir dir;
  const auto file = dir.write("a.mov", "");
  testing::setModified(file, 978'307'200 + 60, 500'000'000);
  EXPECT_DOUBLE_EQ(*modificationDate(file), 60.5);
  EXPECT_FALSE(modificationDate(dir / "missing"));
}

}  // namespace
}  // namespace vantrel
