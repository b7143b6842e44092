/*
 * Checks how a stored link path is turned into a standing and, when something is found, the place
 * it was found. The fixture lays out a temporary folder tree and replaces the process-wide home
 * and mount table before each test, then puts them back, so results don't depend on the machine
 * running them. Most tests are tables: rows give a link and the expected answer, and one loop at
 * the end compares them, naming the row that failed. Files have to be on disk before the scan that
 * looks for them is asked. The tests that only work on path text use no fixture and touch no
 * files.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "core/check/ResolverParts.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace vantrel {

// These printers stay outside the unnamed namespace below: GoogleTest finds them by
// argument-dependent lookup in vantrel, the namespace of Scan, and would fall back to its default
// output for a failed comparison if they were moved inside it.
void PrintTo(const Scan::Resolved& resolved, std::ostream* out) {
  *out << standingWord(resolved.standing) << (resolved.actual ? " at " + *resolved.actual : "");
}
void PrintTo(const Scan::Variant& variant, std::ostream* out) {
  *out << variant.path << (variant.flagged ? " (flagged)" : "");
}

namespace {

using testing::FolderBuilder;
using Paths = std::vector<std::string>;

using testing::media;

Link folderLink(std::string path) { return testing::mediaFolder(std::move(path)); }

// A disk for resolutions: the checked folder Job, a folder outside it, this user's home
// (named ann, with a cloud folder), and removable drives that tests mount (in the
// injected mount table) under a Linux media root inside the temporary folder.
class Resolution : public ::testing::Test {
 protected:
  // The order matters: home and drive must exist before they are named to Folders and the mount
  // table, and drivesTop is set before the Env is put in use.
  void SetUp() override {
    root = disk.folder("Job");
    home = disk.folder("home/ann");
    drive = disk.folder("media/ann/Media");
    Folders::setHome(home);
    env.drivesTop = disk.path();
    in.emplace(env);
    Mounts::setTable(
        std::vector<Mount>{{.point = "/", .type = "ext4"}, {.point = drive, .type = "exfat", .name = "Media"}});
  }
  // The mount table and the home are set through static calls, so they outlive the fixture object;
  // without these resets the next test in the process would see this test's drives and home.
  void TearDown() override {
    Mounts::setTable(std::nullopt);
    in.reset();
    Folders::setHome(std::nullopt);
  }

  FolderBuilder disk;
  Env env;  // drives are played below the test's folder
  // Optional so that its start can wait until SetUp has filled in env, and so that TearDown can
  // end it while env still exists.
  std::optional<Env::Use> in;
  std::string root;
  std::string home;
  std::string drive;
};

// Every row shares one folder tree, so a file added for one row can change the answer of another,
// most easily through a same-named file inside Job.
TEST_F(Resolution, EveryStanding) {
  const std::string aep = disk.file("Job/Edit/cut.aep");
  const std::string inside = disk.file("Job/Footage/a.mov");
  // The tiles are made out of order and mixed with names that must not count: 101 has three digits
  // and 10a1 has a letter. The expected tile is 1001, the lowest four-digit one, not the first one
  // made.
  disk.file("Job/Tex/plate.1002.exr");
  disk.file("Job/Tex/plate.1001.exr");
  disk.file("Job/Tex/plate.101.exr");
  disk.file("Job/Tex/plate.10a1.exr");
  // The folder exists but holds just a hidden item, which is treated as empty, so a link to it is
  // missing rather than inside.
  disk.file("Job/Hidden only/.DS_Store");
  const std::string outside = disk.file("Outside/c.mov");
  // Serves two rows: /Volumes/Media matches the drive's name exactly and gives synced, while
  // /Volumes/Media 2 is merely similar and gives possible, both at this file.
  disk.file("media/ann/Media/Job/a.mov");
  disk.file("home/ann/Library/CloudStorage/Dropbox/A/e.mov");
  disk.file("home/ann/Projects/Job2/f.mov");
  disk.file("home/ann/Library/CloudStorage/Dropbox/A/B/g.mov");
  // The account's folder has to exist for the row about a file that is gone: with the account
  // here, a lost file is missing; with the account absent, as in the row before it, the answer is
  // driveOff.
  disk.folder("home/ann/Library/CloudStorage/GoogleDrive-ann@example.com/My Drive");
  const std::string google = "/Users/ann/Library/CloudStorage/GoogleDrive-ann@example.com/";

  // Premiere keeps the project's own relative location.
  const std::string cut = disk.file("Job/Cut/edit.prproj");
  const std::string clip = disk.file("Job/Cut/clip.mov");
  // Job/Two holds clip.mov twice, at its top and in Sub. The relative location leads to this
  // folder, but two same-named files leave the choice open, so the standing is possible and the
  // first in sorted order is reported.
  const std::string two = disk.file("Job/Two/edit.prproj");
  disk.file("Job/Two/clip.mov");
  const std::string firstMet = disk.file("Job/Two/Sub/clip.mov");  // "Sub" sorts before "clip.mov"
  // Two levels deep to show the limit for Premiere. Up 2 from the project is Job/P, and the last
  // two parts Q/deep.mov lead to the file: inside. Up 3 with P/Q/deep.mov leads to the same file
  // from Job, yet isn't followed, so the file is merely possible.
  const std::string deep = disk.file("Job/P/Q/edit.prproj");
  const std::string deepClip = disk.file("Job/P/Q/deep.mov");

  struct Case {
    const char* what;
    Link link;
    std::string project;
    Standing standing;
    // Empty for the standings where nothing was found: missing, driveOff and oneMac.
    std::optional<std::string> actual;
  };
  const Case cases[] = {
      {"as stored, inside", media(inside), aep, Standing::inside, inside},
      {"relative location, inside", media("/Users/old/Job/Footage/a.mov", 2, 2), aep, Standing::inside, inside},
      {"as stored, outside", media(outside), aep, Standing::elsewhere, outside},
      {"the checked folder itself", folderLink(root), aep, Standing::elsewhere, root},
      {"UDIM: the first tile", media(root + "/Tex/plate.<UDIM>.exr"), aep, Standing::inside,
       root + "/Tex/plate.1001.exr"},
      {"UDIM: no tile looks for 1001", media(root + "/Nothing/plate.<udim>.exr"), aep, Standing::missing, std::nullopt},
      {"a folder holding only hidden items", folderLink(root + "/Hidden only"), aep, Standing::missing, std::nullopt},
      {"a Mac drive mounted under a Linux media root", media("/Volumes/Media/Job/a.mov"), aep, Standing::synced,
       drive + "/Job/a.mov"},
      {"a drive of a similar name", media("/Volumes/Media 2/Job/a.mov"), aep, Standing::possible, drive + "/Job/a.mov"},
      {"this Mac's copy of the cloud folder", media("/Users/ann/Library/CloudStorage/Dropbox/A/e.mov"), aep,
       Standing::synced, home + "/Library/CloudStorage/Dropbox/A/e.mov"},
      {"this home for another user's", media("/Users/bob/Projects/Job2/f.mov"), aep, Standing::possible,
       home + "/Projects/Job2/f.mov"},
      {"another account of the service", media("/Users/bob/Library/CloudStorage/Dropbox-Studio/A/B/g.mov"), aep,
       Standing::possible, home + "/Library/CloudStorage/Dropbox/A/B/g.mov"},
      {"a drive that is off", media("/Volumes/Gone/a.mov"), aep, Standing::driveOff, std::nullopt},
      {"a cloud account that is not here",
       media("/Users/ann/Library/CloudStorage/GoogleDrive-x@example.com/My Drive/a.mov"), aep, Standing::driveOff,
       std::nullopt},
      {"a cloud file that is gone", media(google + "My Drive/gone.mov"), aep, Standing::missing, std::nullopt},
      {"another user's home", media("/Users/bob/Movies/h.mov"), aep, Standing::oneMac, std::nullopt},
      {"another user's home here", media("/home/bob/Movies/h.mov"), aep, Standing::oneMac, std::nullopt},
      {"this user's own home, as the Mac named it", media("/Users/ann/Movies/h.mov"), aep, Standing::missing,
       std::nullopt},
      {"this user's own home, as named here", media("/home/ann/Movies/h.mov"), aep, Standing::missing, std::nullopt},
      {"the shared folder", media("/Users/Shared/i.mov"), aep, Standing::missing, std::nullopt},
      {"a PC path", media(R"(C:\Footage\a.mov)"), aep, Standing::missing, std::nullopt},
      {"Premiere: one same-named file where the relative location leads", media("/Users/someone/old/clip.mov", 1, 1),
       cut, Standing::inside, clip},
      {"Premiere: two same-named files", media("/Users/someone/old/clip.mov", 1, 1), two, Standing::possible, firstMet},
      {"Premiere: a relative location two levels up", media("/Users/someone/old/Q/deep.mov", 2, 2), deep,
       Standing::inside, deepClip},
      {"Premiere: one more level up is not followed", media("/Users/someone/old/P/Q/deep.mov", 3, 3), deep,
       Standing::possible, deepClip},
      {"the same link in an After Effects project", media("/Users/someone/old/clip.mov", 1, 1),
       disk.file("Job/Cut/comp.aep"), Standing::inside, clip},
      {"no relative location, not Premiere", media("/Users/someone/old/clip.mov"), disk / "Job/Cut/comp.aep",
       Standing::oneMac, std::nullopt},
  };
  // Made after the table, because building the rows also creates a file: Job/Cut/comp.aep, which
  // the last two rows use as their project.
  const Scan scan(root);
  for (const auto& c : cases) {
    EXPECT_EQ(scan.resolve(c.link, c.project), (Scan::Resolved{c.standing, c.actual})) << c.what;
  }
}

TEST_F(Resolution, WhatCannotBeReadIsLocked) {
  const std::string aep = disk.file("Job/Edit/cut.aep");
  const std::string shut = disk.file("Job/Footage/shut.mov");
  disk.mode("Job/Footage/shut.mov", 0);
  disk.file("Job/Closed/a.mov");
  // Closed after its file is made, since an ordinary user could no longer create anything in it.
  disk.mode("Job/Closed", 0);
  disk.file("Job/Footage/open.mov");
  disk.openToAll();
  struct Case {
    const char* what;
    Link link;
    Standing standing;
  };
  const Case cases[] = {
      {"a file without read permission, inside", media(shut), Standing::locked},
      {"a place that may not be examined", media(root + "/Closed/a.mov"), Standing::locked},
      {"a place below one that may not be examined", media(root + "/Closed/Deeper/a.mov"), Standing::locked},
      {"a folder that cannot be listed is found, then cannot be read", folderLink(root + "/Closed"), Standing::locked},
      {"a readable file", media(root + "/Footage/open.mov"), Standing::inside},
  };
  // The superuser isn't held back by permission bits, so the links are resolved as an unprivileged
  // user. The results come back as text, one line per row in table order, and are matched to the
  // rows by position below.
  const auto answer = testing::answerAsNobody([&] {
    std::string out;
    const Scan scan(root);
    for (const auto& c : cases) {
      const auto resolved = scan.resolve(c.link, aep);
      out += std::string(standingWord(resolved.standing)) + (resolved.actual ? " " + *resolved.actual : "") + "\n";
    }
    return out;
  });
  ASSERT_TRUE(answer);
  std::istringstream lines(*answer);
  for (const auto& c : cases) {
    std::string line;
    std::getline(lines, line);
    // A locked row expects the word alone, which also checks that no actual path was given. The
    // inside row adds its stored path, because that is where the file lies.
    EXPECT_EQ(line, std::string(standingWord(c.standing)) + (c.standing == Standing::inside ? " " + c.link.path : ""))
        << c.what;
  }
}

TEST_F(Resolution, AMacDriveFoundUnderALinuxMediaRoot) {
  // The drive labelled Media is mounted at <temporary>/media/ann/Media: a link written on
  // a Mac finds the very file there.
  const std::string file = disk.file("media/ann/Media/Footage/a.mov");
  const Scan scan(root);
  const auto found = scan.resolve(media("/Volumes/Media/Footage/a.mov"), disk.file("Job/cut.aep"));
  // Stops the test on a mismatch, because the next check dereferences found.actual, which may be
  // empty then.
  ASSERT_EQ(found, (Scan::Resolved{Standing::synced, file}));
  EXPECT_EQ(canonicalPath(*found.actual), canonicalPath(file));
}

// Nothing is moved on disk here: the plan is laid over the folder as it stands, and questions and
// answers use the places things will have after the move.
TEST_F(Resolution, ThroughAMovePlan) {
  const std::string aep = disk.file("Job/Edit/cut.aep");
  disk.file("Job/Footage/a.mov");
  const std::string moved = disk / "Moved/Job";
  const Scan scan(root, Moves({{root, moved}}, Moves::Arrival::withThisMachine));
  // The project is named by its future place too. From moved/Edit/cut.aep, up 2 is moved, and
  // adding Footage/a.mov gives the path expected below.
  const std::string project = scan.moves.carried(aep);
  // The stored place is emptied by the move; the relative location finds it, reported
  // where it will be.
  EXPECT_EQ(scan.resolve(media(root + "/Footage/a.mov", 2, 2), project),
            (Scan::Resolved{Standing::inside, moved + "/Footage/a.mov"}));
  // The file is still on disk at this path, but the plan empties the place and the link has no
  // relative location to fall back on.
  EXPECT_EQ(scan.resolve(media(root + "/Footage/a.mov"), project).standing, Standing::missing);
  EXPECT_TRUE(scan.exists(moved + "/Footage/a.mov", media("")));
  EXPECT_FALSE(scan.exists(root + "/Footage/a.mov", media("")));

  // Files of a folder that the plan moves into this one are its same-named files too.
  const std::string other = disk.file("Other/Footage/x.mov");
  disk.file("Job/x.mov");
  const Scan arriving(root, Moves({{disk / "Other/Footage", root + "/Footage2"}}, Moves::Arrival::withThisMachine));
  // The arriving file is listed under its planned path, not under Other. Footage2/x.mov sorts
  // before x.mov.
  EXPECT_EQ(arriving.sameNamed("x.mov", root), (Paths{root + "/Footage2/x.mov", root + "/x.mov"}));
  (void)other;
}

// The flag marks a clear match: one drive whose volume name fits, or a network share mounted again
// with a number. It is false when two drives fit, when the stored name is itself mounted, or when
// the names are just similar, as Media 2 is to Media. The rows create no files, so a variant is a
// place to look, not a file known to exist.
TEST_F(Resolution, VolumeVariants) {
  struct Case {
    const char* what;
    std::string path;
    std::vector<Mount> mounts;
    std::vector<Scan::Variant> variants;
  };
  const Mount media1{.point = "/Volumes/Media 1", .name = "Media"};
  const Mount mediaHere{.point = "/media/ann/Media", .name = "Media"};
  const Case cases[] = {
      {"the same drive under another name", "/Volumes/Media/a.mov", {media1}, {{"/Volumes/Media 1/a.mov", true}}},
      {"two of them: not clear",
       "/Volumes/Media/a.mov",
       {media1, {.point = "/Volumes/Media 2", .name = "Media"}},
       {{"/Volumes/Media 1/a.mov", false}, {"/Volumes/Media 2/a.mov", false}}},
      {"its own name mounted too",
       "/Volumes/Media/a.mov",
       {{.point = "/Volumes/Media", .name = "Other"}, media1},
       {{"/Volumes/Media 1/a.mov", false}}},
      {"a similar name",
       "/Volumes/Media 2/a.mov",
       {{.point = "/Volumes/Media", .name = "Media"}},
       {{"/Volumes/Media/a.mov", false}}},
      {"a Linux media root", "/Volumes/Media/F/a.mov", {mediaHere}, {{"/media/ann/Media/F/a.mov", true}}},
      {"a removable drive of another label",
       "/Volumes/Media/a.mov",
       {{.point = "/run/media/ann/USB", .name = "Media"}},
       {{"/run/media/ann/USB/a.mov", true}}},
      {"a Linux-written link", "/media/nobody/Media/a.mov", {mediaHere}, {{"/media/ann/Media/a.mov", true}}},
      {"a network share mounted twice",
       "/Volumes/share/a.mov",
       {{.point = "/Volumes/share-1", .type = "nfs", .name = "share-1", .isLocal = false}},
       {{"/Volumes/share-1/a.mov", true}}},
      {"a local drive is not a share", "/Volumes/share/a.mov", {{.point = "/Volumes/share-1", .name = "share-1"}}, {}},
      {"not whole drives",
       "/Volumes/Media/a.mov",
       {{.point = "/mnt/Media/sub", .name = "Media"}, {.point = "/", .name = "Media"}},
       {}},
      {"the drive root itself", "/Volumes/Media", {media1}, {}},
      {"not on a drive", "/Users/ann/a.mov", {media1}, {}},
  };
  for (const auto& c : cases) {
    // Each row replaces the whole table, including the one from SetUp; TearDown removes the last.
    Mounts::setTable(c.mounts);
    EXPECT_EQ(Scan::volumeVariants(c.path), c.variants) << c.what;
  }
}

// The second argument is a folder on a present drive, and the stored path is carried over to that
// drive if the names agree apart from case and a number after a space or hyphen: Archive 2 and
// archive-12 both fit Archive. The result must also lie inside the given folder and exist.
TEST_F(Resolution, RenamedDrivePath) {
  const std::string archive = disk / "Volumes/Archive";
  disk.file("Volumes/Archive/Job/a.mov");
  disk.folder("Volumes/Other/Job");
  EXPECT_EQ(renamedDrivePath("/Volumes/Archive 2/Job/a.mov", archive + "/Job"), archive + "/Job/a.mov");
  EXPECT_EQ(renamedDrivePath("/Volumes/archive-12/Job/a.mov", archive + "/Job"), archive + "/Job/a.mov");
  EXPECT_EQ(renamedDrivePath("/Volumes/Archive 2/Job/a.mov", disk / "Volumes/Other/Job"), std::nullopt);
  EXPECT_EQ(renamedDrivePath("/Volumes/Archive 2/Job/b.mov", archive + "/Job"), std::nullopt);   // not there
  EXPECT_EQ(renamedDrivePath("/Volumes/Archive 2/Else/a.mov", archive + "/Job"), std::nullopt);  // not inside
  EXPECT_EQ(renamedDrivePath("/Users/ann/Job/a.mov", archive + "/Job"), std::nullopt);
  // The drive's volume name counts as well as its folder's name.
  Mounts::setTable(std::vector<Mount>{{.point = disk / "Volumes/Other", .name = "Archive"}});
  // The matching volume name isn't enough by itself: as b.mov showed above, a path is returned
  // just for a file that is there.
  disk.file("Volumes/Other/Job/a.mov");
  EXPECT_EQ(renamedDrivePath("/Volumes/Archive 2/Job/a.mov", disk / "Volumes/Other/Job"),
            disk / "Volumes/Other/Job/a.mov");
}

// The expected lists are compared in order, and duplicates count. For up 2 and tail 2, two steps
// up from /Jobs/Ad/Edit/cut.psd give /Jobs/Ad, and the last two parts of the stored path make it
// /Jobs/Ad/Footage/a.png.
TEST(ScanPaths, Candidates) {
  const std::string folder = "/Jobs/Ad/Edit";
  const auto link = [](std::string path, std::optional<int> up = std::nullopt, std::optional<int> tail = std::nullopt) {
    return Link(std::move(path), Link::Use::media, Link::Entry::file, up, tail);
  };
  struct Case {
    const char* project;
    Link link;
    Paths candidates;
  };
  // The project's extension, in either case, picks the order. PSD and After Effects try the
  // relative location before the stored path, Illustrator after it. Illustrator then tries ever
  // shorter ends of the stored path beside the project, so a.png can appear twice. Cinema 4D adds
  // the project folder and its tex folder. Premiere gets the stored path alone here, though
  // resolve still uses its relative location.
  const Case cases[] = {
      {"cut.psd",
       link("/Old/Ad/Footage/a.png", 2, 2),
       {"/Jobs/Ad/Footage/a.png", "/Old/Ad/Footage/a.png", folder + "/a.png"}},
      {"cut.PSB", link("/Old/a.png"), {"/Old/a.png", folder + "/a.png"}},
      {"cut.ai",
       link("/Old/Ad/a.png", 1, 1),
       {"/Old/Ad/a.png", folder + "/a.png", folder + "/Old/Ad/a.png", folder + "/Ad/a.png", folder + "/a.png"}},
      {"cut.ai", link(R"(C:\Ad\a.png)"), {R"(C:\Ad\a.png)", folder + "/Ad/a.png", folder + "/a.png"}},
      {"cut.c4d", link("tex/../maps/a.png"), {"/Jobs/Ad/Edit/maps/a.png", folder + "/a.png", folder + "/tex/a.png"}},
      {"cut.c4d", link("/Old/a.png"), {"/Old/a.png", folder + "/a.png", folder + "/tex/a.png"}},
      {"cut.c4d", link(R"(D:\maps\a.png)"), {R"(D:\maps\a.png)", folder + "/a.png", folder + "/tex/a.png"}},
      {"cut.prproj", link("/Old/a.mov", 1, 1), {"/Old/a.mov"}},
      {"cut.aep", link("/Old/Ad/Footage/a.mov", 2, 2), {"/Jobs/Ad/Footage/a.mov", "/Old/Ad/Footage/a.mov"}},
      {"cut.aep", link("/Old/a.mov"), {"/Old/a.mov"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scan::candidates(c.link, folder + "/" + c.project), c.candidates) << c.project << " " << c.link.path;
  }
}

TEST(ScanPaths, JoinedPath) {
  EXPECT_EQ(joinedPath("/A/B", "../C/./d.png"), "/A/C/d.png");
  // The first step up removes A and the second has nothing left to remove, so the path stays at
  // the root instead of failing. A relative base behaves alike: A with ../../b gives b.
  EXPECT_EQ(joinedPath("/A", "../../d.png"), "/d.png");
  EXPECT_EQ(joinedPath("/A/B", "d.png"), "/A/B/d.png");
  EXPECT_EQ(joinedPath("/A/B", "./"), "/A/B");
  EXPECT_EQ(joinedPath("/A/B/", "..//C/"), "/A/C");
  EXPECT_EQ(joinedPath("/", "../a"), "/a");
  EXPECT_EQ(joinedPath("A", "../../b"), "b");
  EXPECT_EQ(joinedPath("", "a/b"), "a/b");
}

TEST(ScanPaths, UdimTilesAndEntries) {
  FolderBuilder disk;
  disk.file("Tex/plate.1002.exr");
  disk.file("Tex/plate.1001.exr");
  disk.file("Tex/plate.101.exr");
  disk.file("Tex/plate.10a1.exr");
  disk.file("Tex/plate.\u0661\u0662\u0663\u0664.exr");  // four number characters, not ASCII
  disk.file("Arabic/plate.\u0661\u0662\u0663\u0664.exr");
  disk.file("Short/plate.101.exr");
  const Scan scan(disk.path());
  EXPECT_EQ(scan.udimTile(disk / "Tex/plate.<UDIM>.exr"), "1001");
  EXPECT_EQ(scan.udimTile(disk / "Tex/plate.<udim>.exr"), "1001");
  // Digits outside ASCII are accepted when they are all there is. In Tex the same tile is passed
  // over, because 1001 sorts before it.
  EXPECT_EQ(scan.udimTile(disk / "Arabic/plate.<UDIM>.exr"), "\u0661\u0662\u0663\u0664");
  // No tile gives an empty answer here; falling back to 1001 is left to resolve, as the UDIM rows
  // of EveryStanding show.
  EXPECT_EQ(scan.udimTile(disk / "Short/plate.<UDIM>.exr"), std::nullopt);
  EXPECT_EQ(scan.udimTile(disk / "Missing/plate.<UDIM>.exr"), std::nullopt);
  EXPECT_EQ(scan.udimTile(disk / "Tex/plate.1001.exr"), std::nullopt);

  disk.file("Hidden/.DS_Store");
  disk.file("Seen/a.mov");
  EXPECT_FALSE(hasEntries(disk / "Hidden"));
  EXPECT_TRUE(hasEntries(disk / "Seen"));
  disk.mode("Seen", 0);
  disk.openToAll();
  // A folder that can't be listed counts as having entries, since nothing shows it to be empty.
  // That lets a link to such a folder be reported as locked rather than missing.
  EXPECT_EQ(testing::answerAsNobody([&] { return hasEntries(disk / "Seen") ? "yes" : "no"; }), "yes");
}

}  // namespace
}  // namespace vantrel
