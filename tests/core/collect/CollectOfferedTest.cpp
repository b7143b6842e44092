#include <gtest/gtest.h>

#include "core/check/Result.h"
#include "core/collect/Collect.h"
#include "core/files/CopyMarks.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using Offers = std::vector<Collect::Offered>;
using testing::found;

TEST(CollectOriginalPath, FindsTheOriginalOfEachKindOfCopy) {
  struct Case {
    std::string copy;
    std::string original;
  };
  const std::vector<Case> cases = {
      {"/Shoot/_relinked/Edit_relinked.aep", "/Shoot/Edit.aep"},
      {"/Shoot/_Archive/Edit.aep", "/Shoot/Edit.aep"},
      {"/Shoot/Art_collected/Art_collected.psd", "/Shoot/Art.psd"},
      {"/Shoot/Art_collected 2/Art_collected 2.psd", "/Shoot/Art.psd"},
      {"/Shoot/Edit_collected 2.prproj", "/Shoot/Edit.prproj"},
      {"/Shoot/Edit_relinked_collected 3.PRPROJ", "/Shoot/Edit.PRPROJ"},  // the extension as written
      {"/Shoot/Art/Art_collected.psd", "/Shoot/Art/Art.psd"},             // a folder named after the original
      {"/Shoot/Edit.aep", "/Shoot/Edit.aep"},
      {"/Shoot/Edit_collected2.aep", "/Shoot/Edit_collected2.aep"},  // no copy suffix
      {"/Shoot/Misc_collected/Edit_collected.aep", "/Shoot/Misc_collected/Edit.aep"},
  };
  for (const Case& c : cases) EXPECT_EQ(Collect::originalPath(c.copy), c.original) << c.copy;
}

TEST(CollectReachingOut, FollowsNestedProjectsToAFixedPoint) {
  Scan::Result scan{.root = "/Shoot"};
  // A links B links C; only C uses a file outside. Listed so that one pass is not enough.
  scan.links = {
      found("/Shoot/A.aep", "/Shoot/B.aep", Standing::inside, "/Shoot/B.aep"),
      found("/Shoot/B.aep", "/Shoot/C.psd", Standing::inside, "/Shoot/C.psd"),
      found("/Shoot/C.psd", "/Volumes/Media/c.png", Standing::elsewhere, "/Volumes/Media/c.png"),
      // A guess does not count, nor an inside file that stays.
      found("/Shoot/D.aep", "/x/d.mov", Standing::possible, "/Shoot/d.mov"),
      found("/Shoot/E.aep", "/Shoot/e.mov", Standing::inside, "/Shoot/e.mov"),
      // An inside file that a move would lose does.
      found("/Shoot/F.aep", "/Shoot/f.mov", Standing::inside, "/Shoot/f.mov"),
      // Found nowhere: nothing to collect.
      found("/Shoot/G.aep", "/x/g.mov", Standing::missing),
      // Nested, but D reaches nowhere.
      found("/Shoot/H.aep", "/Shoot/D.aep", Standing::inside, "/Shoot/D.aep"),
  };
  scan.links[5].stays = false;
  EXPECT_EQ(Collect::reachingOut(scan),
            (std::set<std::string>{"/Shoot/A.aep", "/Shoot/B.aep", "/Shoot/C.psd", "/Shoot/F.aep"}));

  const LinksByProject groups = linksByProject(scan.links);
  EXPECT_EQ(groups.size(), 8u);
  EXPECT_EQ(groups.at("/Shoot/C.psd").front()->link.path, "/Volumes/Media/c.png");
}

// A checked folder "Shoot" whose projects all use a file outside it unless told otherwise.
class Offered : public ::testing::Test {
 protected:
  std::string project(const std::string& relative, bool reaches = true) {
    const std::string path = tree.file("Shoot/" + relative, "project");
    scan.projects.push_back(path);
    if (reaches) scan.links.push_back(found(path, "/Volumes/Media/a.mov", Standing::elsewhere, "/Volumes/Media/a.mov"));
    return path;
  }
  // Marks a copy as just written and not saved since (tests that call it need marks).
  void untouched(const std::string& path) {
    markMade(path);
    ASSERT_FALSE(savedSinceMade(path));
  }
  Offers offered(Collect::HandOff handOff = Collect::HandOff::no) { return Collect::offered(scan, handOff); }
  std::string at(const std::string& relative) { return tree / ("Shoot/" + relative); }

  testing::FolderBuilder tree;
  Scan::Result scan{.root = tree / "Shoot"};
  bool marks = testing::userXattrsWork(tree.path());
};

