/*
 * Checks what CollectPlanner decides for linked files and projects. Most tests call place() with a
 * source file, the link that uses it and a media folder; it returns the path the link gets in the
 * collected copy, or nothing, and records the work in the planner's lists: copies, projects, and
 * left with a reason for what is missing from the copy. Calls on one planner build on each other,
 * since names given out earlier steer later ones, so a test that needs a clean start makes a new
 * planner. Tests with linked projects write real Premiere or After Effects bytes, because the
 * planner reads those files to find further links.
 */
#include <gtest/gtest.h>

#include "core/check/Result.h"
#include "core/collect/CollectDrives.h"
#include "core/collect/CollectPlanner.h"
#include "core/files/Paths.h"
#include "core/platform/PathParts.h"
#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::found;
using Copies = std::vector<Collect::Copy>;
using Strings = decltype(Collect::Project::map);
// With relinked a copy may get another name, such as "a 2.png"; with asIs the name has to stay, as
// AByteCopyNeedsTheNameItself shows.
constexpr auto kRelinked = CollectPlanner::Copied::relinked;
constexpr auto kAsIs = CollectPlanner::Copied::asIs;

// The tree builder takes file contents as a string. Building it from the range keeps zero bytes,
// which a C string would cut at.
std::string bytesText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A Premiere project linking `paths`, as Premiere saves it.
std::string placePremiere(const std::vector<std::string>& paths) {
  testing::PremiereBuilder builder;
  for (const std::string& path : paths) builder.clip(path);
  return bytesText(builder.gzip());
}

// An After Effects project linking `paths`.
std::string placeAfterEffects(const std::vector<std::string>& paths) {
  namespace aep = testing::aep;
  // Each path becomes one footage item at the top level, with only its full path filled in.
  aep::File file;
  for (const std::string& path : paths) file.top.push_back(aep::footage(aep::recordJson({.fullpath = path})));
  return bytesText(aep::write(file));
}

// Files to collect in "Src", the checked folder "Shoot", copies and media in "Out".
class CollectPlace : public ::testing::Test {
 protected:
  // The destination is "Out" itself. Most tests don't create it, so planning has to cope with a
  // destination folder that isn't there yet.
  CollectPlanner plan(Collect::Options options = {}) {
    return CollectPlanner(tree / "Shoot", tree / "Out", std::move(options));
  }
  // The link of a project in the checked folder to `file`, found where it is stored.
  Scan::Found link(const std::string& file, const std::string& project = "Shoot/Edit.aep") {
    // The stored path and the path found on disk are the same here. Tests where they differ call
    // found() themselves.
    return found(tree / project, file, Standing::elsewhere, file);
  }
  std::optional<std::string> place(CollectPlanner& collect, const std::string& file,
                                   CollectPlanner::Copied copied = kRelinked,
                                   const std::optional<std::string>& area = std::nullopt) {
    return collect.place(file, link(file), media, copied, area);
  }

  testing::FolderBuilder tree;
  // Built from tree, so it must stay declared after it.
  const std::string media = tree / "Out/(Footage)";
};

TEST_F(CollectPlace, AFileIsCopiedOncePerMediaFolder) {
  const std::string movie = tree.file("Src/Shots/a.mov", "movie");
  CollectPlanner collect = plan();
  // The source's own folder name, Shots, is kept below the media folder.
  const std::string to = media + "/Shots/a.mov";
  EXPECT_EQ(collect.place(movie, link(movie, "Shoot/One.aep"), media, kRelinked, std::nullopt), to);
  // Another project linking the same file gets the first answer, and no second copy is planned.
  // The 5 in the copy is the length of "movie".
  EXPECT_EQ(collect.place(movie, link(movie, "Shoot/Two.aep"), media, kRelinked, std::nullopt), to);
  EXPECT_EQ(collect.copies, (Copies{{movie, to, 5}}));
  // Another media folder gets its own copy.
  EXPECT_EQ(collect.place(movie, link(movie), tree / "Out/Art", kAsIs, std::nullopt), tree / "Out/Art/a.mov");
  EXPECT_EQ(collect.copies.size(), 2u);
  // Single files don't count as frames, whatever the number of copies.
  EXPECT_EQ(collect.frames, 0);
}

