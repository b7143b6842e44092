#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/collect/CollectPlanner.h"
#include "core/files/Paths.h"
#include "core/platform/Lookup.h"
#include "core/platform/Text.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Counts the deep listings of folders while it lives.
class Listings {
 public:
  Listings() {
    Collect::watchListingsForTesting([this](const std::string& folder) { folders.push_back(folder); });
  }
  ~Listings() { Collect::watchListingsForTesting({}); }
  Listings(const Listings&) = delete;
  Listings& operator=(const Listings&) = delete;

  std::vector<std::string> folders;
};

// A checked folder "Shoot" and a destination "Out" side by side.
class DestinationIndex : public ::testing::Test {
 protected:
  CollectPlanner plan(Collect::Options options = {}) {
    return CollectPlanner(tree / "Shoot", tree / "Out", std::move(options));
  }

  testing::FolderBuilder tree;
};

TEST_F(DestinationIndex, ModelStartsEmpty) {
  const Collect::Options options;
  EXPECT_FALSE(options.folder);
  EXPECT_FALSE(options.byType);
  EXPECT_TRUE(options.projectCopies);
  ASSERT_TRUE(options.tree);
  EXPECT_FALSE(options.tree->isBuilt());

  CollectPlanner collect = plan(options);
  EXPECT_TRUE(collect.isEmpty());
  EXPECT_EQ(collect.bytes(), 0);
  EXPECT_EQ(collect.home(), tree / "Out");
  EXPECT_EQ(collect.root(), tree / "Shoot");
  EXPECT_EQ(collect.options().tree, options.tree);  // a copy shares the index
  EXPECT_FALSE(collect.room);
  EXPECT_EQ(collect.drive, "");

  collect.left["/Shoot/gone.mov"] = "It's missing";
  EXPECT_TRUE(collect.isEmpty());  // reasons alone are nothing to copy

  collect.copies = {{"/a", "/x/a", 1'000}, {"/b", "/x/b", 2'000}};
  collect.projects.push_back({.from = "/p.aep", .to = "/x/p.aep", .bytes = 500});
  EXPECT_EQ(collect.bytes(), 3'500);
  EXPECT_FALSE(collect.isEmpty());
}

// Listed once, a folder answers for its items as the disk would, whatever lies there.
TEST_F(DestinationIndex, FolderItemsAnswerAsTheDiskDoes) {
  tree.file("Out/a.mov");
  tree.folder("Out/Day1");
  tree.symlink("Out/broken.mov", tree / "nowhere");
  tree.file("Out/.hidden.mov");
  tree.file("Out/" + text::nfc("\u00e9t\u00e9.mov"));
  const std::string plain = tree.file("Plain.txt");
  struct Case {
    std::string path;
    bool there;
  };
  const Case cases[] = {
      {tree / "Out/a.mov", true},
      {tree / "Out/A.MOV", false},  // another name on this disk
      {tree / "Out/Day1", true},
      {tree / "Out/broken.mov", true},  // a broken link is in the way all the same
      {tree / "Out/.hidden.mov", true},
      {tree / "Out/b.mov", false},
      {tree / "Out/Day2/a.mov", false},  // below a folder that is not there
      {tree / "Gone/Deeper/a.mov", false},
      {plain + "/a.mov", false},  // below a file
      {tree / "Out/" + text::nfd("\u00e9t\u00e9.mov"), true},  // under its other spelling
      {tree / "Out/Day1/..", true},
  };
  FolderItems items;
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup::spelling(c.path, Follow::none).has_value(), c.there) << c.path;
    EXPECT_EQ(items.at(c.path), c.there) << c.path;
  }
  // Each folder is listed once: what is made there since is not seen, and what is
  // removed is, as a name found in a listing is asked of the disk again.
  tree.file("Out/b.mov");
  tree.remove("Out/a.mov");
  EXPECT_FALSE(items.at(tree / "Out/b.mov"));
  EXPECT_FALSE(items.at(tree / "Out/a.mov"));
  EXPECT_TRUE(FolderItems().at(tree / "Out/b.mov"));
}

