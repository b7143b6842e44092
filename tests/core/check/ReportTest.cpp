/*
 * Checks what a Report makes of a Scan::Result: the places it groups linked files into, their
 * standings, labels, copies and order, the asides, and the projects that link into the folder from
 * elsewhere. Scans come from JSON fixtures, from small results built in a test, or from
 * mediumScan, and pass through the Report constructor; some tests call the static helpers
 * directly. Labels depend on a home folder and a mount table held outside the Report, so the test
 * class sets both before a test body runs and clears them afterwards. The last two tests flatten
 * whole reports to JSON with described, to compare them with a stored file and across thread
 * counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/check/Report.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "tests/support/Founds.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Standing = Report::Standing;
using Texts = std::vector<std::string>;
using testing::found;

// Reads and parses the file anew on each call, so a test may change the result it gets, for
// example by resetting others or replacing root, without touching what another test sees.
Scan::Result fixture(const std::string& name) {
  const std::string path = std::string(VANTREL_TESTS_DIR) + "/core/check/data/report/" + name;
  return Scan::Result::fromJson(json::parse(testing::readText(path)));
}

// Reports are built with an empty home of their own and a known mount table: drives
// at /media/ann/Stock (a user's media folder) and /media/Backup (a drive of its own).
class Reports : public ::testing::Test {
 protected:
  // Runs before the test body, so that no Report is built while the real home or the real mounts
  // of the machine are in force. The labels expected below would otherwise differ from one machine
  // to the next.
  void SetUp() override {
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"},
                                        {.point = "/media/ann/Stock", .type = "ext4", .name = "Stock"},
                                        {.point = "/media/Backup", .type = "ext4", .name = "Backup"}});
  }
  // Both settings are static and would outlive this test, so they are handed back as nullopt for
  // whatever runs next in the same process.
  void TearDown() override {
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
  }

  // A member rather than a local of SetUp, so the folder that the home setting points into lasts
  // as long as the test.
  testing::TempDir disk;
};

// What a place is, in the order the tests state it.
struct Seen {
  Standing standing;
  std::string name;
  std::int64_t files;
  Texts usedBy;
  // From here on the fields have defaults, so a row need only go as far as the last value that
  // matters to it.
  std::int64_t copies = 0;
  std::string copiesIn = "";
  std::int64_t copiesThere = 0;
  // Empty means the names are not compared, not that the place is expected to have none.
  Texts names = {};
  std::string drive = "This Mac";
  bool service = false;
};

// The size check uses ASSERT so that the loop can't index past the end of the expected rows. It
// leaves only this helper: the calling test carries on with its next line.
void expectPlaces(const std::vector<Report::Place>& places, const std::vector<Seen>& expected) {
  ASSERT_EQ(places.size(), expected.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto& place = places[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.name);
    // The index goes into the message because a name alone doesn't single out a row: "Media › Show
    // › Footage" is expected once as missing and once as elsewhere.
    EXPECT_EQ(place.standing, want.standing) << i;
    EXPECT_EQ(place.name, want.name);
    // Places gathered from a scan carry their label as path too. That is no rule of the type:
    // ACannedReport builds a place whose path differs from its name.
    EXPECT_EQ(place.path, want.name);
    EXPECT_EQ(place.files, want.files);
    EXPECT_EQ(place.usedBy, want.usedBy);
    EXPECT_EQ(place.copies, want.copies);
    EXPECT_EQ(place.copiesIn, want.copiesIn);
    EXPECT_EQ(place.copiesThere, want.copiesThere);
    if (!want.names.empty()) {
      EXPECT_EQ(place.names, want.names);
    }
    EXPECT_EQ(place.drive, want.drive);
    EXPECT_EQ(place.service, want.service);
  }
}

// Covers the main path from a scan to sorted places. Standing is the first sort key, then the
// number of files, then the label, so "bob › Desktop" with 2 files comes before "A Windows PC › C:
// › Users" with 1, although capitals sort first.
TEST_F(Reports, PlacesInTheirOrderWithLabelsCopiesAndNames) {
  const Report report(fixture("places.json"));
  EXPECT_EQ(report.root, "/Users/ann/Show");
  // "Show" is short, so its parent is put in front of it; the Titles test holds the rule. The
  // trail names the folders above, with "/" counted as a component of its own.
  EXPECT_EQ(report.name, "ann \u203A Show");
  EXPECT_EQ(report.trail, "/ \u203A Users \u203A ann");
  EXPECT_EQ(report.projects, 2);
  EXPECT_TRUE(report.asides.empty());
  EXPECT_TRUE(report.inboundChecked);
  EXPECT_EQ(report.home(), "This Mac");

  const Texts both = {"Edit", "Main"};
  const Texts main = {"Main"};
  const Texts edit = {"Edit"};
  expectPlaces(report.places,
               {
                   // Missing: most files first, then labels by code point (upper case first).
                   {Standing::missing,
                    "Media \u203A Show \u203A Footage",
                    3,
                    both,
                    3,
                    "Footage \u203A Cam A",
                    2,
                    {"c1.mov", "c2.mov", "c3.mov"},
                    "Media"},
                   {Standing::missing, "bob \u203A Desktop", 2, edit, 0, "", 0, {"clip 2.mov", "clip 10.mov"}},
                   {Standing::missing, "A Windows PC \u203A C: \u203A Users", 1, main},
                   // w.mov: Edit finds it, Main does not; it counts once, as missing, for Main only.
                   {Standing::missing, "Media \u203A Show", 1, main, 0, "", 0, {"w.mov"}, "Media"},
                   {Standing::missing, "Music", 1, main, 1, "", 1},  // the copy lies in the folder itself
                   {Standing::synced, "Media 2 \u203A Show", 1, main, 0, "", 0, {}, "Media"},
                   {Standing::oneMac, "old \u203A Elsewhere", 1, main, 1, "Footage \u203A Sub", 1},
                   // A cloud drive that is off gets its copies looked at; a plain drive does not.
                   {Standing::driveOff,
                    "GoogleDrive \u203A My Drive \u203A Proj",
                    1,
                    main,
                    1,
                    "Footage",
                    1,
                    {},
                    "Google Drive",
                    true},
                   {Standing::driveOff, "Off", 1, main, 0, "", 0, {}, "Off"},
                   {Standing::elsewhere,
                    "Media \u203A Show \u203A Footage",
                    2,
                    both,
                    0,
                    "",
                    0,
                    {"Day1/clip.mov", "Day2/clip.mov"},
                    "Media"},
                   {Standing::fixed, "ann \u203A Show", 1, main},
                   // Inside the folder: the report's name, wherever the file lies.
                   {Standing::inside, "ann \u203A Show", 2, edit, 0, "", 0, {"a.mov", "a2.mov"}},
               });
  // The aepx project's link is not counted anywhere.
  EXPECT_EQ(report.total(), 17);
  // The rows above hold 17 files in all, and the five missing ones give 3 + 2 + 1 + 1 + 1 = 8. A
  // standing that no place has gives 0.
  EXPECT_EQ(report.files(Standing::missing), 8);
  EXPECT_EQ(report.files(Standing::locked), 0);
}

// Users are sorted by the number of files they link, highest first. The third field is the
// project's folder seen from the checked folder: at most its last two components in these rows
// when it lies inside, empty when the project sits directly in it, and a label starting at the
// drive when it lies on one.
TEST_F(Reports, UsersOfThisFolderFromOtherFolders) {
  const Report report(fixture("places.json"));
  const std::vector<Report::User> expected = {
      // Equal counts: by path.
      {"/Users/ann/Show/A/B/C/x.prproj", "x.prproj", "B \u203A C", 3},
      {"/Users/ann/Show/Old/x.prproj", "x.prproj", "Old", 3},
      {"/Volumes/Media/Jobs/Promo/x.prproj", "x.prproj", "Media \u203A Jobs \u203A Promo", 2},
      // A link without an actual path does not count.
      {"/Users/ann/Show/y.prproj", "y.prproj", "", 1},
  };
  EXPECT_EQ(report.users(), expected);
  // The static form takes the links and the root by themselves and must agree with the member,
  // which draws on the scan the report keeps.
  EXPECT_EQ(Report::users(report.scan->others->links, report.root), expected);

  // A scan without others is a different case from one that looked and found nobody: the list is
  // empty in both, and inboundChecked is what tells them apart.
  Scan::Result without = fixture("places.json");
  without.others.reset();
  const Report plain(without);
  EXPECT_TRUE(plain.users().empty());
  EXPECT_FALSE(plain.inboundChecked);
}

// The asides come in a fixed order, with the unread ones first. Counts play no part in it: they
// run 1, 2, 3, 1 and then 2, 3, 1, 2, 1.
TEST_F(Reports, EveryAside) {
  const Report report(fixture("asides.json"));
  const std::vector<Report::Aside> expected = {
      {"Shortcuts to projects", "Not read. They're kept in another folder", 1, true, "shortcut"},
      {"Projects that wouldn't open", "They may be damaged", 2, true},
      // The folder that went away, a folder the walk could not enter, a shortcut to a folder.
      {"Folders that couldn't be opened", "Nothing in them was checked", 3, true, "folder"},
      {"Online-only projects", "Not read. Their contents aren't on this Mac. Open to see what reading them takes", 1,
       true},
      // One file linked twice, and another.
      {"Online-only files", "Found, but they have to download before a project can use them", 2, false, "file"},
      {"Render output folders", "They don't affect opening a project", 3, false, "folder"},
      {"Originals with a relinked copy", "The files they're missing aren't counted", 1, false},
      {"Auto-saves", "Skipped", 2, false},
      {"Collected copies", "Listed, not read", 1, false},
  };
  EXPECT_EQ(report.asides, expected);
  // Ties the two constants to the text that is shown, so code that looks an aside up by constant
  // keeps matching when the wording changes.
  EXPECT_EQ(report.asides[3].name, Report::online);
  EXPECT_EQ(report.asides[4].name, Report::onlineFiles);
  EXPECT_EQ(report.projects, 2);        // the aepx file is not a project kind
  EXPECT_FALSE(report.inboundChecked);  // the index was never searched
  EXPECT_EQ(report.name, "ann \u203A Job");

  // The original's missing and possible links are left to its relinked copy; its inside
  // and locked links count, and so do the copy's own.
  expectPlaces(report.places, {
                                  {Standing::missing, "Media", 1, {"Edit_relinked"}, 0, "", 0, {"lost2.mov"}, "Media"},
                                  {Standing::locked, "Media", 1, {"Edit"}, 0, "", 0, {"shut.mov"}, "Media"},
                                  {Standing::elsewhere, "Stock", 1, {"Edit_relinked"}},
                                  {Standing::inside, "ann \u203A Job", 1, {"Edit"}},
                              });

  // A count of zero gives no row at all, so a scan with nothing but a root has no asides.
  EXPECT_TRUE(Report(Scan::Result{.root = "/Users/ann/Job"}).asides.empty());
}

TEST_F(Reports, AFolderOnADrive) {
  const Report report(fixture("drive.json"));
  EXPECT_EQ(report.name, "Media \u203A Show");
  EXPECT_EQ(report.trail, "/ \u203A Volumes \u203A Media");
  EXPECT_EQ(report.home(), "Media");
  // Found on this machine's own disk while the folder is on a drive: it stands out.
  expectPlaces(report.places, {
                                  {Standing::thisMac, "ann", 1, {"Edit"}},
                                  {Standing::elsewhere, "Other", 1, {"Edit"}, 0, "", 0, {}, "Other"},
                                  {Standing::elsewhere, "Stock", 1, {"Edit"}, 0, "", 0, {}, "Stock"},
                              });

  // Only the root changes here, the links stay as they were. The drive is now recognised through
  // the mount table set in SetUp, and a file on the machine's own disk still stands out and still
  // sorts first.
  Scan::Result onLinuxDrive = fixture("drive.json");
  onLinuxDrive.root = "/media/ann/Stock/Show";
  EXPECT_EQ(Report(onLinuxDrive).home(), "Stock");
  EXPECT_EQ(Report(onLinuxDrive).places.front().standing, Standing::thisMac);
}

// Checks the label and the drive of a place side by side, since they can differ: a file in a cloud
// folder is labelled with "GoogleDrive" but its drive is "Google Drive". The rows are in code
// point order, so "Stock" comes before "bob".
TEST_F(Reports, EveryLocationLabel) {
  const Report report(fixture("labels.json"));
  struct Label {
    std::string name;
    std::string drive;
  };
  const std::vector<Label> expected = {
      {"/", "This Mac"},
      {"A Windows PC \u203A C: \u203A Users", "This Mac"},
      {"A Windows PC \u203A server \u203A share", "This Mac"},
      {"Archive \u203A 2019", "Archive"},  // /mnt/Archive
      {"Backup \u203A Jobs", "Backup"},    // /media/Backup, a drive of its own
      {"Film \u203A Reel", "Film"},        // /run/media/ann/Film
      {"GoogleDrive \u203A My Drive \u203A Proj", "Google Drive"},
      {"Media \u203A Show \u203A Footage", "Media"},
      {"Music", "This Mac"},                          // in the checked folder's own home
      {"Stock \u203A Show \u203A Footage", "Stock"},  // /media/ann/Stock, a user's drive
      {"bob \u203A Desktop", "This Mac"},             // another user's home
      {"bob \u203A Videos", "This Mac"},              // the same under /home
      {"clip.mov", "This Mac"},                       // a bare name
  };
  // Stops here on a different number of places, as the loop indexes both lists by the same i.
  ASSERT_EQ(report.places.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.places[i].name, expected[i].name);
    EXPECT_EQ(report.places[i].drive, expected[i].drive) << expected[i].name;
  }

  // Seen from a folder in a Linux home, a Mac home is named from its user as well.
  EXPECT_EQ(Report::location("/Users/ann/Music/clip.mov", "/home/ann/Show"), "ann \u203A Music");
  // The home part is dropped when the file and the checked folder share a home, which leaves
  // "Music". The line above has two different homes, so there the user's name stays in the label.
  EXPECT_EQ(Report::location("/home/ann/Music/clip.mov", "/home/ann/Show"), "Music");
  // Too short to skip to the user or drive.
  EXPECT_EQ(Report::location("/Users/bob", "/Users/ann/Show"), "Users");
  // A label describes the folder that holds the file. Without clip.mov only "Volumes" is left,
  // with no drive name after it to start from.
  EXPECT_EQ(Report::location("/Volumes/clip.mov", "/Users/ann/Show"), "Volumes");
  // Within the same drive the shared part is left out.
  EXPECT_EQ(Report::location("/media/ann/Stock/Show/Old/clip.mov", "/media/ann/Stock/Show/New"), "Old");
  // A "CloudStorage" with one component after it is an ordinary folder.
  EXPECT_EQ(Report::location("/x/CloudStorage/clip.mov", "/Users/ann/Show"), "x \u203A CloudStorage");
}

// A title is the folder's own name, with the parent's in front when that name is generic or has at
// most five characters. A parent that is itself too short, like "P", is left off, and so is "/".
TEST_F(Reports, Titles) {
  struct Case {
    std::string folder;
    std::string title;
  };
  // The length is taken after trimming: "  Reel \t" has 8 characters as written but 4 once
  // trimmed, so it still gets its parent.
  const Case cases[] = {
      {"/Users/ann/Client X/Assets", "Client X \u203A Assets"},
      {"/Users/ann/Client X/ASSETS", "Client X \u203A ASSETS"},  // generic names in any case
      {"/Users/ann/2024/Final", "2024 \u203A Final"},            // 5 characters
      {"/Users/ann/P/_Archive", "_Archive"},                     // the parent is too short
      {"/Users/ann/Jobs/_Archive", "Jobs \u203A _Archive"},
      {"/Users/ann/Show Reel", "Show Reel"},
      {"/Users/ann/Client X/  Reel \t", "Client X \u203A Reel"},             // spaces trimmed first
      {"/Users/ann/Jobs/Re\xCC\x81sume\xCC\x81", "Re\xCC\x81sume\xCC\x81"},  // 6 characters, 8 scalars
      {"/Show", "Show"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Report::title(c.folder), c.title) << c.folder;

  // The trail: at most the last three components of the folder's parent.
  EXPECT_EQ(Report(Scan::Result{.root = "/Users/ann/Projects/Show"}).trail, "Users \u203A ann \u203A Projects");
  // "/" counts as one of the three components. It is the whole trail for a folder directly below
  // it, and it drops out above, where Users, ann and Projects already make three.
  EXPECT_EQ(Report(Scan::Result{.root = "/Show"}).trail, "/");
}

// Report::standing refines the standing the scan gave a link, using where the checked folder lies.
// Two standings change in this table: inside becomes fixed when stays is false, and elsewhere
// becomes thisMac when the folder is apart and the file is on the machine's own disk. The others
// come back as they went in.
TEST_F(Reports, StandingOfALink) {
  // Same link, same actual path: moves differs from it in the stays flag alone, so that flag must
  // account for the different outcome.
  Scan::Found stays = found("/J/E.prproj", "/J/a.mov", Standing::inside, "/J/a.mov");
  Scan::Found moves = stays;
  moves.stays = false;
  struct Case {
    Scan::Found found;
    Report::Folder folder;
    Standing standing;
  };
  using enum Report::Folder;
  const Case cases[] = {
      {stays, onThisMac, Standing::inside},
      {moves, onThisMac, Standing::fixed},
      {found("/J/E.prproj", "/x", Standing::elsewhere, "/Users/ann/clip.mov"), apart, Standing::thisMac},
      {found("/J/E.prproj", "/x", Standing::elsewhere, "/Volumes/Other/clip.mov"), apart, Standing::elsewhere},
      {found("/J/E.prproj", "/x", Standing::elsewhere, "/media/ann/Stock/clip.mov"), apart, Standing::elsewhere},
      {found("/J/E.prproj", "/x", Standing::elsewhere, "/Users/ann/clip.mov"), onThisMac, Standing::elsewhere},
      {found("/J/E.prproj", "/x", Standing::elsewhere), apart, Standing::thisMac},  // read as "/"
      {found("/J/E.prproj", "/x", Standing::synced), onThisMac, Standing::synced},
      {found("/J/E.prproj", "/x", Standing::possible), onThisMac, Standing::possible},
      {found("/J/E.prproj", "/x", Standing::oneMac), onThisMac, Standing::oneMac},
      {found("/J/E.prproj", "/x", Standing::driveOff), onThisMac, Standing::driveOff},
      {found("/J/E.prproj", "/x", Standing::locked), onThisMac, Standing::locked},
      {found("/J/E.prproj", "/x", Standing::missing), onThisMac, Standing::missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Report::standing(c.found, c.folder), c.standing)
        << standingWord(c.found.standing) << " " << c.found.actual.value_or("");
  }

  // Numbers outside the range give nullopt instead of a made-up standing. The valid ones run from
  // 0 to 9.
  EXPECT_EQ(Report::standingFrom(4), Standing::thisMac);
  EXPECT_EQ(Report::standingFrom(10), std::nullopt);
  EXPECT_EQ(Report::standingFrom(-1), std::nullopt);
  // A standing's position in allStandings is its number. described writes these numbers into the
  // stored report, so reordering the standings changes that file as well.
  for (std::size_t i = 0; i < Report::allStandings.size(); ++i) {
    EXPECT_EQ(Report::raw(Report::allStandings[i]), static_cast<std::int64_t>(i));
  }
}

// Names the drive or cloud service a path lies on, and falls back to "This Mac".
// /run/media/ann/Film and /mnt/Archive are not in the mount table and get their names from their
// position in the path.
TEST_F(Reports, PlaceOfAPath) {
  struct Case {
    std::string path;
    std::string place;
  };
  // "/Volumes" alone has no drive name after it, so it counts as this machine, as do a Windows
  // path and an empty one.
  const Case cases[] = {
      {"/Volumes/Media/A/b.mov", "Media"},
      {"/Volumes/Media", "Media"},
      {"/Volumes", "This Mac"},
      {"/Users/ann/b.mov", "This Mac"},
      {"/home/ann/b.mov", "This Mac"},
      {"/Users/ann/Library/CloudStorage/Dropbox/A/b.mov", "Dropbox"},
      {"/Users/ann/Library/CloudStorage/Dropbox", "Dropbox"},
      {"/Volumes/GoogleDrive/My Drive/b.mov", "Google Drive"},
      {"/media/ann/Stock/b.mov", "Stock"},
      {"/media/Backup/b.mov", "Backup"},
      {"/run/media/ann/Film/b.mov", "Film"},
      {"/mnt/Archive/b.mov", "Archive"},
      {"C:\\Users\\ann\\b.mov", "This Mac"},
      {"", "This Mac"},
  };
  for (const auto& c : cases) EXPECT_EQ(Report::place(c.path), c.place) << c.path;
}

// counted returns pairs of a standing and a link. When projects disagree about a file, only the
// links with its worst standing are kept: Edit finds w.mov and Main does not, so Edit's link is
// dropped and Main's stays.
TEST_F(Reports, CountedKeepsTheWorstStandingPerFile) {
  const Report::Counted counted = Report::counted(fixture("places.json"));
  std::vector<std::string> w;
  for (const auto& [standing, link] : counted) {
    EXPECT_NE(link.project, "/Users/ann/Show/Old.aepx");
    if (link.link.path == "/Volumes/Media/Show/w.mov")
      w.push_back(link.project + " " + std::string(standingWord(link.standing)));
  }
  EXPECT_EQ(w, Texts{"/Users/ann/Show/Comp/Main.aep missing"});
  // Two links to c1.mov, both missing, both counted; the aepx link and Edit's w.mov are not.
  EXPECT_EQ(counted.size(), fixture("places.json").links.size() - 2);

  // An original's broken links are left to its relinked copy.
  const Report::Counted originals = Report::counted(fixture("asides.json"));
  // counted works on links, not files: cloud.mov is there twice because it is linked twice, while
  // EachLinkedFile expects it once. The order differs too, as each sorts by standing and this list
  // does not.
  Texts kept;
  for (const auto& [standing, link] : originals) kept.push_back(PathParts::of(link.link.path).name);
  EXPECT_EQ(kept, (Texts{"cloud.mov", "cloud.mov", "shut.mov", "other.mov", "lost2.mov"}));
}

// each folds the counted links into one entry per file, with the file's standing and the full
// paths of the projects behind it.
TEST_F(Reports, EachLinkedFile) {
  const Report report(fixture("asides.json"));
  const std::vector<Report::File> expected = {
      {"/Volumes/Media/lost2.mov", Standing::missing, {"/Users/ann/Job/Edit_relinked.prproj"}},
      {"/Volumes/Media/shut.mov", Standing::locked, {"/Users/ann/Job/Edit.prproj"}},
      {"/Users/ann/Stock/other.mov", Standing::elsewhere, {"/Users/ann/Job/Edit_relinked.prproj"}},
      {"/Users/ann/Job/Footage/cloud.mov", Standing::inside, {"/Users/ann/Job/Edit.prproj"}},
  };
  EXPECT_EQ(report.each(), expected);

  const auto files = Report(fixture("places.json")).each();
  ASSERT_FALSE(files.empty());
  // Sorted by standing, then path by code point; a file linked from two projects lists both.
  EXPECT_EQ(files[0].path, "/Users/ann/Music/x.mov");
  // Paths are compared by code point here, so "clip 10.mov" comes before "clip 2.mov". The names
  // within a place sort naturally and give the opposite order.
  EXPECT_EQ(files[1].path, "/Users/bob/Desktop/clip 10.mov");
  const auto c1 = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.path.ends_with("c1.mov"); });
  // Must hold before c1 is dereferenced on the next line.
  ASSERT_NE(c1, files.end());
  EXPECT_EQ(c1->projects, (Texts{"/Users/ann/Show/Comp/Main.aep", "/Users/ann/Show/Edit.prproj"}));
  // Both numbers count files, so a file linked from two projects adds one to each side.
  EXPECT_EQ(static_cast<std::int64_t>(files.size()), Report(fixture("places.json")).total());
}

TEST_F(Reports, AMissingCloudFileIsKeyedWhereThisMachineKeepsItsFolder) {
  // Makes a folder of the same account name under the temporary home. The link below was written
  // for a different home, and the report is expected to key the file by this folder instead.
  const std::string account = disk.folder("home/ann/Library/CloudStorage/GoogleDrive-ann@example.com");
  Scan::Result result{.root = "/Users/ann/Show", .projects = {"/Users/ann/Show/Edit.prproj"}};
  result.links = {found("/Users/ann/Show/Edit.prproj",
                        "/Users/ann/Library/CloudStorage/GoogleDrive-ann@example.com/My Drive/Proj/g.mov",
                        Standing::missing)};
  const Report report(result);
  ASSERT_EQ(report.each().size(), 1u);
  EXPECT_EQ(report.each()[0].path, account + "/My Drive/Proj/g.mov");
  ASSERT_EQ(report.places.size(), 1u);
  // The label shows the service and the folders under it, without the account part of the folder
  // name.
  EXPECT_EQ(report.places[0].name, "GoogleDrive \u203A My Drive \u203A Proj");
}

TEST_F(Reports, GatheringNamesAndCopies) {
  // Calls gather directly with missing links that differ only in path, so nothing but the naming
  // rules can affect the result.
  const auto names = [](const Texts& paths) {
    std::vector<Scan::Found> founds;
    for (const auto& path : paths) founds.push_back(found("/R/E.prproj", path, Standing::missing));
    return Report::gather({Standing::missing, "X"}, founds, "/R").names;
  };
  // Names are relative to the deepest folder the files share. Here that is /a/b, so the two clips
  // are told apart as x/clip.mov and y/clip.mov; below it is /a, which gives b/clip.mov and
  // clip.mov.
  EXPECT_EQ(names({"/a/b/x/clip.mov", "/a/b/y/clip.mov"}), (Texts{"x/clip.mov", "y/clip.mov"}));
  EXPECT_EQ(names({"/a/b/clip.mov", "/a/clip.mov"}), (Texts{"b/clip.mov", "clip.mov"}));
  // Digits compare as numbers and case is ignored, giving 2, 3, 10. Plain code point order would
  // put "Shot 3.mov" first and "shot 10.mov" before "shot 2.mov".
  EXPECT_EQ(names({"/a/shot 10.mov", "/a/shot 2.mov", "/a/Shot 3.mov"}),
            (Texts{"shot 2.mov", "Shot 3.mov", "shot 10.mov"}));
  // Two links to one path give one name.
  EXPECT_EQ(names({"/a/x.mov", "/a/x.mov"}), (Texts{"x.mov"}));

  // One copy in B and one in A: the tie goes to A.
  std::vector<Scan::Found> founds = {found("/R/E.prproj", "/a/1.mov", Standing::missing),
                                     found("/R/z.prproj", "/a/2.mov", Standing::missing)};
  founds[0].copy = "/R/B/1.mov";
  founds[1].copy = "/R/A/2.mov";
  const auto place = Report::gather({Standing::missing, "a"}, founds, "/R");
  // copies counts both files that have a copy, while copiesThere counts just those in the folder
  // named by copiesIn, hence 2 and 1. That folder is given relative to the root.
  EXPECT_EQ(place.copies, 2);
  EXPECT_EQ(place.copiesIn, "A");
  EXPECT_EQ(place.copiesThere, 1);
  EXPECT_EQ(place.usedBy, (Texts{"E", "z"}));
  // Other standings never look at copies.
  EXPECT_EQ(Report::gather({Standing::possible, "a"}, founds, "/R").copies, 0);
}

// Covers the constructors that take finished values instead of a scan.
TEST_F(Reports, ACannedReport) {
  const Date before = now();
  const Report::Place place(Standing::missing, "Footage", "/Footage", {"Edit"}, 4, 2, "Cam A");
  // When the last argument is left out, copiesThere takes the value of copies, which places them
  // all in the one folder. The last Place in this group passes 1 and keeps it.
  EXPECT_EQ(place.copiesThere, 2);
  EXPECT_EQ(place.drive, "");
  EXPECT_FALSE(place.service);
  EXPECT_TRUE(place.names.empty());
  EXPECT_EQ(Report::Place(Standing::missing, "F", "F", {}, 4, 2, "A", 1).copiesThere, 1);

  const Report report("Show", "Users \u203A ann", 3, {place}, {}, true);
  EXPECT_EQ(report.root, "");
  // There is no scan behind this report, so each and users come back empty, while total and files
  // still work because they add up the places.
  EXPECT_FALSE(report.scan);
  // The time is taken during construction, so it can only be bounded from both sides, not compared
  // with a fixed value.
  EXPECT_GE(report.checked, before);
  EXPECT_LE(report.checked, now());
  EXPECT_EQ(report.home(), "This Mac");
  EXPECT_TRUE(report.each().empty());
  EXPECT_TRUE(report.users().empty());
  EXPECT_EQ(report.total(), 4);
  EXPECT_EQ(report.files(Standing::missing), 4);
  EXPECT_EQ(report.files(Standing::inside), 0);
  EXPECT_EQ(Report("Show", "", 0, {}, {}, false).total(), 0);
}

// A medium check with something of every kind: files linked from many projects with
// different standings, canonically equivalent spellings of one path, same-named files in
// several folders, names that sort naturally, copies inside the folder, drives, cloud
// folders, Windows paths, an original with a relinked copy, kinds that are not counted,
// asides and users from other folders. Made the same way every time.
Scan::Result mediumScan(const std::string& root) {
  // The root is a parameter so that the same set of links can be seen from the machine's own disk
  // and from a drive.
  Scan::Result result{.root = root, .autoSaves = 2, .nested = 1, .outputs = 5};
  // Two byte sequences for one name. They are equal once normalized, so paths built from them
  // should not count as two folders.
  const std::string cafe[] = {"Caf\u00e9", "Cafe\u0301"};  // NFC, NFD
  std::vector<std::string> projects;
  // Forty projects, eight for each of the five forms below. In case 3, p takes the values 3, 8, 13
  // and so on, which are odd and even by turns, so both spellings of the name get used.
  for (int p = 0; p < 40; ++p) {
    const std::string n = std::to_string(p);
    std::string project;
    switch (p % 5) {
      case 0:
        project = root + "/Edits/Edit " + n + ".prproj";
        break;
      case 1:
        project = root + "/Comps/Comp " + n + ".aep";
        break;
      case 2:
        project = root + "/Art/Stills/Still " + n + ".psd";
        break;
      case 3:
        project = root + "/" + cafe[p % 2] + "/Cut " + n + ".prproj";
        break;
      default:
        project = root + "/Edits/Old/Edit " + n + ".prproj";
        break;
    }
    projects.push_back(project);
  }
  // The name has to be that of an existing project plus "_relinked". Case 0 makes "Edit 5.prproj"
  // in the same folder for p = 5.
  projects.push_back(root + "/Edits/Edit 5_relinked.prproj");  // Edit 5 is its original
  projects.push_back(root + "/Layout.aepx");                   // links of a kind that is not counted
  result.projects = projects;

  for (std::size_t p = 0; p < projects.size(); ++p) {
    const std::string& project = projects[p];
    for (int l = 0; l < 16; ++l) {
      const std::string n = std::to_string(l);
      // Spreads the kinds without random numbers. As 3 and 19 share no factor, the 16 links of a
      // project get 16 different kinds, and p shifts where they begin: project 1 starts at 7, then
      // 10, 13, 16, and 19, which wraps to 0.
      const int kind = static_cast<int>((p * 7 + static_cast<std::size_t>(l) * 3) % 19);
      Scan::Found f = found(project, "", Standing::missing);
      // Fills in the link, standing and actual path of the current f and leaves its other fields
      // alone. It holds f by reference, so it may only be called before f is moved into the
      // result.
      const auto at = [&](std::string path, Standing standing, std::optional<std::string> actual) {
        f.link = Link(std::move(path), Link::Use::media, Link::Entry::file);
        f.standing = standing;
        f.actual = std::move(actual);
      };
      // For a file that lies exactly where the link says: the linked path and the actual path are
      // the same.
      const auto here = [&](const std::string& path, Standing standing) { at(path, standing, path); };
      switch (kind) {
        case 0:
        case 1:
          // The remainders make projects meet on the same files: projects 0 and 9 both use "Day
          // 0".
          here(root + "/Footage/Day " + std::to_string(p % 9) + "/clip " + std::to_string(l % 13) + ".mov",
               Standing::inside);
          // Some files inside the folder get stays turned off, so that the fixed standing turns up
          // too. Link 0 of project 0 is one: its kind is 0 and its sum is 0.
          if ((p + static_cast<std::size_t>(l)) % 11 == 0) f.stays = false;
          break;
        case 2:
          // One file name in three folders, so the names in a place need their folder to be told
          // apart.
          here(root + "/Footage/Cam " + std::to_string(l % 3) + "/A001.mov", Standing::inside);
          break;
        case 3:
          here(root + "/Footage/" + cafe[p % 2] + "/shot " + std::to_string(l % 5) + ".mov", Standing::inside);
          break;
        case 4:
          // The same file can be locked for one project and found by another. Link 3 of project 2
          // gives 14 + 9 = 23, kind 4, and finds "common 3.mov" inside; link 7 of project 3 gives
          // 21 + 21 = 42, also kind 4, and has it locked.
          here(root + "/Shared/common " + std::to_string(l % 4) + ".mov",
               p % 3 == 0 ? Standing::locked : Standing::inside);
          break;
        case 5:
          here("/media/ann/Stock/Library " + std::to_string(l % 4) + "/stock " + n + ".mov", Standing::elsewhere);
          break;
        case 6:
          // Capital and small first letters alternate, so the order of the names shows how case is
          // treated.
          here("/media/Backup/Archive/" + std::string(l % 2 == 0 ? "Clip " : "clip ") + n + ".mov",
               Standing::elsewhere);
          f.onlineOnly = l % 3 == 0;
          break;
        case 7:
          here("/Users/ann/Stock/Sounds/sound " + std::to_string(l % 6) + ".wav", Standing::elsewhere);
          break;
        case 8:
          at("/Volumes/Media/Spring/Shoot " + std::to_string(p % 5) + "/clip " + n + ".mov", Standing::missing,
             std::nullopt);
          // Only even links have a copy, so a place can have fewer copies than files.
          if (l % 2 == 0) f.copy = root + "/Footage/Day " + std::to_string(l % 3) + "/clip " + n + ".mov";
          break;
        case 9:
          at("/Users/bob/Desktop/old " + n + ".mov", Standing::missing, std::nullopt);
          break;
        case 10:
          at("C:\\Users\\ann\\Media\\clip " + n + ".mov", Standing::missing, std::nullopt);
          break;
        case 11:
          at("/Users/ann/Library/CloudStorage/Dropbox/Spring/clip " + n + ".mov", Standing::synced,
             l % 2 == 0 ? std::optional<std::string>("/Users/ann/Dropbox/Spring/clip " + n + ".mov") : std::nullopt);
          break;
        case 12:
          // A possible match: the linked path is on a volume, and the actual path holds the
          // candidate inside the root.
          at("/Volumes/Old/x" + n + ".mov", Standing::possible, root + "/Maybe/x" + n + ".mov");
          break;
        case 13:
          at("/Users/bob/Movies/take " + std::to_string(l % 7) + ".mov", Standing::oneMac, std::nullopt);
          if (l % 3 != 0) f.copy = root + "/Footage/Cam 1/take " + std::to_string(l % 7) + ".mov";
          break;
        case 14:
          at("/Volumes/Offline/Shoot/take " + n + ".mov", Standing::driveOff, std::nullopt);
          break;
        case 15:
          at("/Users/ann/Library/CloudStorage/GoogleDrive-ann@example.com/My Drive/Proj/g" + n + ".mov",
             Standing::driveOff, std::nullopt);
          if (l % 2 == 1) f.copy = root + "/Footage/g" + n + ".mov";
          break;
        case 16:
          here(root + "/Locked/secret " + std::to_string(l % 3) + ".mov", Standing::locked);
          break;
        case 17:
          // These files lie inside the root but are marked elsewhere, and can clash with cases 0
          // and 1. Link 4 of project 1 (7 + 12 = 19, kind 0) has "Day 1/clip 4.mov" as inside,
          // link 4 of project 17 (119 + 12 = 131, kind 17) as elsewhere.
          here(root + "/Footage/Day 1/clip " + std::to_string(l % 13) + ".mov", Standing::elsewhere);
          break;
        default:
          at(root + "/Footage/Gone/lost " + std::to_string(l % 4) + ".mov", Standing::missing, std::nullopt);
          break;
      }
      result.links.push_back(std::move(f));
    }
  }
  result.unread = {{root + "/Edits/Broken.prproj", "This project is damaged."},
                   {root + "/Elsewhere.prproj", "This is a shortcut to a project somewhere else."},
                   {root + "/Private", "You don't have permission to read the folder."}};
  result.onlineOnly = {root + "/Cloud.aep"};
  OthersKnown known{.folders = {"/Users/ann/Other"}, .searched = 100, .projects = 12, .unread = 1, .links = {}};
  // Project u gets u + 1 links, of which those with an even l have an actual path and count. That
  // gives 1, 1, 2, 2, 3 and 3 files, so the users come in ties that the path must settle.
  for (int u = 0; u < 6; ++u) {
    const std::string project =
        "/Users/ann/Other/Job " + std::to_string(u % 3) + "/Promo " + std::to_string(u) + ".prproj";
    for (int l = 0; l <= u; ++l) {
      const std::string path = root + "/Footage/Day " + std::to_string(l) + "/clip " + std::to_string(l) + ".mov";
      known.links.push_back(found(project, path, Standing::inside, l % 2 == 0 ? std::optional(path) : std::nullopt));
    }
  }
  // One more user, this time a project that lies inside the root but is not in the scan's own
  // project list.
  known.links.push_back(
      found(root + "/Edits/Old/Side.prproj", root + "/Footage/a.mov", Standing::inside, root + "/Footage/a.mov"));
  result.others = std::move(known);
  return result;
}

// Everything a report says, as JSON.
json::Json described(const Report& report) {
  // The time of the check is left out on purpose here: it changes with each run, and neither the
  // stored file nor two reports built one after the other could then match.
  json::Json out = json::Json::object();
  out["root"] = report.root;
  out["name"] = report.name;
  out["trail"] = report.trail;
  out["projects"] = report.projects;
  out["inboundChecked"] = report.inboundChecked;
  out["home"] = report.home();
  out["total"] = report.total();
  json::Json places = json::Json::array();
  for (const auto& place : report.places) {
    places.push_back({{"standing", Report::raw(place.standing)},
                      {"name", place.name},
                      {"path", place.path},
                      {"usedBy", place.usedBy},
                      {"files", place.files},
                      {"copies", place.copies},
                      {"copiesIn", place.copiesIn},
                      {"copiesThere", place.copiesThere},
                      {"drive", place.drive},
                      {"service", place.service},
                      {"names", place.names}});
  }
  out["places"] = std::move(places);
  json::Json asides = json::Json::array();
  for (const auto& aside : report.asides) {
    asides.push_back({{"name", aside.name},
                      {"why", aside.why},
                      {"count", aside.count},
                      {"unread", aside.unread},
                      {"unit", aside.unit.value_or("")}});
  }
  out["asides"] = std::move(asides);
  json::Json files = json::Json::array();
  for (const auto& file : report.each()) {
    files.push_back({{"path", file.path}, {"standing", Report::raw(file.standing)}, {"projects", file.projects}});
  }
  out["each"] = std::move(files);
  json::Json users = json::Json::array();
  for (const auto& user : report.users()) {
    users.push_back({{"id", user.id}, {"name", user.name}, {"place", user.place}, {"files", user.files}});
  }
  out["users"] = std::move(users);
  return out;
}

// The whole of two medium reports, one of a folder on this machine's disk and one of a
// folder on a drive, stays what it is (VANTREL_WRITE_GOLDEN=1 writes the expected file).
TEST_F(Reports, AMediumReportInFull) {
  json::Json reports = json::Json::array();
  // The second root is on the Backup drive of the mount table, which changes the drive of the
  // folder and with it which files stand out.
  for (const auto* root : {"/Users/ann/Jobs/Spring Show", "/media/Backup/Jobs/Spring"}) {
    reports.push_back(described(Report(mediumScan(root))));
  }
  const std::string actual = reports.dump(1) + "\n";
  const std::string path = std::string(VANTREL_TESTS_DIR) + "/core/check/data/report/medium.json";
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before it is read back below. Binary mode keeps line ends as they are, since the comparison is
  // byte for byte.
  if (std::getenv("VANTREL_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << actual;
  EXPECT_EQ(actual, testing::readText(path));
}

// Places gathered on one thread or on several make the same report, in the same order.
TEST_F(Reports, TheSameReportOnAnyNumberOfThreads) {
  std::vector<std::pair<std::string, Scan::Result>> scans;
  for (const auto* name : {"places.json", "labels.json", "drive.json", "asides.json"}) {
    scans.emplace_back(name, fixture(name));
  }
  for (const auto* root : {"/Users/ann/Jobs/Spring Show", "/media/Backup/Jobs/Spring"}) {
    scans.emplace_back(root, mediumScan(root));
  }
  // Not const, because each result is moved out of the list into the shared pointer.
  for (auto& [what, result] : scans) {
    SCOPED_TRACE(what);
    // The reports share one const scan, so a difference between them can only come from how the
    // work was split.
    const auto shared = std::make_shared<const Scan::Result>(std::move(result));
    const Report alone(shared, 1);
    // With a single place there would be nothing to divide among threads, and the comparison would
    // show nothing.
    ASSERT_GT(alone.places.size(), 1u);
    // Includes more threads than some scans have use for, and 0, which must give the same report
    // as well.
    for (const unsigned threads : {2u, 3u, 16u, 0u}) {
      SCOPED_TRACE(threads);
      const Report spread(shared, threads);
      EXPECT_EQ(spread.places, alone.places);
      // Comparing the places alone would not cover the asides, the linked files, the users and the
      // totals, which this does.
      EXPECT_EQ(described(spread), described(alone));
    }
  }
}

}  // namespace
}  // namespace vantrel
