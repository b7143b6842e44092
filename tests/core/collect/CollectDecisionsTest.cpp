/*
 * Feeds hand-made link findings to CollectPlanner::addProject and checks the plan that results:
 * which files are to be copied and where, which stay behind and why, and what each project's
 * record says. Nothing is collected; the tests read the planner's public lists. The files in the
 * scratch tree are real all the same, because the planner takes sizes from them, looks for
 * neighbours of a sequence and opens nested projects. Each planner gathers results over its calls,
 * so a test or case starts with a new one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/collect/CollectPlanner.h"
#include "core/files/Paths.h"
#include "core/platform/PathParts.h"
#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel {
namespace {

using testing::found;
using Strings = decltype(Collect::Project::map);
using Names = std::set<std::string>;
using Links = decltype(Collect::Project::links);

// Builds the text from both ends of the bytes, so zero bytes inside a binary project do not cut it
// short.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A checked folder "Shoot" whose projects link files in "Src"; copies go into "Out".
class CollectDecisions : public ::testing::Test {
 protected:
  CollectPlanner plan(Collect::Options options = {}) {
    return CollectPlanner(tree / "Shoot", tree / "Out", std::move(options));
  }
  // The content is 13 bytes of plain text and no real project. That is enough because the tests
  // hand over the links themselves, and the size turns up again as the record's bytes.
  std::string project(const std::string& name) { return tree.file("Shoot/" + name, "project bytes"); }
  // A link found where it is stored.
  Scan::Found at(const std::string& project, const std::string& file) {
    // The stored path and the found path are the same here, so these links are not broken; they
    // only lead outside the checked folder.
    return found(project, file, Standing::elsewhere, file);
  }

  testing::FolderBuilder tree;
};

TEST_F(CollectDecisions, LinksThatCannotTravelGetTheirReasons) {
  const std::string art = project("Art.psd");
  const std::string there = tree.file("Src/there.png");
  // One link for each standing that keeps a file from travelling. The first does have a file on
  // disk, and it is still left behind because the match is uncertain.
  const std::vector<Scan::Found> links = {
      found(art, "/Gone/maybe.png", Standing::possible, there),  // it has a file, but perhaps not the one
      found(art, "/Gone/missing.png", Standing::missing),       found(art, "/Users/ann/a.png", Standing::oneMac),
      found(art, "/Volumes/Off/a.png", Standing::driveOff),     found(art, "/Locked/a.png", Standing::locked),
      found(art, "/Gone/synced.png", Standing::synced),
  };
  CollectPlanner collect = plan();
  // The list is passed twice: first as the links to plan, then as all the links the project has.
  // Where the two differ, only the first decides what is copied or lost.
  collect.addProject(art, tree / "Out/Art_collected/Art_collected.psd", tree / "Out/Art_collected", links, links,
                     CollectPlanner::Top::ticked);

  EXPECT_EQ(collect.left, (Messages{{"/Gone/maybe.png", "It may be someone else's file"},
                                    {"/Gone/missing.png", "It's missing"},
                                    {"/Users/ann/a.png", "It's on another person's Mac"},
                                    {"/Volumes/Off/a.png", "Its drive isn't connected"},
                                    {"/Locked/a.png", "You can't open its folder"},
                                    {"/Gone/synced.png", "It's missing"}}));
  ASSERT_EQ(collect.projects.size(), 1u);
  const Collect::Project& record = collect.projects[0];
  // Lost links are named by the path stored in the project, not by a file that was found, and they
  // keep the order in which they came in.
  EXPECT_EQ(record.lost, (Links{"/Gone/maybe.png", "/Gone/missing.png", "/Users/ann/a.png", "/Volumes/Off/a.png",
                                "/Locked/a.png", "/Gone/synced.png"}));
  EXPECT_EQ(record.links, record.lost);
  EXPECT_TRUE(record.map.empty());
  EXPECT_TRUE(record.aims.empty());
  EXPECT_TRUE(collect.copies.empty());
  EXPECT_TRUE(record.top);
  EXPECT_EQ(record.bytes, 13);
  // The destination is entered under its nameKey with the source it belongs to, so a later file
  // that wants the same name can be told from this one.
  EXPECT_EQ(collect.taken.at(nameKey(tree / "Out/Art_collected/Art_collected.psd")), art);
}

TEST_F(CollectDecisions, RewrittenCopiesHoldTheNewPathAndByteCopiesTheOld) {
  struct Case {
    std::string name;
    std::string copy;
    std::string media;
    std::string to;  // where the linked movie lands
    bool rewritten;
  };
  const Case cases[] = {
      {"Edit.aep", "Out/Edit_collected.aep", "Out/(Footage)", "Out/(Footage)/Shots/a.mov", true},
      {"Cut.prproj", "Out/Cut_collected.prproj", "Out/(Footage)", "Out/(Footage)/Shots/a.mov", true},
      {"Art.psd", "Out/Art_collected/Art_collected.psd", "Out/Art_collected", "Out/Art_collected/a.mov", false},
      {"Scene.c4d", "Out/Scene_collected/Scene_collected.c4d", "Out/Scene_collected/tex",
       "Out/Scene_collected/tex/a.mov", false},
  };
  const std::string movie = tree.file("Src/Shots/a.mov", "movie");
  // This file lies inside the checked folder, so it is not copied, yet the copy's link to it still
  // has to lead there.
  const std::string stays = tree.file("Shoot/Footage/b.mov", "stays");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = project(c.name);
    const std::vector<Scan::Found> all = {at(source, movie), found(source, stays, Standing::inside, stays),
                                          found(source, "/Gone/c.mov", Standing::missing)};
    // The inside link stays valid where it is and is not planned; the missing one is
    // not planned either.
    const std::vector<Scan::Found> links = {all[0]};
    CollectPlanner collect = plan();
    collect.addProject(source, tree / c.copy, tree / c.media, links, all, CollectPlanner::Top::ticked);

    ASSERT_EQ(collect.projects.size(), 1u);
    const Collect::Project& record = collect.projects[0];
    const std::string to = tree / c.to;
    // `map` goes from the old file to the new one and is the same for both kinds of copy. The
    // kinds differ only in `aims`, whose keys are the paths that the finished copy will hold.
    EXPECT_EQ(record.map, (Strings{{movie, to}}));
    if (c.rewritten) {
      EXPECT_EQ(record.aims, (Strings{{to, to}, {stays, stays}}));
    } else {
      // A byte copy still stores the old path of the movie, so that is the key, and the value is
      // where the app should end up. The file that stays leads to itself in both kinds.
      EXPECT_EQ(record.aims, (Strings{{movie, to}, {stays, stays}}));
    }
    // `links` lists the whole set, even the missing one that was not handed over for planning.
    // That one is also absent from `lost`, which covers planned links only.
    EXPECT_EQ(record.links, (Links{movie, stays, "/Gone/c.mov"}));
    EXPECT_TRUE(record.lost.empty());
    EXPECT_TRUE(collect.left.empty());
    EXPECT_EQ(collect.copies, (std::vector<Collect::Copy>{{movie, to, 5}}));
  }
}

TEST_F(CollectDecisions, AProjectWithoutLinksGivesAnEmptyRecord) {
  const std::string art = project("Art.psd");
  CollectPlanner collect = plan();
  collect.addProject(art, tree / "Out/Art/Art.psd", tree / "Out/Art", {}, {}, CollectPlanner::Top::nested);
  ASSERT_EQ(collect.projects.size(), 1u);
  const Collect::Project& record = collect.projects[0];
  EXPECT_EQ(record.from, art);
  EXPECT_EQ(record.to, tree / "Out/Art/Art.psd");
  EXPECT_TRUE(record.map.empty());
  EXPECT_TRUE(record.aims.empty());
  EXPECT_TRUE(record.links.empty());
  EXPECT_TRUE(record.lost.empty());
  EXPECT_FALSE(record.top);
  // A project with nothing to bring along is still something to copy, so its record alone makes
  // the plan count as not empty.
  EXPECT_FALSE(collect.isEmpty());
}

TEST_F(CollectDecisions, PremiereProjectsPlaceProjectsThenSequencesThenTheRest) {
  const std::string cut = project("Cut.prproj");
  const std::string still = tree.file("Src/Stills/logo.png", "logo");
  for (const char* frame : {"shot_0001.exr", "shot_0002.exr", "shot_0003.exr"}) {
    tree.file(std::string("Src/Shots/") + frame, frame);
  }
  const std::string clip = tree.file("Src/Edits/clip.mov", "clip");
  namespace aep = testing::aep;
  // Unlike the other projects here this one has real content, because the planner opens it to find
  // the clip it links.
  const std::string nested =
      tree.file("Src/Edits/Sub.aep", asText(aep::write({.top = {aep::footage(aep::recordJson({.fullpath = clip}))}})));
  const std::vector<Scan::Found> links = {
      at(cut, still),
      found(cut, "/Gone/a.mov", Standing::missing),
      at(cut, tree / "Src/Shots/shot_0002.exr"),
      at(cut, nested),
  };

  const auto groups = CollectPlanner::linkOrder(links);
  ASSERT_EQ(groups.size(), 3u);
  // Key 0 holds projects, 1 sequences and 2 the rest, the missing link included. Inside a group
  // the links keep their given order, so the still stays ahead of the missing clip.
  EXPECT_EQ(groups.at(0), (std::vector<Scan::Found>{links[3]}));
  EXPECT_EQ(groups.at(1), (std::vector<Scan::Found>{links[2]}));
  EXPECT_EQ(groups.at(2), (std::vector<Scan::Found>{links[0], links[1]}));
  // A group without links is left out altogether, so callers must not expect all three keys.
  EXPECT_FALSE(CollectPlanner::linkOrder({links[0]}).contains(0));

  CollectPlanner collect = plan();
  collect.addProject(cut, tree / "Out/Cut_collected.prproj", tree / "Out/(Footage)", links, links,
                     CollectPlanner::Top::ticked);
  // The nested project is planned first (its record comes first), then the sequence,
  // then the single still.
  ASSERT_EQ(collect.projects.size(), 2u);
  EXPECT_EQ(collect.projects[0].from, nested);
  EXPECT_FALSE(collect.projects[0].top);
  std::vector<std::string> order;
  // clip.mov comes first because the nested project brings its own media before the outer
  // project's sequence is reached. The still was the first link given and lands last.
  for (const auto& copy : collect.copies) order.push_back(PathParts::of(copy.to).name);
  EXPECT_EQ(order,
            (std::vector<std::string>{"clip.mov", "shot_0001.exr", "shot_0002.exr", "shot_0003.exr", "logo.png"}));
  // Counts the frames that travel beyond the linked one: three in the sequence less the one that
  // is linked makes two.
  EXPECT_EQ(collect.frames, 2);
  EXPECT_EQ(collect.projects[1].map.at(tree / "Src/Shots/shot_0002.exr"), tree / "Out/(Footage)/Shots/shot_0002.exr");
}

TEST_F(CollectDecisions, ASequenceTravelsWholeIntoACinema4DCopysTextures) {
  const std::string scene = project("Scene.c4d");
  for (const char* frame : {"a_0001.png", "a_0002.png", "a_0003.png"}) tree.file(std::string("Src/Seq/") + frame);
  tree.file("Src/Seq/b_0001.png");  // another family beside it
  const std::vector<Scan::Found> links = {at(scene, tree / "Src/Seq/a_0001.png")};
  const std::string tex = tree / "Out/Scene_collected/tex";
  CollectPlanner collect = plan();
  collect.addProject(scene, tree / "Out/Scene_collected/Scene_collected.c4d", tex, links, links,
                     CollectPlanner::Top::ticked);

  std::vector<std::string> to;
  for (const auto& copy : collect.copies) to.push_back(copy.to);
  EXPECT_EQ(to, (std::vector<std::string>{tex + "/a_0001.png", tex + "/a_0002.png", tex + "/a_0003.png"}));
  EXPECT_EQ(collect.frames, 2);
  // The key joins the linked file's path and the name it is looked up by with a line break.
  const std::string key = tree / "Src/Seq/a_0001.png\na_0001.png";
  ASSERT_TRUE(collect.runsThen.contains(key));
  // The names found while planning are kept with the plan, the linked frame among them, and
  // b_0001.png is not one of them.
  EXPECT_EQ(collect.runsThen.at(key).names, (std::vector<std::string>{"a_0001.png", "a_0002.png", "a_0003.png"}));
  EXPECT_EQ(collect.runsThen.at(key).at, tree / "Src/Seq/a_0001.png");
}

TEST_F(CollectDecisions, AFamilyMemberWhoseNameIsTakenStaysBehind) {
  struct Case {
    std::string project;
    std::string linkName;  // as the project stores it
    std::string linked;    // the file it reaches
    std::string neighbour;
    std::string media;  // relative to Out
    std::string there;  // what already lies at the neighbour's name in the media folder
    std::string why;    // nothing: the neighbour looks the same and is taken for it
    bool note;
  };
  // In the first case the stored name holds <UDIM> where the files have 1001 and 1002, so the
  // neighbour is a tile that the document needs. In the others the link names one frame, and the
  // neighbour matters only if the frames are played as a sequence.
  const Case cases[] = {
      {"Art.psd", "a.<UDIM>.exr", "a.1001.exr", "a.1002.exr", "Art_collected", "other",
       "Another file has the same name, and the app looks for it by name", true},
      {"Scene.c4d", "s_01.png", "s_01.png", "s_02.png", "Scene_collected/tex", "other",
       "Another file has the same name. It only matters if Scene.c4d plays these as a sequence", false},
      {"Scene.c4d", "s_01.png", "s_01.png", "s_02.png", "Scene_collected/tex", "frame", "", false},
  };
  // Each case gets its own tree, because the file lying in the way would otherwise still be there
  // for the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project + " " + c.there);
    testing::FolderBuilder files;
    const std::string source = files.file("Shoot/" + c.project);
    const std::string linked = files.file("Src/" + c.linked, "frame");
    const std::string neighbour = files.file("Src/" + c.neighbour, "frame");
    const std::string media = files / ("Out/" + c.media);
    // "other" and "frame" are both five bytes long, so the size cannot tell them apart and the
    // planner has to compare the content.
    const std::string there = files.file("Out/" + c.media + "/" + c.neighbour, c.there);
    const std::string copy = files / ("Out/" + c.media + "/Copy_collected." + lowerExtension(c.project));
    const std::vector<Scan::Found> links = {found(source, "/Old/" + c.linkName, Standing::elsewhere, linked)};
    CollectPlanner collect(files / "Shoot", files / "Out", {});
    collect.addProject(source, copy, media, links, links, CollectPlanner::Top::ticked);

    EXPECT_EQ(collect.copies, (std::vector<Collect::Copy>{{linked, media + "/" + c.linked, 5}}));
    if (c.why.empty()) {
      EXPECT_TRUE(collect.left.empty());
      // The file already there has the same bytes, so nothing is copied or reported as left. The
      // pair remembers which file was accepted in place of which.
      EXPECT_EQ(collect.alike.front(), std::make_pair(there, neighbour));
    } else {
      EXPECT_EQ(collect.left, (Messages{{neighbour, c.why}}));
    }
    // Only the tile is noted as lacking, and under the name of the copy rather than that of the
    // project it came from.
    EXPECT_EQ(collect.lacks, c.note ? Names{c.neighbour + ", used by Copy_collected.psd"} : Names{});
    EXPECT_EQ(collect.frames, 0);
  }
}

TEST_F(CollectDecisions, AnUnreadableMemberStaysBehindAndTheRestTravel) {
  const std::string scene = project("Scene.c4d");
  for (const char* frame : {"a_01.png", "a_02.png", "a_03.png"}) tree.file(std::string("Src/Seq/") + frame);
  // With no permission bits the frame is closed to ordinary users, but root could still open it.
  // So the planning below is done as another user, and openToAll() lets that user reach the rest
  // of the tree.
  ASSERT_EQ(::chmod((tree / "Src/Seq/a_02.png").c_str(), 0), 0);
  tree.openToAll();
  const auto answer = testing::answerAsNobody([&] {
    const std::vector<Scan::Found> links = {at(scene, tree / "Src/Seq/a_01.png")};
    CollectPlanner collect = plan();
    collect.addProject(scene, tree / "Out/S/S.c4d", tree / "Out/S/tex", links, links, CollectPlanner::Top::ticked);
    // The answer comes back as one text, so the reasons, the destinations and the frame count are
    // flattened into it and compared together.
    std::string text;
    for (const auto& [path, why] : collect.left) text += path + ": " + why + "\n";
    for (const auto& copy : collect.copies) text += copy.to + "\n";
    return text + std::to_string(collect.frames);
  });
  ASSERT_TRUE(answer);
  // Of three frames one cannot be opened and one is the linked file itself, which leaves a count
  // of 1. The gap at a_02 does not stop a_03 behind it from travelling.
  EXPECT_EQ(*answer, tree / "Src/Seq/a_02.png: You can't open it\n" + tree / "Out/S/tex/a_01.png\n" +
                         tree / "Out/S/tex/a_03.png\n1");
}

}  // namespace
}  // namespace vantrel