TEST_F(DestinationIndex, SameNameClashesUnlessTheFilesLookTheSame) {
  struct Case {
    const char* second;  // contents of B/X.PNG; A/x.png holds "pixels"
    bool alike;
  };
  for (const Case c : {Case{"other!", false}, Case{"pixels", true}}) {
    testing::FolderBuilder files;
    const std::string a = files.file("A/x.png", "pixels");
    const std::string b = files.file("B/X.PNG", c.second);
    CollectPlanner collect = plan();
    collect.addCopy(a, files / "Out/x.png", files / "Out");
    collect.addCopy(b, files / "Out/X.PNG", files / "Out");
    EXPECT_EQ(collect.copies, (std::vector<Collect::Copy>{{a, files / "Out/x.png", 6}})) << c.second;
    EXPECT_EQ(collect.taken.at(nameKey(files / "Out/x.png")), a) << c.second;
    if (c.alike) {
      EXPECT_EQ(collect.alike, (Pairs{{a, b}}));
      EXPECT_TRUE(collect.stops.empty());
    } else {
      EXPECT_TRUE(collect.alike.empty());
      EXPECT_EQ(collect.stops, std::vector<std::string>{"Two files would get the same name: X.PNG"});
    }
  }
}

TEST_F(DestinationIndex, WhatIsAlreadyThereNeedsNoCopy) {
  const std::string source = tree.file("Shoot/a.png", "pixels");
  const std::string same = tree.file("Out/a.png", "pixels");
  const std::string other = tree.file("Out/b.png", "other!");
  tree.folder("Shoot/Cards");

  CollectPlanner collect = plan();
  collect.addCopy(source, same, tree / "Out");                              // an identical file is used instead
  collect.addCopy(source, source, tree / "Shoot");                          // already where it must be
  collect.addCopy(tree / "Shoot/Cards", tree / "Out/Cards", tree / "Out");  // a folder: nothing, silently
  collect.addCopy(tree / "Shoot/gone.png", tree / "Out/gone.png", tree / "Out");
  EXPECT_TRUE(collect.copies.empty());
  EXPECT_EQ(collect.alike, (Pairs{{same, source}}));
  EXPECT_TRUE(collect.stops.empty());
  EXPECT_TRUE(collect.left.empty());

  // A different file in the way is planned all the same; the drive checks refuse it.
  collect.addCopy(source, other, tree / "Out");
  EXPECT_EQ(collect.copies, (std::vector<Collect::Copy>{{source, other, 6}}));
}

TEST_F(DestinationIndex, FolderIsIndexedOnceAcrossItsWholeTree) {
  const std::string media = tree / "Out/(Footage)";
  const std::string day1 = tree.file("Out/(Footage)/Day1/a.png");
  tree.file("Out/(Footage)/.cache/b.png");
  tree.file("Out/(Footage)/.hidden.png");
  tree.folder("Out/(Footage)/Empty");
  Listings listings;

  CollectPlanner collect = plan();
  collect.indexFolder(media);
  EXPECT_EQ(collect.entry(media + "/Day2/A.png", media), (Collect::Entry{day1, day1}));
  EXPECT_FALSE(collect.entry(media + "/b.png", media));  // hidden items are left out
  EXPECT_FALSE(collect.entry(media + "/.hidden.png", media));
  EXPECT_FALSE(collect.entry(media + "/Empty", media));         // folders are no names
  EXPECT_FALSE(collect.entry(media + "/a.png", tree / "Out"));  // another folder's index
  EXPECT_EQ(collect.planned.at("a.png"), std::vector<std::string>{day1});

  tree.file("Out/(Footage)/c.png");
  collect.indexFolder(media);
  EXPECT_FALSE(collect.entry(media + "/c.png", media));
  EXPECT_EQ(listings.folders, std::vector<std::string>{media});

  // A copy planned into the folder replaces what the name stood for.
  const std::string source = tree.file("Shoot/A.png", "new");
  collect.addCopy(source, media + "/Day2/A.png", media);
  EXPECT_EQ(collect.entry(media + "/a.PNG", media), (Collect::Entry{source, media + "/Day2/A.png"}));
  EXPECT_EQ(collect.planned.at("a.png"), (std::vector<std::string>{day1, media + "/Day2/A.png"}));
}

TEST_F(DestinationIndex, NamesCompareComposedAndInAnyCase) {
  const std::string media = tree / "Out";
  CollectPlanner collect = plan();
  collect.registerName("/Shoot/Caf\u00e9.png", media + "/Caf\u00e9.png", media);
  EXPECT_TRUE(collect.entry(media + "/CAFE\u0301.PNG", media));
}