TEST_F(CollectPlace, AFileGoneSinceTheCheckIsMissingUnderItsOwnPath) {
  CollectPlanner collect = plan();
  const std::string gone = tree / "Src/gone.png";
  // The project stores /Old/gone.png, but the check had found the file in Src. The message goes
  // under the found path.
  EXPECT_EQ(collect.place(gone, found(tree / "Shoot/Edit.aep", "/Old/gone.png", Standing::elsewhere, gone), media,
                          kRelinked, std::nullopt),
            std::nullopt);
  EXPECT_EQ(collect.left, (Messages{{gone, "It's missing"}}));
  EXPECT_TRUE(collect.copies.empty());
}

TEST_F(CollectPlace, AFileAlreadyInTheMediaFolderStaysWhereItIs) {
  // Lies in a subfolder of the media folder, and is returned unchanged instead of being moved to a
  // folder of the planner's choice.
  const std::string there = tree.file("Out/(Footage)/Day1/a.png");
  CollectPlanner collect = plan();
  EXPECT_EQ(place(collect, there), there);
  EXPECT_TRUE(collect.copies.empty());
}

TEST_F(CollectPlace, TheTargetFolderFollowsTheSourceFolderOrTheType) {
  struct Case {
    std::string linked;  // below Src; a folder when it ends with "/"
    bool byType;
    std::string to;  // below the media folder
    // Only folder links fill this in. For a file link the single copy is the target itself.
    std::vector<std::string> copied{};
  };
  tree.file("Src/Cards/a.png");
  // A source folder already named like the media folder adds no level, so the result isn't
  // (Footage)/(Footage)/b.png.
  tree.file("Src/(Footage)/b.png");
  // The leading dot is dropped, as the folder would be hidden in the copy.
  tree.file("Src/.cache/c.png");
  // A name of nothing but dots has nothing left once they are dropped, so the file goes to
  // "Files".
  tree.file("Src/.../d.png");
  tree.file("Src/Takes/x.mov");
  // Sorted by type, a linked folder keeps its name below the type of its contents, here
  // Audio/Sound. Not sorted, it goes below its parent's name, Src/Sound.
  tree.file("Src/Sound/one.wav");
  tree.file("Src/Sound/two.wav");
  // With no file to tell the type from, the folder is placed under Images, and no copy is planned.
  tree.folder("Src/Empty");
  const Case cases[] = {
      {"Cards/a.png", false, "Cards/a.png"},
      {"(Footage)/b.png", false, "b.png"},
      {".cache/c.png", false, "cache/c.png"},
      {".../d.png", false, "Files/d.png"},
      {"Cards/a.png", true, "Images/a.png"},
      {"Takes/x.mov", true, "Video/x.mov"},
      {"Sound/", true, "Audio/Sound", {"Audio/Sound/one.wav", "Audio/Sound/two.wav"}},
      {"Empty/", true, "Images/Empty"},
      {"Sound/", false, "Src/Sound", {"Src/Sound/one.wav", "Src/Sound/two.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linked + (c.byType ? " by type" : ""));
    const bool isFolder = c.linked.ends_with('/');
    // The slash at the end only flags a folder in the table; the planner is given the path without
    // it.
    const std::string actual = tree / ("Src/" + (isFolder ? c.linked.substr(0, c.linked.size() - 1) : c.linked));
    CollectPlanner collect = plan({.byType = c.byType});
    Scan::Found to = link(actual);
    // found() isn't told that the path is a folder, so the flag is set by hand. It has to agree
    // with what is on disk.
    to.link.isFolder = isFolder;
    EXPECT_EQ(collect.place(actual, to, media, kRelinked, std::nullopt), media + "/" + c.to);
    std::vector<std::string> copied;
    for (const auto& copy : collect.copies) copied.push_back(copy.to);
    std::vector<std::string> expected = isFolder ? std::vector<std::string>{} : std::vector<std::string>{c.to};
    for (const std::string& name : c.copied) expected.push_back(name);
    for (std::string& name : expected) name = media + "/" + name;
    EXPECT_EQ(copied, expected);
    // The files of a linked folder all count as frames: 2 for Sound, 0 for a single file.
    EXPECT_EQ(collect.frames, static_cast<std::int64_t>(c.copied.size()));
    EXPECT_TRUE(collect.left.empty());
  }
}

TEST_F(CollectPlace, AFolderLinkCopiesItsVisibleFilesOneLevelDeep) {
  const std::string cards = tree.folder("Src/Cards");
  tree.file("Src/Cards/a_01.png");
  tree.file("Src/Cards/a_02.png");
  // One level too deep to be copied. The next file is left out because its name starts with a dot.
  tree.file("Src/Cards/Sub/c.png");
  tree.file("Src/Cards/.DS_Store");
  CollectPlanner collect = plan();
  Scan::Found folderLink = link(cards);
  folderLink.link.isFolder = true;
  // The result is the folder, not a file in it, because that is what the link points to.
  EXPECT_EQ(collect.place(cards, folderLink, media, kRelinked, std::nullopt), media + "/Src/Cards");
  EXPECT_EQ(collect.copies, (Copies{{cards + "/a_01.png", media + "/Src/Cards/a_01.png", 5},
                                    {cards + "/a_02.png", media + "/Src/Cards/a_02.png", 5}}));
  EXPECT_TRUE(collect.left.empty());
  // The recorded listing is wider than the copies: the subfolder Sub is in it though nothing of it
  // is copied. The hidden file is in neither.
  EXPECT_EQ(collect.runsThen.at(cards).names, (std::vector<std::string>{"Sub", "a_01.png", "a_02.png"}));
  EXPECT_FALSE(collect.runsThen.at(cards).f);
  // Keyed by the source file; the value lists the folders it is copied to.
  EXPECT_EQ(collect.spots.at(cards + "/a_01.png"), std::vector<std::string>{media + "/Src/Cards"});
}

// Numbers are handed out across the subfolders: Day1, Day2 and Day3 would keep the paths apart
// anyway, yet the second and third a.png still get 2 and 3.
TEST_F(CollectPlace, DifferentFilesOfOneNameGetNumberedNames) {
  const std::string day1 = tree.file("Src/Day1/a.png", "one");
  const std::string day2 = tree.file("Src/Day2/a.png", "two");
  const std::string day3 = tree.file("Src/Day3/a.png", "three");
  CollectPlanner collect = plan();
  const std::optional<std::string> area = tree / "Out";
  EXPECT_EQ(place(collect, day1, kRelinked, area), media + "/Day1/a.png");
  EXPECT_EQ(place(collect, day2, kRelinked, area), media + "/Day2/a 2.png");
  EXPECT_EQ(place(collect, day3, kRelinked, area), media + "/Day3/a 3.png");
  // Asked again, the planner repeats its answer. A new number here would give one source two
  // copies.
  EXPECT_EQ(place(collect, day2, kRelinked, area), media + "/Day2/a 2.png");  // once
  EXPECT_EQ(collect.copies.size(), 3u);
  EXPECT_TRUE(collect.stops.empty());
}

// A destination folder is listed once: a file put there afterwards does not move the
// names the plan hands out, but the drive checks, which look again, stop the plan, and
// a run never writes over it.
TEST_F(CollectPlace, ANameTakenOnTheDiskAfterTheListingStopsThePlan) {
  tree.folder("Shoot");
  const std::string a = tree.file("Src/Day1/a.png", "one");
  const std::string b = tree.file("Src/Day1/b.png", "two");
  CollectPlanner collect = plan();
  // This first call lists Day1 in the destination, before b.png is put there. The order of these
  // lines is the point of the test.
  EXPECT_EQ(place(collect, a), media + "/Day1/a.png");
  const std::string mine = tree.file("Out/(Footage)/Day1/b.png", "the user's");
  // The planner still works from its listing and hands out the name that is now in use.
  EXPECT_EQ(place(collect, b), media + "/Day1/b.png");
  // Known before the listing, it would have taken the next name.
  CollectPlanner later = plan();
  EXPECT_EQ(place(later, b), media + "/Day1/b 2.png");

  checkDrives(collect);
  ASSERT_FALSE(collect.stops.empty());
  EXPECT_EQ(collect.stops.front(), "Two files would get the same name: b.png");
  // A plan with stops must not run. The next line makes sure that the refusal came before anything
  // was written.
  EXPECT_ANY_THROW(collect.run());
  EXPECT_EQ(testing::readText(mine), "the user's");
}

TEST_F(CollectPlace, NamesThatPremiereMayOpenInPlaceAreAvoided) {
  struct Case {
    const char* wanted;       // a name Premiere projects link inside the checked folder
    const char* fixedFolder;  // the folder of a linked sequence holding a.png, below the tree
    // Below the media folder. A number in the name means the planner stepped aside.
    const char* to;
  };
  const Case cases[] = {
      {"a.png", nullptr, "Src/a 2.png"},
      {"A.PNG", nullptr, "Src/a.png"},  // the planner gives these in lower case
      {nullptr, "Other", "Src/a 2.png"},
      {nullptr, "Src", "Src/a.png"},
  };
  const std::string file = tree.file("Src/a.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    CollectPlanner collect = plan();
    // Both have to be filled before place(), which looks at them while it picks the name.
    if (c.wanted) collect.wanted.insert(c.wanted);
    // Maps a file name to the folder its sequence stays in. A file from another folder must not
    // take that name; one from the same folder is the very file meant, so it keeps "a.png".
    if (c.fixedFolder) collect.fixed["a.png"] = tree / c.fixedFolder;
    EXPECT_EQ(place(collect, file), media + "/" + c.to);
  }
}

TEST_F(CollectPlace, LinksToFramesOfOneSequenceShareOneCopyOfIt) {
  for (const char* frame : {"shot_0001.exr", "shot_0002.exr", "shot_0003.exr"})
    tree.file(std::string("Src/Shots/") + frame);
  const std::string first = tree / "Src/Shots/shot_0001.exr";
  const std::string last = tree / "Src/Shots/shot_0003.exr";
  CollectPlanner collect = plan();
  const std::optional<std::string> area = tree / "Out";
  const auto frame = [&](const std::string& file) {
    // The link comes from a Premiere project. That is what makes one linked frame bring its whole
    // numbered run; the After Effects link at the end brings one file only.
    return collect.place(file, link(file, "Shoot/Cut.prproj"), media, kRelinked, area);
  };
  EXPECT_EQ(frame(first), media + "/Shots/shot_0001.exr");
  // The last frame was planned along with the first, so this only returns its path and the copies
  // stay at 3.
  EXPECT_EQ(frame(last), media + "/Shots/shot_0003.exr");
  EXPECT_EQ(collect.copies.size(), 3u);
  // Counts the files that came along with a linked one: 3 frames less the one that was linked.
  EXPECT_EQ(collect.frames, 2);
  EXPECT_EQ(collect.spots.at(first), std::vector<std::string>{media + "/Shots"});

  // A numbered still of another folder of that name, which After Effects links alone,
  // does not join the sequence's folder.
  const std::string still = tree.file("Elsewhere/Shots/shot_0009.exr");
  // The folder gets the number and the file keeps its name. In "Shots" it would sit beside
  // shot_0001 to shot_0003 as one more frame of that run.
  EXPECT_EQ(place(collect, still), media + "/Shots 2/shot_0009.exr");
}

TEST_F(CollectPlace, AByteCopyNeedsTheNameItself) {
  struct Case {
    std::string there;  // what lies at a.png in the media folder already
    std::optional<std::string> to;
  };
  // The contents decide. "other" differs from "pixels", and since the name can't be changed the
  // file is refused; equal contents mean the file is there already and can be used.
  const Case cases[] = {{"other", std::nullopt}, {"pixels", "Out/Art/a.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.there);
    // A new tree for each case, as both put their file at the same path.
    testing::FolderBuilder files;
    const std::string source = files.file("Src/a.png", "pixels");
    files.file("Out/Art/a.png", c.there);
    CollectPlanner collect(files / "Shoot", files / "Out", {});
    const auto to = collect.place(source, link(source, "Shoot/Art.psd"), files / "Out/Art", kAsIs, std::nullopt);
    EXPECT_EQ(to, c.to ? std::optional(files / *c.to) : std::nullopt);
    // No copy in either case: one is refused, the other isn't needed.
    EXPECT_TRUE(collect.copies.empty());
    if (c.to) {
      EXPECT_TRUE(collect.left.empty());
    } else {
      EXPECT_EQ(collect.left, (Messages{{source, "Another file has the same name, and the app looks for it by name"}}));
    }
  }
}

TEST_F(CollectPlace, ALinkedProjectBringsItsOwnFiles) {
  struct Case {
    std::string name;
    // Whether a folder Sub already exists at the target. Even an empty one counts as taken.
    bool folderTaken;
    std::string to;    // below the media folder
    std::string clip;  // where the nested project's own file goes, below the media folder
  };
  // A nested Premiere project gets a media folder of its own beside it, while a nested After
  // Effects project shares the media folder of the project that links it. When Sub is taken only
  // the folder is numbered; Sub.prproj keeps its name.
  const Case cases[] = {
      {"Sub.prproj", false, "Edits/Sub/Sub.prproj", "Edits/Sub/(Footage)/Edits/clip.mov"},
      {"Sub.prproj", true, "Edits/Sub 2/Sub.prproj", "Edits/Sub 2/(Footage)/Edits/clip.mov"},
      {"Sub.aep", false, "Edits/Sub/Sub.aep", "Edits/clip.mov"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.folderTaken ? " taken" : ""));
    testing::FolderBuilder files;
    const std::string clip = files.file("Src/Edits/clip.mov", "clip");
    // The bytes have to suit the extension, or the project would be treated as unreadable and
    // travel as a plain file.
    const std::string sub =
        files.file("Src/Edits/" + c.name, c.name.ends_with(".aep") ? placeAfterEffects({clip}) : placePremiere({clip}));
    const std::string into = files / "Out/(Footage)";
    // Done before the planner first looks into the destination, because later changes there go
    // unnoticed.
    if (c.folderTaken) files.folder("Out/(Footage)/Edits/Sub");
    CollectPlanner collect(files / "Shoot", files / "Out", {});
    EXPECT_EQ(collect.place(sub, found(files / "Shoot/Edit.prproj", sub, Standing::elsewhere, sub), into, kRelinked,
                            files / "Out"),
              into + "/" + c.to);

    ASSERT_EQ(collect.projects.size(), 1u);
    const Collect::Project& nested = collect.projects[0];
    EXPECT_EQ(nested.from, sub);
    EXPECT_EQ(nested.to, into + "/" + c.to);
    // Only a project the user ticked is a top one; this one came in through a link.
    EXPECT_FALSE(nested.top);
    // From the path stored in the project to the path it gets in the copy.
    EXPECT_EQ(nested.map, (Strings{{clip, into + "/" + c.clip}}));
    // Just the clip, 4 bytes. The nested project is listed in projects instead, since its links
    // have to be rewritten.
    EXPECT_EQ(collect.copies, (Copies{{clip, into + "/" + c.clip, 4}}));
    // The project's target is reserved too, so that no later file is given the same name.
    EXPECT_TRUE(collect.taken.contains(nameKey(into + "/" + c.to)));
    EXPECT_TRUE(collect.left.empty());
  }
}

TEST_F(CollectPlace, AProjectThatCannotBeReadTravelsAsAPlainFile) {
  const std::string bad = tree.file("Src/Edits/Bad.prproj", "not a project");
  CollectPlanner collect = plan();
  // It still gets a folder of its own, as a readable project would.
  EXPECT_EQ(place(collect, bad), media + "/Edits/Bad/Bad.prproj");
  EXPECT_EQ(collect.left, (Messages{{bad, "It couldn't be read, so the files it uses aren't in the copy"}}));
  // Unread, it is copied byte for byte (13 bytes is its full length), so it belongs in copies and
  // not in projects.
  EXPECT_EQ(collect.copies, (Copies{{bad, media + "/Edits/Bad/Bad.prproj", 13}}));
  EXPECT_TRUE(collect.projects.empty());
}

TEST_F(CollectPlace, ProjectsThatLinkEachOtherArePlannedOnce) {
  struct Case {
    // Decides where the link back to the ticked project leads: to its collected copy, or to the
    // project where it is.
    bool projectCopies;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.projectCopies);
    testing::FolderBuilder files;
    const std::string top = files / "Shoot/A.prproj";
    const std::string other = files / "Src/Edits/B.prproj";
    const std::string still = files.file("Src/Edits/m.png");
    files.file("Shoot/A.prproj", placePremiere({other}));
    // Links in a circle and to itself. Without a record of what is being planned already, the
    // planner would go round for ever.
    files.file("Src/Edits/B.prproj", placePremiere({top, still, other}));  // back to A, and to itself
    CollectPlanner collect(files / "Shoot", files / "Out", {.projectCopies = c.projectCopies});
    const std::string copy = files / "Out/A_collected.prproj";
    const std::vector<Scan::Found> links = {found(top, other, Standing::elsewhere, other)};
    collect.addProject(top, copy, files / "Out/(Footage)", links, links, CollectPlanner::Top::ticked);

    // Nested projects are added before the one that links them, so B is at index 0 and the ticked
    // A at index 1.
    ASSERT_EQ(collect.projects.size(), 2u);
    const std::string otherCopy = files / "Out/(Footage)/Edits/B/B.prproj";
    EXPECT_EQ(collect.projects[1].map, (Strings{{other, otherCopy}}));
    const Collect::Project& nested = collect.projects[0];
    EXPECT_EQ(nested.to, otherCopy);
    EXPECT_EQ(nested.map, (Strings{{top, c.projectCopies ? copy : top},
                                   {other, otherCopy},
                                   {still, files / "Out/(Footage)/Edits/B/(Footage)/Edits/m.png"}}));
    EXPECT_TRUE(nested.lost.empty());
    // Only m.png. Both projects are in the other list.
    EXPECT_EQ(collect.copies.size(), 1u);
  }
}

TEST_F(CollectPlace, ATickedProjectReachedThroughALinkIsKnownByItsRealPath) {
  // The ticked project through a linked folder, or as a link itself; the project it links
  // links it back by its real path, and gets the planned copy instead of a second plan.
  for (const std::string ticked : {"Linked/A.prproj", "Shoot/Alias.prproj"}) {
    SCOPED_TRACE(ticked);
    testing::FolderBuilder files;
    const std::string real = files / "Shoot/A.prproj";
    const std::string other = files / "Src/Edits/B.prproj";
    files.file("Shoot/A.prproj", placePremiere({other}));
    files.file("Src/Edits/B.prproj", placePremiere({real}));
    // Two ways to reach the same file by another path: through a linked folder, and through a link
    // to the project itself.
    files.symlink("Linked", files / "Shoot");
    files.symlink("Shoot/Alias.prproj", real);
    const std::string path = files / ticked;
    Scan::Result scan{.root = files / "Shoot", .projects = {path}};
    // The link is recorded under the path as ticked, while B stores the real path. The planner has
    // to see that both mean one project.
    scan.links.push_back(found(path, other, Standing::elsewhere, other));
    const Collect collect(scan, {path}, {});

    ASSERT_EQ(collect.projects.size(), 2u);
    // The copy is named and placed after the path as ticked: Linked/A_collected.prproj or
    // Shoot/Alias_collected.prproj.
    const std::string copy =
        PathParts::of(path).folder + "/" + NameParts::of(PathParts::of(path).name).base + "_collected.prproj";
    EXPECT_EQ(collect.projects[1].to, copy);
    EXPECT_EQ(collect.projects[0].from, other);
    // Looked up under the real path, as B stores it, but leading to the copy named after the
    // ticked one.
    EXPECT_EQ(collect.projects[0].map.at(real), copy);
  }
}

TEST_F(CollectPlace, AChainOfLinkedProjectsEndsAtTheNestingLimit) {
  // Has to be greater than kNestingLimit, or the chain would end by itself and
  // chain[kNestingLimit] would be out of range.
  constexpr int kChain = 40;
  std::vector<std::string> chain;
  for (int at = 0; at < kChain; ++at) chain.push_back(tree / ("Src/Chain/P" + std::to_string(at) + ".aep"));
  // Each project links the next; the last links nothing.
  for (int at = 0; at < kChain; ++at) {
    tree.file(
        "Src/Chain/P" + std::to_string(at) + ".aep",
        placeAfterEffects(at + 1 < kChain ? std::vector<std::string>{chain[at + 1]} : std::vector<std::string>{}));
  }
  const std::string top = tree.file("Shoot/T.aep", placeAfterEffects({chain[0]}));
  CollectPlanner collect = plan();
  const std::vector<Scan::Found> links = {found(top, chain[0], Standing::elsewhere, chain[0])};
  collect.addProject(top, tree / "Out/T_collected.aep", media, links, links, CollectPlanner::Top::ticked);

  // The ticked project and the limit's number of nested ones; the next is a plain copy.
  EXPECT_EQ(collect.projects.size(), CollectPlanner::kNestingLimit + 1);
  // P0 is the first nested project, so the limit is used up by the one before this index. This is
  // the first project past it.
  const std::string cut = chain[CollectPlanner::kNestingLimit];
  EXPECT_EQ(collect.left,
            (Messages{{cut, "It's linked through too many projects, so the files it uses aren't in the copy"}}));
  ASSERT_EQ(collect.copies.size(), 1u);
  // The project where the chain is cut still travels, but its own links aren't followed: no later
  // project appears in any list.
  EXPECT_EQ(collect.copies[0].from, cut);
  // However deep the nesting goes, no target may leave the destination.
  for (const auto& project : collect.projects) EXPECT_TRUE(isInside(project.to, tree / "Out")) << project.to;
}

TEST_F(CollectPlace, ProjectsLinkingTheSameProjectsByManyPathsEndAtABound) {
  // Each level's two projects link both of the next level: 2^24 paths to the bottom.
  constexpr int kLevels = 24;
  const auto name = [&](int level, int side) {
    return tree / ("Src/Web/L" + std::to_string(level) + "_" + std::to_string(side) + ".prproj");
  };
  for (int level = 0; level < kLevels; ++level) {
    // The bottom level links nothing, so without a bound the plan would end, but only after
    // millions of steps.
    const std::vector<std::string> next = level + 1 < kLevels
                                              ? std::vector<std::string>{name(level + 1, 0), name(level + 1, 1)}
                                              : std::vector<std::string>{};
    for (int side = 0; side < 2; ++side) {
      tree.file("Src/Web/L" + std::to_string(level) + "_" + std::to_string(side) + ".prproj", placePremiere(next));
    }
  }
  const std::string top = tree.file("Shoot/T.prproj", placePremiere({name(0, 0), name(0, 1)}));
  CollectPlanner collect = plan();
  const std::vector<Scan::Found> links = {found(top, name(0, 0), Standing::elsewhere, name(0, 0)),
                                          found(top, name(0, 1), Standing::elsewhere, name(0, 1))};
  collect.addProject(top, tree / "Out/T_collected.prproj", media, links, links, CollectPlanner::Top::ticked);

  // The bound is on nested plans; the + 1 is the ticked project.
  EXPECT_EQ(collect.projects.size(), CollectPlanner::kNestedPlansLimit + 1);
  EXPECT_FALSE(collect.left.empty());
  // Which projects are cut off is not laid down here, only that each of them gives this reason.
  for (const auto& [path, why] : collect.left) {
    EXPECT_EQ(why, "It's linked through too many projects, so the files it uses aren't in the copy") << path;
  }
}

TEST_F(CollectPlace, AModelGetsAFolderOfItsOwnWithItsSidecars) {
  const std::string model = tree.file("Src/Models/model.obj", "mtllib model.mtl\n");
  // One texture to copy and two that can't be: ../up.png exists but lies above the model's folder,
  // and gone.png doesn't exist.
  const std::string library =
      tree.file("Src/Models/model.mtl", "map_Kd maps/wood.png\nmap_Kd ../up.png\nmap_Bump gone.png\n");
  const std::string wood = tree.file("Src/Models/maps/wood.png", "wood");
  tree.file("Src/up.png");
  CollectPlanner collect = plan();
  // Named after the model without its extension. Paths below it stay as the library writes them,
  // maps/wood.png among them, so the model's files need no rewriting.
  const std::string own = media + "/Models/model";
  EXPECT_EQ(place(collect, model), own + "/model.obj");
  // The files the model needs are planned before the model itself. Sizes are the full lengths of
  // the texts written above: 56 bytes for the library, 17 for the model.
  EXPECT_EQ(
      collect.copies,
      (Copies{{wood, own + "/maps/wood.png", 4}, {library, own + "/model.mtl", 56}, {model, own + "/model.obj", 17}}));
  // The texture and the library, which came along with the model; the linked model isn't counted.
  EXPECT_EQ(collect.frames, 2);
  EXPECT_EQ(collect.left,
            (Messages{{tree / "Src/Models/gone.png", "It's missing. model.obj uses it"},
                      {tree / "Src/up.png", "It's outside the folder of model.obj, so it isn't in the copy"}}));
  // The folder is reserved in the model's name, so nothing else can be given it.
  EXPECT_EQ(collect.taken.at(nameKey(own)), model);
}

}  // namespace
}  // namespace vantrel
