/*
 * Plans collects over a small folder tree and compares what was planned, without carrying a plan
 * out. The fixture writes project files that hold placeholder bytes and describes their links by
 * hand in a scan, so a test decides what a project uses by what it adds there. Constructing
 * Collect from the scan, the ticked projects and the options makes the whole plan, so files and
 * scan entries must be in place before that. With no folder in the options the copies go next to
 * the projects; with one they go into a new folder inside it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/check/Result.h"
#include "core/collect/CollectPlanner.h"
#include "core/platform/SafeFiles.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using testing::found;

// A checked folder "Shoot" whose projects link files in "Src" beside it.
class Planner : public ::testing::Test {
 protected:
  // A project that links the given files of Src (made on the way).
  std::string project(const std::string& relative, const std::vector<std::string>& files = {"a.mov"}) {
    // The text written here names no media. What the project uses is told by the links pushed
    // below, one for each name in files, each standing outside the checked folder and reaching the
    // very path it names.
    const std::string path = tree.file("Shoot/" + relative, "project bytes");
    scan.projects.push_back(path);
    for (const std::string& file : files) {
      const std::string source = tree.file("Src/" + file);
      scan.links.push_back(found(path, source, Standing::elsewhere, source));
    }
    return path;
  }
  // Makes the folder on disk as well as naming it in the options. The other options keep their
  // defaults, so a test that wants more changes the returned value before planning.
  Collect::Options into(const std::string& folder) {
    Collect::Options options;
    options.folder = tree.folder(folder);
    return options;
  }
  std::vector<std::string> copies(const Collect& plan) {
    std::vector<std::string> out;
    for (const Collect::Project& one : plan.projects) out.push_back(one.to);
    return out;
  }
  std::string at(const std::string& relative) { return tree / relative; }

  testing::FolderBuilder tree;
  // Declared after tree because its initializer makes the Shoot folder through tree, and members
  // are set up in the order they are declared.
  Scan::Result scan{.root = tree.folder("Shoot")};
};

TEST_F(Planner, CopiesGoNextToTheProjects) {
  const auto edit = project("Sub/Edit.aep");
  // Edit.aep would become Edit_collected.aep, but this file holds that name on disk, so it gets 2.
  // The ticked copy doesn't become Edit_collected_collected.aep: it counts on from the same name,
  // finds 2 already planned and gets 3.
  const auto again = project("Sub/Edit_collected.aep");  // a copy ticked again
  const Collect plan(scan, {edit, again}, {});
  EXPECT_EQ(plan.home(), scan.root);
  // The names on disk and those planned already are taken; suffixes never pile up.
  EXPECT_EQ(copies(plan),
            (std::vector<std::string>{at("Shoot/Sub/Edit_collected 2.aep"), at("Shoot/Sub/Edit_collected 3.aep")}));
  ASSERT_FALSE(plan.copies.empty());
  EXPECT_EQ(plan.copies[0].to, at("Shoot/Sub/(Footage)/Src/a.mov"));  // kept in its folder's name
  EXPECT_TRUE(plan.stops.empty());
  EXPECT_TRUE(plan.room);
}

// The planning's books go to the caller once the plan is made, to be freed elsewhere;
// the plan is the one made without.
TEST_F(Planner, HandsItsBooksToTheCallerOnceThePlanIsMade) {
  const auto edit = project("Sub/Edit.aep");
  std::vector<std::shared_ptr<const void>> given;
  Collect::Options options;
  // The callback holds given by reference, so the vector is declared before the plan is made.
  // Exactly one call is expected, and its pointer must not be null.
  options.dropBooks = [&given](std::shared_ptr<const void> books) { given.push_back(std::move(books)); };
  const Collect plan(scan, {edit}, options);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_NE(given.front(), nullptr);
  const Collect without(scan, {edit}, {});
  EXPECT_EQ(copies(plan), copies(without));
  EXPECT_EQ(plan.copies, without.copies);
}

TEST_F(Planner, AChosenFolderGetsANewNumberedFolder) {
  const auto edit = project("Sub/Edit.prproj");
  const Collect first(scan, {edit}, into("Out"));
  EXPECT_EQ(first.home(), at("Out/Shoot_collected"));
  EXPECT_EQ(copies(first), std::vector<std::string>{at("Out/Shoot_collected/Sub/Edit_collected.prproj")});

  // Puts the first plan's home on disk, so the second plan finds that name taken and moves on to
  // 2. The number goes to the new folder alone; the project copy inside keeps its plain name.
  tree.folder("Out/Shoot_collected");
  const Collect second(scan, {edit}, into("Out"));
  EXPECT_EQ(second.home(), at("Out/Shoot_collected 2"));
  EXPECT_EQ(copies(second), std::vector<std::string>{at("Out/Shoot_collected 2/Sub/Edit_collected.prproj")});
}

TEST_F(Planner, ArtworkAndScenesGetFoldersOfTheirOwn) {
  const auto art = project("Art.psd", {"logo.png"});
  const auto scene = project("Scene.c4d", {"wood.jpg"});
  // A copy never takes the name of a file collected beside it.
  const auto logo = project("logo.psd", {"logo_collected.psd"});
  const Collect plan(scan, {art, scene, logo}, into("Out"));
  const std::string home = at("Out/Shoot_collected/");
  // logo.psd links logo_collected.psd, which is collected into the same folder under its own name.
  // The project copy would want that name too, so it is the copy that gives way and gets 2.
  EXPECT_EQ(copies(plan), (std::vector<std::string>{home + "Art_collected/Art_collected.psd",
                                                    home + "Scene_collected/Scene_collected.c4d",
                                                    home + "logo_collected/logo_collected 2.psd"}));
  // Gathered in a set because the places matter here and not the order of copying. The scene's
  // texture goes one level deeper than the artwork's files, into tex.
  std::set<std::string> media;
  for (const Collect::Copy& copy : plan.copies) media.insert(copy.to);
  EXPECT_EQ(media, (std::set<std::string>{home + "Art_collected/logo.png", home + "Scene_collected/tex/wood.jpg",
                                          home + "logo_collected/logo_collected.psd"}));
}

TEST_F(Planner, WithoutProjectCopiesOnlyMediaAndLinkedProjectsAreCopied) {
  const auto intro = project("Intro.aep");
  const auto edit = project("Edit.aep", {"b.mov"});
  scan.links.push_back(found(edit, intro, Standing::inside, intro));
  scan.links.back().stays = false;  // lost if the folder moved alone: it travels
  Collect::Options options = into("Out");
  options.projectCopies = false;
  const Collect plan(scan, {edit}, options);
  for (const Collect::Project& one : plan.projects) EXPECT_FALSE(one.top) << one.to;
  // The one extra entry is the ticked project itself: it has to be read for the links it holds,
  // though no copy of it is planned.
  ASSERT_EQ(plan.read.size(), plan.projects.size() + 1);
  EXPECT_TRUE(std::ranges::any_of(plan.read, [&](const Collect::Read& one) { return one.from == edit; }));
  EXPECT_FALSE(plan.copies.empty());
}

TEST_F(Planner, PremiereProjectsArePlannedLastDeepestFirstThenOldestFirst) {
  const auto shallow = project("Cut.prproj");
  const auto deep = project("A/B/Cut.prproj");
  const auto old = project("A/B/Old.prproj");
  const auto effects = project("Z/Y/X/W/Edit.aep");
  // Gives Old.prproj an early time, so that it comes before Cut.prproj in the same folder. Depth
  // decides before age: both files in A/B come before the Cut.prproj directly in Shoot.
  tree.modified("Shoot/A/B/Old.prproj", 1'000'000);
  std::vector<std::string> order = {shallow, deep, old, effects};
  std::ranges::sort(order, CollectPlanner::planOrder);
  EXPECT_EQ(order, (std::vector<std::string>{effects, old, deep, shallow}));
  // A sort needs an order in which nothing comes before itself; a true here would make the sort
  // above undefined.
  EXPECT_FALSE(CollectPlanner::planOrder(deep, deep));
}

TEST_F(Planner, UnreadItemsGetTheirReasons) {
  // Links holds a project two folders down and Stills holds none, so the two folder shortcuts
  // below differ only in whether a project can be found behind them.
  tree.file("Shoot/Links/Deep/down/Edit.aep");
  tree.file("Shoot/Stills/a.png");
  tree.folder("Shoot/Closed");
  scan.unread = {{at("Shoot/Broken.aep"), "It's damaged."},
                 {at("Shoot/Closed"), "You can't open it."},
                 {at("Shoot/To projects"), "This is a shortcut to a folder."},
                 {at("Shoot/To stills"), "This is a shortcut to a folder of stills."},
                 {at("Shoot/To project.aep"), "This is a shortcut to a project."}};
  tree.symlink("Shoot/To projects", at("Shoot/Links"));
  tree.symlink("Shoot/To stills", at("Shoot/Stills"));

  // Next to the projects, the other unread items stay where they are in the same folder, so only
  // the project that wouldn't open is told.
  const Collect beside(scan, {}, {});
  EXPECT_EQ(beside.left, (Messages{{at("Shoot/Broken.aep"), "This project wouldn't open"}}));

  // In a separate folder whatever was left behind is missing from the copy, so the closed folder
  // and the shortcuts are told too. The shortcut to stills isn't, as no project lies behind it.
  const Collect away(scan, {}, into("Out"));
  EXPECT_EQ(away.left,
            (Messages{{at("Shoot/Broken.aep"), "This project wouldn't open"},
                      {at("Shoot/Closed"), "This folder couldn't be opened, so nothing in it was copied"},
                      {at("Shoot/To projects"), "This is a shortcut to a folder. It isn't in the copy"},
                      {at("Shoot/To project.aep"), "This is a shortcut to a project. It isn't in the copy"}}));
}

TEST_F(Planner, HoldsProjectsLooksOnlyWhereItShould) {
  tree.file("Linked/Edit.aep");
  tree.file("Plain/Stills/a.png");
  tree.file("Plain/.hidden/Edit.aep");
  tree.symlink("Plain/Linked", at("Linked"));  // a folder link inside is not followed
  EXPECT_FALSE(CollectPlanner::holdsProjects(at("Plain")));
  EXPECT_TRUE(CollectPlanner::holdsProjects(at("Linked")));
  tree.symlink("To linked", at("Linked"));  // the folder itself may be a link
  EXPECT_TRUE(CollectPlanner::holdsProjects(at("To linked")));
  EXPECT_FALSE(CollectPlanner::holdsProjects(at("Nothing")));

  // A folder too big to look through is taken to hold projects.
  const std::string many = tree.folder("Many");
  // None of these names is a project's, so a true answer can only come from giving up the search.
  // Each file is closed at once, or the loop would run out of descriptors.
  for (int i = 0; i < 50'000; ++i) {
    const int fd = ::open((many + "/" + std::to_string(i) + ".png").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_TRUE(CollectPlanner::holdsProjects(many));
}

TEST_F(Planner, OnlineOnlyProjectsWait) {
  const auto edit = project("Edit.aep");
  scan.onlineOnly = {at("Shoot/Away.aep")};
  const Collect beside(scan, {at("Shoot/Away.aep"), edit}, {});
  EXPECT_EQ(beside.waiting, std::vector<std::string>{at("Shoot/Away.aep")});
  EXPECT_EQ(beside.left.at(at("Shoot/Away.aep")), "This project is online only, so the files it uses aren't known");
  EXPECT_EQ(copies(beside), std::vector<std::string>{at("Shoot/Edit_collected.aep")});
  EXPECT_TRUE(beside.had().contains(at("Shoot/Away.aep")));

  // The same project is again put in waiting, but left stays empty here, unlike in the plan made
  // next to the projects.
  const Collect away(scan, {at("Shoot/Away.aep")}, into("Out"));
  EXPECT_EQ(away.waiting, std::vector<std::string>{at("Shoot/Away.aep")});
  EXPECT_TRUE(away.left.empty());
}

TEST_F(Planner, AnEarlierWorkedInCopyIsToldWhenCollectingIntoAFolder) {
  const auto edit = project("Edit.aep");
  const auto copy = project("Edit_collected.aep");  // no mark: saved since it was made
  const Collect away(scan, {edit}, into("Out"));
  EXPECT_EQ(away.left.at(copy), "An earlier copy, saved since it was made. It wasn't ticked");
  const Collect beside(scan, {edit}, {});
  EXPECT_FALSE(beside.left.contains(copy));
}

}  // namespace
}  // namespace vantrel