#define NEEDS_MARKS() \
  if (!marks) GTEST_SKIP() << "no user extended attributes here"

TEST_F(Offered, TheOriginalBeatsItsCollectedCopies) {
  NEEDS_MARKS();
  const auto edit = project("Edit.aep");
  const auto copy = project("Edit_collected.aep");
  EXPECT_EQ(offered(), (Offers{{edit, true}, {copy, true}}));  // worked in since made (no mark)
  untouched(copy);
  EXPECT_EQ(offered(), (Offers{{edit, true}, {copy, false}}));
  EXPECT_EQ(Collect::ready(scan, Collect::HandOff::no), std::vector<std::string>{edit});
}

TEST_F(Offered, TheLatestRelinkedCopyWins) {
  NEEDS_MARKS();
  const auto edit = project("Edit.prproj");
  const auto relinked = project("Edit_relinked.prproj");
  const auto collected = project("Edit_collected.prproj");
  untouched(collected);
  EXPECT_EQ(offered(), (Offers{{edit, false}, {relinked, true}, {collected, false}}));

  // In the Finder's order " 10" comes after " 2"; both are in "_relinked".
  const auto cut = project("Cut.prproj");
  const auto tenth = project("_relinked/Cut_relinked 10.prproj");
  const auto second = project("_relinked/Cut_relinked 2.prproj");
  untouched(second);
  untouched(tenth);
  const Offers offers = offered();
  ASSERT_EQ(offers.size(), 6u);
  EXPECT_EQ(offers[3], (Collect::Offered{cut, false}));
  EXPECT_EQ(offers[4], (Collect::Offered{tenth, true}));
  EXPECT_EQ(offers[5], (Collect::Offered{second, false}));
}

TEST_F(Offered, HandingOffOffersEveryProjectAndTicksOnePerFamily) {
  const auto edit = project("Edit.aep", false);
  const auto copy = project("Edit_collected.aep", false);  // worked in, but handed off
  const auto art = project("Art.psd");
  scan.onlineOnly = {at("Away.aep")};
  EXPECT_EQ(offered(Collect::HandOff::yes), (Offers{{edit, true}, {copy, false}, {art, true}, {at("Away.aep"), true}}));
  // Kept next to the projects, only what reaches out is offered.
  EXPECT_EQ(offered(), (Offers{{art, true}}));
}

TEST_F(Offered, AFolderWhoseFilesAreAllInsideOffersNothing) {
  const auto edit = project("Edit.aep", false);
  scan.links.push_back(found(edit, at("a.mov"), Standing::inside, at("a.mov")));
  EXPECT_TRUE(offered().empty());
}

TEST_F(Offered, CollectedCopiesInsideTheFolderAreNotOffered) {
  const auto edit = project("Edit.aep");
  project("Shoot_collected/Edit_collected.aep");
  const auto footage = project("Sub/(Footage)/Intro.aep");
  EXPECT_EQ(offered(), (Offers{{edit, true}, {footage, true}}));

  // A project copy in a media folder that some project links belongs to that project.
  scan.links.push_back(found(edit, footage, Standing::inside, footage));
  EXPECT_EQ(offered(), (Offers{{edit, true}}));
}

TEST_F(Offered, AWorkedInArtworkCopyIsTickedWhileItsFilesAreElsewhere) {
  const auto art = project("Art.psd");
  const auto copy = tree.file("Shoot/Art_collected/Art_collected.psd", "project");
  scan.projects.push_back(copy);
  scan.links.push_back(found(copy, "/Volumes/Media/logo.png", Standing::elsewhere, "/Volumes/Media/logo.png"));
  scan.links.push_back(found(copy, "/Volumes/Media/wood.jpg", Standing::elsewhere, "/Volumes/Media/wood.jpg"));
  scan.links.push_back(found(copy, "/Shoot/x.png", Standing::possible, "/Shoot/x.png"));  // a guess: not asked for

  // Both beside it (one in "tex"): nothing to collect.
  tree.file("Shoot/Art_collected/logo.png");
  tree.file("Shoot/Art_collected/tex/wood.jpg");
  EXPECT_EQ(offered(), (Offers{{art, true}, {copy, false}}));

  tree.remove("Shoot/Art_collected/tex/wood.jpg");
  EXPECT_EQ(offered(), (Offers{{art, true}, {copy, true}}));
  EXPECT_FALSE(Collect::keepTicked(copy, Collect::HandOff::yes, linksByProject(scan.links)));
}

}  // namespace
}  // namespace vantrel