TEST_F(DestinationIndex, FamilyOfOneKeyTakesTheNextFolder) {
  const std::string shots = tree / "Out/(Footage)/Shots";
  for (const char* name : {"a.0001.png", "a.0002.png"}) {
    tree.file(std::string("Shoot/Day1/") + name, std::string("day1 ") + name);
    tree.file(std::string("Shoot/Day2/") + name, std::string("day2 ") + name);
  }
  const std::vector<std::string> members{"a.0001.png", "a.0002.png"};
  CollectPlanner collect = plan();
  EXPECT_EQ(collect.familyFolder(members, tree / "Shoot/Day1", shots), shots);
  for (const auto& member : members) collect.addCopy(tree / ("Shoot/Day1/" + member), shots + "/" + member, shots);
  EXPECT_EQ(collect.runs.at(nameKey(shots) + "/a.#.png"), tree / "Shoot/Day1");

  EXPECT_EQ(collect.familyFolder(members, tree / "Shoot/Day1", shots), shots);  // the same family again
  EXPECT_EQ(collect.familyFolder(members, tree / "Shoot/Day2", shots), shots + " 2");
}

TEST_F(DestinationIndex, FamilyFolderAvoidsWhatLiesOrIsPlannedThere) {
  const std::vector<std::string> members{"card_01.png", "card_02.png"};
  for (const auto& member : members) tree.file("Shoot/Cards/" + member, member);
  const std::string from = tree / "Shoot/Cards";
  const std::string want = tree / "Out/Cards";

  struct Case {
    const char* name;
    std::function<void(testing::FolderBuilder&, CollectPlanner&)> arrange;
    std::string answer;
    Pairs alike;
  };
  const Case cases[] = {
      {"free", [](auto&, auto&) {}, want, {}},
      {"unrelated member of the family there",
       [](testing::FolderBuilder& t, CollectPlanner&) { t.file("Out/Cards/card_99.png"); },
       want + " 2",
       {}},
      {"unrelated file of another kind there",
       [](testing::FolderBuilder& t, CollectPlanner&) { t.file("Out/Cards/notes.txt"); },
       want,
       {}},
      {"folder taken for a project",
       [&](testing::FolderBuilder&, CollectPlanner& c) { c.taken[nameKey(want)] = "/Shoot/Art.psd"; },
       want + " 2",
       {}},
      {"member's place planned for another file",
       [&](testing::FolderBuilder&, CollectPlanner& c) { c.taken[nameKey(want + "/card_02.png")] = "/elsewhere.png"; },
       want + " 2",
       {}},
      {"different file on a member's name",
       [](testing::FolderBuilder& t, CollectPlanner&) { t.file("Out/Cards/card_01.png", "changed"); },
       want + " 2",
       {}},
      {"same file already there",
       [](testing::FolderBuilder& t, CollectPlanner&) { t.file("Out/Cards/card_01.png", "card_01.png"); },
       want,
       {{want + "/card_01.png", from + "/card_01.png"}}},
  };
  for (const auto& c : cases) {
    tree.remove("Out");
    CollectPlanner collect = plan();
    c.arrange(tree, collect);
    EXPECT_EQ(collect.familyFolder(members, from, want), c.answer) << c.name;
    EXPECT_EQ(collect.alike, c.alike) << c.name;
  }
}

TEST_F(DestinationIndex, ClashesOnlyWithinTheArea) {
  const std::string area = tree / "Out";
  const std::string media = tree / "Out/(Footage)";
  tree.file("Shoot/One/a.png", "one");
  tree.file("Shoot/Two/a.png", "two");
  CollectPlanner collect = plan(Collect::Options{.folder = tree.path()});

  EXPECT_FALSE(collect.clashes(media + "/a.png", media, std::nullopt));
  EXPECT_FALSE(collect.clashes(media + "/a.png", media, area));

  // The candidate's own copy in the media folder is no clash...
  collect.addCopy(tree / "Shoot/One/a.png", media + "/One/a.png", media);
  EXPECT_FALSE(collect.clashes(media + "/a.png", media, area));
  // ...another a.png elsewhere in the area is, even planned only.
  collect.addCopy(tree / "Shoot/Two/a.png", area + "/Titles/a.png", area);
  EXPECT_TRUE(collect.clashes(media + "/a.png", media, area));
  EXPECT_FALSE(collect.clashes(media + "/a.png", media, std::nullopt));
  EXPECT_FALSE(collect.clashes(media + "/a.png", media, tree / "Elsewhere"));
}

