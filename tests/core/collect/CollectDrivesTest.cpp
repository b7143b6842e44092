/*
 * Runs checkDrives on hand-built plans and compares what it writes back: stops, online, room,
 * drive and moving. A test first sets up folders and drive facts, then fills the plan's copies,
 * projects or waiting list, and calls checkDrives last. Drive facts come from the fixture's drives
 * map, through the volumes function it installs in Env, so folders of one temporary tree can pose
 * as separate drives. Byte counts are those written in the plan, which lets a test speak of
 * gigabytes without making big files.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/collect/Collect.h"
#include "core/collect/CollectDrives.h"
#include "core/files/OnlineCache.h"
#include "core/platform/Dataless.h"
#include "core/platform/Env.h"
#include "core/platform/Volumes.h"
#include "tests/support/Child.h"
#include "tests/support/Environment.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel {
namespace {

// Decimal, not 1024-based: the expected texts rely on it, as 2 * kGB must read "2 GB".
constexpr std::int64_t kGB = 1'000'000'000;

// A drive's facts: its free space, identity and name; the rest as the test sets it.
VolumeFacts volume(std::int64_t free, std::string identity, std::string name = "") {
  // Limits and clones keep the defaults of VolumeFacts here; tests that need them set them on the
  // map entry afterwards.
  VolumeFacts facts;
  facts.free = free;
  facts.identity = std::move(identity);
  facts.name = std::move(name);
  return facts;
}

// A checked folder "Shoot" and destination drives played by folders beside it: each
// drive folder answers with its own volume facts; everything else is the "Work" drive.
class DriveChecks : public ::testing::Test {
 protected:
  DriveChecks() {
    tree.folder("Shoot");
    // This entry must stay in the map: it answers for each path that no other entry matches, and
    // at() would throw without it.
    drives["Work"] = volume(100 * kGB, "work", "Work");
    // The function reads the map when it is called, so a test may still add or change drives after
    // it has made its plan.
    env.volumes = [this](const std::string& path) -> std::optional<VolumeFacts> {
      for (const auto& [folder, facts] : drives) {
        // This compares text, not path parts: an entry "Out" would also answer for a folder
        // "Outer". Pick drive folder names that don't begin with one another.
        if (path.starts_with(tree / folder)) return facts;
      }
      return drives.at("Work");
    };
  }
  // Done in the destructor so that marks are also dropped when an ASSERT has left the test early;
  // the next test would otherwise start with them.
  ~DriveChecks() override { Dataless::clearMarks(); }

  // A plan that collects into `folder` (made first), or next to the projects.
  Collect plan(std::optional<std::string> folder = std::nullopt) {
    Collect::Options options;
    if (folder) options.folder = tree.folder(*folder);
    // With a folder the destination is "Shoot_collected" inside it; without one it is the checked
    // folder itself. The file lists are left for the test to fill.
    return Collect(tree / "Shoot", options.folder ? *options.folder + "/Shoot_collected" : tree / "Shoot", options);
  }

  testing::FolderBuilder tree;
  std::map<std::string, VolumeFacts> drives;
  Env env;  // every check of a test works in it
  // Must come after env, which it is initialised from. Changes made to env later still take
  // effect: the constructor body and AnUnknownDriveIsLeftOut both set volumes after this.
  const Env::Use in{env};
};

TEST_F(DriveChecks, OnlineOnlySourcesAreCountedOnce) {
  // Puts the cache inside the tree. The line that writes the cached file depends on this, because
  // it cuts the tree's path off the cache location.
  const testing::ScopedCacheRoot cache(tree / "cache");
  struct Case {
    int online;
    std::string stop;
  };
  // One and three files, because the whole sentence changes between singular and plural, not just
  // the number.
  for (const Case& c : {Case{1, "1 file is online only. Download it first."},
                        Case{3, "3 files are online only. Download them first."}}) {
    SCOPED_TRACE(c.online);
    Collect collect = plan();
    for (int i = 0; i < c.online; ++i) {
      const std::string source = tree.file("Shoot/away " + std::to_string(i) + ".mov", "bytes");
      ASSERT_TRUE(Dataless::mark(source));
      collect.copies.push_back({source, tree / "Shoot/(Footage)/away " + std::to_string(i) + ".mov", 5});
    }
    // One that is down already, read from the cache, and a plain file.
    const std::string fetched = tree.file("Shoot/fetched.mov", "bytes");
    // Marked like the others, so only the file in the cache can keep it out of the count.
    ASSERT_TRUE(Dataless::mark(fetched));
    const auto cached = Online::cacheLocation(fetched);
    ASSERT_TRUE(cached);
    // The builder takes paths relative to the tree, so the tree's path and the slash after it (the
    // + 1) are cut off.
    tree.file(cached->substr(tree.path().size() + 1), "bytes");
    collect.copies.push_back({fetched, tree / "Shoot/(Footage)/fetched.mov", 5});
    collect.copies.push_back({tree.file("Shoot/here.mov"), tree / "Shoot/(Footage)/here.mov", 5});
    // The same source twice, once as a waiting project, counts once.
    collect.waiting.push_back(collect.copies.front().from);

    checkDrives(collect);
    EXPECT_EQ(collect.stops, std::vector<std::string>{c.stop});
    ASSERT_EQ(collect.online.size(), static_cast<std::size_t>(c.online));
    EXPECT_TRUE(std::ranges::is_sorted(collect.online));
    // The next case writes the same file names again and must start without marks.
    Dataless::clearMarks();
  }
}

TEST_F(DriveChecks, OnlyTheFirstNameClashIsTold) {
  // The order of names matters: the stop names the later of two clashing destinations, and further
  // clashes stay untold.
  struct Case {
    std::string name;
    std::vector<std::string> names;  // of the destinations in (Footage)
    std::string stop;
  };
  // This and the next name look the same but differ in bytes (C3 A9 against 65 CC 81), so a plain
  // comparison of strings would miss the clash.
  const std::string composed = "Caf\xC3\xA9.mov";     // é as one character
  const std::string decomposed = "Cafe\xCC\x81.mov";  // e and a combining accent
  const std::vector<Case> cases = {
      {"case", {"Intro.mov", "INTRO.mov", "x.mov", "X.mov"}, "Two files would get the same name: INTRO.mov"},
      {"composition", {composed, decomposed}, "Two files would get the same name: " + decomposed},
      {"taken on disk", {"taken.mov", "other.mov", "other.MOV"}, "Two files would get the same name: taken.mov"},
  };
  // On disk before the checks run. In the last case the very first destination meets it, so the
  // stop names taken.mov and the later pair other.mov and other.MOV isn't mentioned.
  tree.file("Shoot/(Footage)/taken.mov");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collect collect = plan();
    for (const std::string& name : c.names) {
      // The source is never made. The single expected stop shows that a source that isn't there
      // adds no stop of its own here.
      collect.copies.push_back({tree / "Shoot/a.mov", tree / ("Shoot/(Footage)/" + name), 1});
    }
    checkDrives(collect);
    EXPECT_EQ(collect.stops, std::vector<std::string>{c.stop});
  }

  // A project copy clashes with a media copy as well.
  Collect collect = plan();
  collect.copies.push_back({tree / "Shoot/a.mov", tree / "Shoot/Edit_collected.aep", 1});
  // The two targets differ in letter case only. The project's name is the one told, although it
  // sits in another list than the media copy.
  collect.projects.push_back({.from = tree / "Shoot/Edit.aep", .to = tree / "Shoot/edit_COLLECTED.aep", .bytes = 1});
  checkDrives(collect);
  EXPECT_EQ(collect.stops, std::vector<std::string>{"Two files would get the same name: edit_COLLECTED.aep"});
}

TEST_F(DriveChecks, AGoneDestinationEndsTheChecks) {
  const std::string source = tree.file("Shoot/away.mov");
  ASSERT_TRUE(Dataless::mark(source));
  Collect collect = plan("Out");
  collect.copies.push_back({source, tree / "Out/Shoot_collected/(Footage)/away.mov", 5});
  collect.copies.push_back({tree / "Shoot/b.mov", tree / "Out/Shoot_collected/(Footage)/AWAY.mov", 5 * kGB});
  // One free byte and a largest file of 10 bytes: the 5 GB copy breaks both limits, so going on
  // past the missing folder would add more stops than the three expected.
  drives["Out"] = volume(1, "out", "Out");
  drives["Out"].largestFile = 10;
  // Removed only now because plan() makes the folder. The checks have to notice a destination that
  // went away after planning.
  tree.remove("Out");

  checkDrives(collect);
  EXPECT_EQ(collect.stops, (std::vector<std::string>{"1 file is online only. Download it first.",
                                                     "Two files would get the same name: AWAY.mov",
                                                     "The folder Out isn't there any more."}));
  // Nothing about the drive is filled in once its folder is gone, not even the bytes to move.
  EXPECT_FALSE(collect.room);
  EXPECT_EQ(collect.drive, "");
  EXPECT_EQ(collect.moving, 0);
}

TEST_F(DriveChecks, AReadOnlyPlaceIsToldOncePerPlace) {
  tree.folder("Out/Locked");
  tree.folder("Out/Open");
  // Mode 0555 allows reading and entering but no writing; 0777 below lets other users write too,
  // so Open must give no stop.
  tree.mode("Out/Locked", 0555);
  tree.mode("Out/Open", 0777);
  tree.openToAll();
  Collect collect = plan("Out");
  // Two destinations below the locked folder (one not made yet) are one place.
  collect.copies.push_back({tree / "Shoot/a.mov", tree / "Out/Locked/a.mov", 1});
  // "New" doesn't exist, so the answer has to come from the nearest folder that does, Locked. That
  // makes it the same place as the copy above.
  collect.copies.push_back({tree / "Shoot/b.mov", tree / "Out/Locked/New/b.mov", 1});
  collect.copies.push_back({tree / "Shoot/c.mov", tree / "Out/Open/c.mov", 1});

  // Root may write anywhere: the check means something only for an ordinary user.
  const auto stops = testing::answerAsNobody([&collect] {
    Collect checked = collect;
    checkDrives(checked);
    std::string out;
    for (const std::string& stop : checked.stops) out += stop + "\n";
    return out;
  });
  ASSERT_TRUE(stops);
  // One line for two destinations under Locked, and none for Open.
  EXPECT_EQ(*stops, "You can't save in Locked.\n");
  tree.mode("Out/Locked", 0755);
}

TEST_F(DriveChecks, FilesTooBigForTheDrivesFormat) {
  drives["Fat"] = volume(100 * kGB, "fat", "Fat");
  // Of the 1, 5 and 6 GB files two exceed 4 GB, but only the first is told. Their sum of 12 GB
  // fits the 100 GB free, so a room stop can't blur the result.
  drives["Fat"].largestFile = 4 * kGB;
  drives["Big"] = volume(100 * kGB, "big", "Big");  // no limit known
  tree.folder("Fat");
  tree.folder("Big");
  Collect collect = plan("Fat");
  // The same three sizes go to both drives; Big has to accept them all, which shows the limit is
  // looked up per destination drive and not once for the plan.
  for (const std::string drive : {"Fat", "Big"}) {
    collect.copies.push_back({tree / "Shoot/small.mov", tree / (drive + "/small.mov"), kGB});
    collect.copies.push_back({tree / "Shoot/huge.mov", tree / (drive + "/huge.mov"), 5 * kGB});
    collect.copies.push_back({tree / "Shoot/huger.mov", tree / (drive + "/huger.mov"), 6 * kGB});
  }
  checkDrives(collect);
  EXPECT_EQ(collect.stops, std::vector<std::string>{"huge.mov is too big for that drive's format."});
}

TEST_F(DriveChecks, NamesTooLongForTheDrive) {
  // One character takes 4 bytes and, as a surrogate pair, 2 UTF-16 units. 256 units is one over
  // the limit of 255, while a count of characters would give 128 and let it pass.
  std::string emoji;  // 128 characters beyond the first plane: 256 UTF-16 units, 512 bytes
  for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x8E\xAC";
  std::string accents;  // 200 characters: 200 UTF-16 units, 400 bytes
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  struct Case {
    std::string name;
    bool utf16;
    bool tooLong;
  };
  // 255 passes and 256 fails in either unit, so the limit itself is allowed. The accents tell the
  // units apart: 400 bytes are too many, the same name's 200 units are not.
  const std::vector<Case> cases = {
      {std::string(255, 'a'), false, false},
      {std::string(256, 'a'), false, true},
      {std::string(255, 'a'), true, false},
      {std::string(256, 'a'), true, true},
      {accents, false, true},
      {accents, true, false},
      {emoji, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name.size() << " bytes, utf16 " << c.utf16);
    // A fresh value for each case, so that no limit of the case before stays in the map.
    drives["Out"] = volume(100 * kGB, "out");
    drives["Out"].nameLimit = 255;
    drives["Out"].nameLimitInUtf16 = c.utf16;
    Collect collect = plan("Out");
    collect.copies.push_back({tree / "Shoot/a.mov", tree / ("Out/" + c.name), 1});
    // The same name in another folder is no clash. It is too long as well, but the stop is
    // expected just once.
    collect.copies.push_back({tree / "Shoot/b.mov", tree / ("Out/Sub/" + c.name), 1});
    checkDrives(collect);
    EXPECT_EQ(collect.stops, c.tooLong ? std::vector<std::string>{"This name is too long for that drive: " + c.name}
                                       : std::vector<std::string>{});
  }
}

TEST_F(DriveChecks, ClonedMediaTakeNoRoom) {
  drives["Shoot"] = volume(100 * kGB, "shoot", "Shoot");
  drives["Shoot"].clones = true;
  drives["Other"] = volume(100 * kGB, "other", "Other");
  // Both drives can clone, so the second plan shows that the ability isn't enough: source and
  // target must be on one drive.
  drives["Other"].clones = true;
  tree.folder("Other");
  const std::string source = tree.file("Shoot/a.mov");
  const std::string elsewhere = tree.file("Elsewhere/b.mov");  // on the Work drive

  Collect collect = plan();
  // The size is the plan's figure, not the real file's. Counted in full it would bring moving to
  // 1,320.
  collect.copies.push_back({source, tree / "Shoot/(Footage)/a.mov", 1'000});
  collect.copies.push_back({elsewhere, tree / "Shoot/(Footage)/b.mov", 20});
  collect.projects.push_back({.from = tree / "Shoot/Edit.aep", .to = tree / "Shoot/Edit_collected.aep", .bytes = 300});
  checkDrives(collect);
  EXPECT_EQ(collect.moving, 320);  // the clone is free; the other drive's file and the project are not

  // The same copies onto another drive take all their bytes.
  Collect across = plan("Other");
  across.copies.push_back({source, tree / "Other/Shoot_collected/(Footage)/a.mov", 1'000});
  across.projects.push_back(
      {.from = tree / "Shoot/Edit.aep", .to = tree / "Other/Shoot_collected/Edit_collected.aep", .bytes = 300});
  checkDrives(across);
  // 1,000 for the media file plus 300 for the project, as nothing can be cloned from Shoot to
  // Other.
  EXPECT_EQ(across.moving, 1'300);
  EXPECT_TRUE(across.stops.empty());
}

TEST_F(DriveChecks, RoomIsCountedPerDrive) {
  // Two folders on the Backup drive add up; the nameless drive has room but is fuller.
  drives["Backup"] = volume(kGB, "backup", "Backup");
  drives["Plain"] = volume(500'000'000, "plain");
  drives["Spare"] = volume(10 * kGB, "spare", "Spare");
  tree.folder("Backup/One");
  tree.folder("Backup/Two");
  tree.folder("Plain");
  tree.folder("Spare");
  Collect collect = plan("Backup");
  // Alone, each of the next two copies would just fit the 1 GB that is free. Only their sum, 2 GB
  // for one drive identity, doesn't.
  collect.copies.push_back({tree / "Shoot/a.mov", tree / "Backup/One/a.mov", kGB});
  collect.copies.push_back({tree / "Shoot/b.mov", tree / "Backup/Two/b.mov", kGB});
  collect.copies.push_back({tree / "Shoot/c.mov", tree / "Spare/c.mov", kGB});
  collect.copies.push_back({tree / "Shoot/d.mov", tree / "Plain/d.mov", 1'000});
  checkDrives(collect);
  EXPECT_EQ(collect.stops, std::vector<std::string>{"It needs 2 GB, and Backup has 1 GB free."});
  // Bytes for all drives together: 2 GB to Backup, 1 GB to Spare and 1,000 bytes to Plain.
  EXPECT_EQ(collect.moving, 3 * kGB + 1'000);
  // The least free space among the drives written to. It is Plain's 0.5 GB, although the drive
  // that runs short is Backup with 1 GB, and so the name beside it is empty.
  EXPECT_EQ(collect.room, 500'000'000);
  EXPECT_EQ(collect.drive, "");

  // A drive without a name is "the drive".
  drives["Plain"].free = 10;
  Collect full = plan("Plain");
  full.copies.push_back({tree / "Shoot/d.mov", tree / "Plain/d.mov", 1'000});
  checkDrives(full);
  EXPECT_EQ(full.stops, std::vector<std::string>{"It needs 1 KB, and the drive has 10 bytes free."});
  EXPECT_EQ(full.room, 10);
}

TEST_F(DriveChecks, AnUnknownDriveIsLeftOut) {
  // Replaces the fixture's lookup, so even the Work drive is unknown in this test.
  env.volumes = [](const std::string&) { return std::nullopt; };
  Collect collect = plan("Out");
  collect.copies.push_back({tree / "Shoot/a.mov", tree / "Out/a.mov", 5 * kGB});
  checkDrives(collect);
  EXPECT_TRUE(collect.stops.empty());
  EXPECT_FALSE(collect.room);
  // The 5 GB aren't counted at all: without drive facts the copy gives neither a stop nor a figure
  // for room.
  EXPECT_EQ(collect.moving, 0);
}

}  // namespace
}  // namespace vantrel
