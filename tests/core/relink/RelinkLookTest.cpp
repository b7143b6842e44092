/*
 * Checks how a chosen folder is searched for missing files and how one found file is turned into a
 * rule for others. Relink::look walks real folders and returns, under the lower-cased name of each
 * link it seeks, the paths that could be meant; the tests cover name matching, tiles, progress,
 * stopping and closed folders. Relink::suggest takes one pair of missing and found paths, cuts off
 * the tail they share and counts how many further files the remaining pair of folders would find.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/relink/Relink.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;

// One project with a missing link per path. Neither /Job nor the project is made on disk, as look
// takes what it seeks from the scan alone.
Scan::Result missing(const std::vector<std::string>& paths) {
  Scan::Result scan{.root = "/Job", .projects = {"/Job/Edit.aep"}};
  for (const auto& path : paths) scan.links.push_back(testing::found("/Job/Edit.aep", path, Standing::missing));
  return scan;
}

TEST(RelinkLook, SameNamedFilesAndTiles) {
  FolderBuilder disk;
  const std::string drive = disk.folder("Drive");
  const std::string lower = disk.file("Drive/A/clip01.mov");
  const std::string upper = disk.file("Drive/B/CLIP01.mov");
  const std::string folder = disk.folder("Drive/C/Clip01.MOV");  // folders too: the planner checks the kind
  // Hidden files and hidden folders are both left out, so neither this file nor the next appears
  // among the places.
  disk.file("Drive/.hidden/clip01.mov");
  disk.file("Drive/A/.clip01.mov");
  disk.file("Drive/F/wood_1001.exr");
  disk.file("Drive/F/wood_1002.exr");
  // A tile number is four digits, so 10a1 here and the five digits of 10011 below do not match
  // <UDIM>.
  disk.file("Drive/F/wood_10a1.exr");
  disk.file("Drive/F/Sub/wood_1003.exr");
  disk.file("Drive/G/WOOD_1001.exr");  // the head is compared with its letter case
  disk.file("Drive/H/wood_10011.exr");
  disk.file("Outside/clip01.mov");
  disk.symlink("Drive/Shortcut", disk / "Outside");  // a folder behind a link is not entered
  disk.file("Drive/found.mov");

  // The drive-off link is sought as well as the missing one. The link to found.mov already has its
  // file, so its name gets no entry although the file lies in the drive.
  const Scan::Result scan{
      .root = "/Job",
      .projects = {"/Job/Edit.aep"},
      .links = {testing::found("/Job/Edit.aep", "/Old/Clip01.MOV", Standing::missing),
                testing::found("/Job/Edit.aep", "C:\\Old\\tex\\wood_<UDIM>.exr", Standing::driveOff),
                testing::found("/Job/Edit.aep", "/Old/found.mov", Standing::inside, drive + "/found.mov")},
  };
  std::vector<std::int64_t> progress;
  // The path goes in with ".." in it, yet the expected paths start with the plain drive path.
  const auto places =
      Relink::look(disk / "Drive/../Drive", scan, [&](std::int64_t count) { progress.push_back(count); });
  // The key is lower-cased as a whole, token included, while the path keeps <UDIM> as the link
  // spells it. Tiles 1001 and 1002 in F give one path between them, and the tile in Sub gives
  // another.
  EXPECT_EQ(places,
            (Relink::Places{{"clip01.mov", {lower, upper, folder}},
                            {"wood_<udim>.exr", {drive + "/F/Sub/wood_<UDIM>.exr", drive + "/F/wood_<UDIM>.exr"}}}));
  // The count is first reported at 500, as the next test shows, and this tree is far smaller.
  EXPECT_TRUE(progress.empty());

  // A link to the folder itself is walked from its canonical path.
  disk.symlink("DriveLink", drive);
  EXPECT_EQ(Relink::look(disk / "DriveLink", scan).at("clip01.mov").front(), lower);
  EXPECT_TRUE(Relink::look(disk / "Nowhere", scan).empty());
}

TEST(RelinkLook, ProgressAndCancellation) {
  FolderBuilder disk;
  std::vector<std::string> names;
  // One file short of 1500, so that progress comes at 500 and 1000 and there is no third call at
  // the end.
  for (int at = 0; at < 1499; ++at) {
    char name[32];
    // The padded number makes 1499 different names, n0000.mov to n1498.mov, so places and files
    // can be counted alike.
    std::snprintf(name, sizeof name, "n%04d.mov", at);
    disk.file(std::string("Drive/") + name);
    names.push_back(std::string("/Old/") + name);
  }
  const Scan::Result scan = missing(names);

  std::vector<std::int64_t> progress;
  const auto all = Relink::look(disk / "Drive", scan, [&](std::int64_t count) { progress.push_back(count); });
  EXPECT_EQ(progress, (std::vector<std::int64_t>{500, 1000}));
  EXPECT_EQ(all.size(), 1499u);

  std::stop_source before;
  before.request_stop();
  // With the stop requested beforehand nothing is gathered, and an empty progress function is
  // accepted.
  EXPECT_TRUE(Relink::look(disk / "Drive", scan, {}, before.get_token()).empty());

  // Stopped during the walk: what was gathered so far.
  std::stop_source during;
  const auto part = Relink::look(
      disk / "Drive", scan, [&](std::int64_t) { during.request_stop(); }, during.get_token());
  // The stop is requested from the first progress call, at 500, and takes effect before another
  // file is added.
  EXPECT_EQ(part.size(), 500u);
}

TEST(RelinkLook, UnreadableFoldersArePassedOver) {
  FolderBuilder disk;
  disk.file("Drive/Closed/clip.mov");
  const std::string open = disk.file("Drive/Open/clip.mov");
  // The walk below is not made as the user who built the folders, so they are opened first; only
  // Closed is then shut again.
  disk.openToAll();
  disk.mode("Drive/Closed", 0);
  const Scan::Result scan = missing({"/Old/clip.mov"});
  // A superuser can read a folder of mode 0, which is why the walk runs through answerAsNobody.
  // Its answer comes back as text, one path per line.
  const auto seen = testing::answerAsNobody([&] {
    const auto places = Relink::look(disk / "Drive", scan);
    std::string out;
    for (const auto& path : places.at("clip.mov")) out += path + "\n";
    return out;
  });
  // Put back before the ASSERT, which may leave the test early with the folder still closed.
  disk.mode("Drive/Closed", 0755);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, open + "\n");
}

TEST(RelinkSuggest, RulesAndTheirCounts) {
  FolderBuilder disk;
  const std::string fresh = disk.folder("New");
  disk.file("New/Job/Day1/a.mov");
  disk.file("New/Job/Day1/b.mov");
  disk.file("New/Job/Day2/d.mov");
  disk.file("New/Job/Day2/e.mov");
  disk.folder("New/Job/Media");
  // The link's own path "x" plays no part; suggest goes by the `from` path and by whether a file
  // or a folder is wanted.
  const auto fix = [](std::string from, bool folder = false) {
    return Relink::Fix{std::move(from), Link("x", Link::Use::media, folder ? Link::Entry::folder : Link::Entry::file)};
  };
  Relink plan("/Job");
  plan.lost = {fix("/Volumes/Old/Job/Day1/a.mov"), fix("/Volumes/Old/Job/Day1/b.mov"),
               fix("/Volumes/Old/Job/Day1/c.mov"), fix("/Volumes/Old/Job/Media", true),
               fix("/Volumes/Old/Job/Day2/d.mov", true)};  // the wrong kind is not counted
  // The same file stands in an unticked and a ticked group. Only the unticked one is still open to
  // a rule, so e.mov counts once; counting both would give 4.
  plan.groups = {
      {.way = Relink::Way::guess, .from = "/a", .to = "/b", .files = {fix("/volumes/old/Job/Day2/e.mov")}, .on = false},
      {.way = Relink::Way::picked, .from = "/c", .to = "/d", .files = {fix("/Volumes/Old/Job/Day2/e.mov")}}};

  // The two paths share Job/Day1/a.mov, which leaves /Volumes/Old and New as the rule. The file
  // that was just found is not counted, and c.mov is not there under New.
  const auto suggestion = plan.suggest("/Volumes/Old/Job/Day1/a.mov", fresh + "/Job/Day1/a.mov");
  ASSERT_TRUE(suggestion);
  EXPECT_EQ(suggestion->rule, (Relink::Rule{"/Volumes/Old", fresh}));
  EXPECT_EQ(suggestion->files, 3);  // b.mov, the Media folder and e.mov of the unticked group

  struct Case {
    const char* name;
    std::string missing;
    std::string found;
  };
  // In the last row the shared tail is Day1/c.mov and the rule would be /Volumes/Old/Job to
  // /Elsewhere, where nothing exists. A rule that helps no other file is not offered.
  const Case nothing[] = {
      {"no trailing component shared", "/Volumes/Old/Job/Day1/a.mov", fresh + "/Job/Day1/other.mov"},
      {"a path of one component", "a.mov", fresh + "/Job/Day1/a.mov"},
      {"the rule finds no other file", "/Volumes/Old/Job/Day1/c.mov", "/Elsewhere/Day1/c.mov"},
  };
  for (const auto& each : nothing) EXPECT_FALSE(plan.suggest(each.missing, each.found)) << each.name;

  // Only the name shared: a rule from folder to folder.
  disk.file("New/Other/b.mov");
  // Neither x.mov is on disk, so the pair itself is taken as given. Of the files in the plan only
  // b.mov is found in Other.
  const auto folderOnly = plan.suggest("/Volumes/Old/Job/Day1/x.mov", fresh + "/Other/x.mov");
  ASSERT_TRUE(folderOnly);
  EXPECT_EQ(folderOnly->rule, (Relink::Rule{"/Volumes/Old/Job/Day1", fresh + "/Other"}));
  EXPECT_EQ(folderOnly->files, 1);
}

}  // namespace
}  // namespace vantrel