TEST_F(DestinationIndex, NextToTheProjectsExistingFilesElsewhereClash) {
  // Collecting next to the projects: the checked folder is the destination.
  tree.file("Shoot/Edit/Old/a.png");
  CollectPlanner collect(tree / "Shoot", tree / "Shoot", Collect::Options{});
  const std::string media = tree / "Shoot/Edit/(Footage)";
  EXPECT_TRUE(collect.clashes(media + "/a.png", media, tree / "Shoot/Edit"));
  EXPECT_FALSE(collect.clashes(media + "/b.png", media, tree / "Shoot/Edit"));
  EXPECT_FALSE(collect.clashes(media + "/a.png", media, tree / "Shoot/Other"));
  EXPECT_FALSE(collect.clashes(tree / "Shoot/Edit/Old/x/a.png", tree / "Shoot/Edit/Old", tree / "Shoot/Edit"));
}

TEST_F(DestinationIndex, TreeIsListedOncePerOptions) {
  tree.file("Shoot/Edit/a.png");
  const std::string media = tree / "Shoot/(Footage)";
  Listings listings;
  const Collect::Options options;
  const CollectPlanner first(tree / "Shoot", tree / "Shoot", options);
  const CollectPlanner second(tree / "Shoot", tree / "Shoot", options);
  EXPECT_TRUE(first.clashes(media + "/a.png", media, tree / "Shoot"));
  EXPECT_TRUE(second.clashes(media + "/a.png", media, tree / "Shoot"));
  tree.file("Shoot/Edit/b.png");  // the index is never updated
  EXPECT_FALSE(second.clashes(media + "/b.png", media, tree / "Shoot"));
  EXPECT_EQ(listings.folders.size(), 1U);
  EXPECT_TRUE(options.tree->isBuilt());

  const CollectPlanner fresh(tree / "Shoot", tree / "Shoot", Collect::Options{});
  EXPECT_TRUE(fresh.clashes(media + "/b.png", media, tree / "Shoot"));
  EXPECT_EQ(listings.folders, (std::vector<std::string>{tree / "Shoot", tree / "Shoot"}));
}

TEST_F(DestinationIndex, TreeIsBuiltOnceWhenPlansAskTogether) {
  tree.file("Shoot/Edit/a.png");
  Listings listings;
  const Collect::Options options;
  std::atomic<int> answered = 0;
  std::vector<std::thread> plans;
  for (int i = 0; i < 4; ++i) {
    plans.emplace_back([&] {
      if (options.tree->paths("a.png", tree / "Shoot").size() == 1) ++answered;
    });
  }
  for (auto& plan : plans) plan.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(listings.folders.size(), 1U);
}

TEST_F(DestinationIndex, TreeAnswersItemsOfAnyKindBelowTheFolderAsked) {
  tree.file("Shoot/A/Logo.png");
  tree.folder("Shoot/B/logo.PNG");
  tree.file("Shoot/.cache/logo.png");
  tree.file("Shoot/.logo.png");
  Collect::Tree index;
  auto all = index.paths("LOGO.png", tree / "Shoot");
  std::ranges::sort(all);
  EXPECT_EQ(all, (std::vector<std::string>{tree / "Shoot/A/Logo.png", tree / "Shoot/B/logo.PNG"}));
  EXPECT_EQ(index.paths("logo.png", tree / "Shoot/A"), std::vector<std::string>{tree / "Shoot/A/Logo.png"});
  EXPECT_TRUE(index.paths("other.png", tree / "Shoot").empty());
}

// The planner asks with name keys and reads the keys made with the index: a name asked
// already as its key, in other case or in another composition finds the same items, each
// with the key its path has.
TEST_F(DestinationIndex, TreeItemsCarryTheirKeysWhateverTheNameAskedBy) {
  tree.file("Shoot/A/Cafe\u0301.png");
  tree.file("Shoot/B/CAF\u00C9.PNG");
  tree.file("Shoot/C/cafe.png");
  Collect::Tree index;
  std::vector<std::string> expected{tree / "Shoot/A/Cafe\u0301.png", tree / "Shoot/B/CAF\u00C9.PNG"};
  for (const std::string asked : {"caf\u00e9.png", "CAFE\u0301.png", "Caf\u00C9.Png"}) {
    SCOPED_TRACE(asked);
    std::vector<std::string> paths;
    for (const Collect::Tree::Item& item : index.items(asked, tree / "Shoot")) {
      EXPECT_EQ(item.key, nameKey(item.path));
      paths.push_back(item.path);
    }
    std::ranges::sort(paths);
    EXPECT_EQ(paths, expected);
  }
  EXPECT_EQ(index.items("cafe.png", tree / "Shoot").size(), 1U);
  EXPECT_TRUE(index.items("other.png", tree / "Shoot").empty());
}

}  // namespace
}  // namespace vantrel
