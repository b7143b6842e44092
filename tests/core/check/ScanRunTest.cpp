#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stop_token>

#include "core/check/History.h"
#include "core/check/Names.h"
#include "core/check/Result.h"
#include "core/files/CanonicalPath.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Dataless.h"
#include "core/platform/Folders.h"
#include "core/platform/Lookup.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;
using Paths = std::vector<std::string>;

using testing::media;
using testing::mediaFolder;

std::string textReplaced(std::string text, const std::string& token, const std::string& by) {
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size())) {
    text.replace(at, token.size(), by);
  }
  return text;
}

// Reads the check run of a folder with stand-in projects, everywhere but in its home.
class CheckRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = disk.folder("Job");
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
  }
  void TearDown() override {
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
    Dataless::clearMarks();
  }

  testing::StandInFormats formats;
  FolderBuilder disk;
  std::string root;
};

TEST_F(CheckRun, EveryCaseOfTheWalk) {
  disk.file("Outside/d.mov");
  disk.project("Outside/Other.prproj", {});
  disk.file("Job/Footage/a.mov");
  disk.file("Job/Footage/b.mov");
  disk.file("Job/Footage/.hidden.mov");
  disk.file("Job/Footage/Sub/e.mov");
  Dataless::mark(disk.file("Job/Footage/online.mov"));
  disk.folder("Job/Empty");
  disk.file("Job/Empty/.DS_Store");
  disk.file("Job/Shot.aep/f.mov");  // a folder named like a project
  disk.project("Job/Adobe Premiere Pro Auto-Save/Edit-1.prproj", {media(root + "/Footage/a.mov")});
  disk.project("Job/Clip (Footage)/Old.aep", {media(root + "/Footage/a.mov")});
  disk.file("Job/Clip (Footage)/Still.psd", "8BPS");
  Dataless::mark(disk.project("Job/Cloud.prproj", {}));
  disk.file("Job/Damaged.aep", "not a project");
  disk.project("Job/.Hidden.prproj", {});
  disk.project("Job/.cache/Inner.prproj", {});
  disk.symlink("Job/Elsewhere.prproj", disk / "Outside/Other.prproj");
  disk.symlink("Job/Linked Folder", disk / "Outside");
  disk.symlink("Job/Inner Link", "Footage");
  disk.project("Job/Comp/Main.aep",
               {
                   media("/Users/old/Job/Footage/a.mov", 2, 2),  // found where it was relative to the project
                   media(root + "/Footage/a.mov"),               // found as stored, gone with the folder alone
                   media(root + "/Footage/online.mov"),
                   media("/Users/old/Elsewhere/e.mov"),  // a same-named file is inside
                   Link(root + "/Empty", Link::Use::media, Link::Entry::folder),
               });
  disk.project("Job/Edit.prproj", {
                                      media("/Users/old/Job/Footage/a.mov", 1, 2),
                                      media(root + "/Footage/b.mov"),
                                      Link(root + "/Renders/out.mov", Link::Use::output, Link::Entry::file),
                                      media(root + "/Footage/b.mov"),  // the same path again
                                      media("/Volumes/Gone/c.mov"),
                                      media(disk / "Outside/d.mov"),
                                  });

  std::vector<std::string> seen;
  const Scan scan(root);
  const auto result = scan.run([&](const std::string& name, std::int64_t index, std::int64_t count) {
    seen.push_back(name + " " + std::to_string(index) + "/" + std::to_string(count));
  });
  EXPECT_EQ(seen, (Paths{"Still.psd 0/5", "Cloud.prproj 1/5", "Main.aep 2/5", "Damaged.aep 3/5", "Edit.prproj 4/5"}));

  const std::string expected = textReplaced(
      testing::readText(std::string(VANTREL_TESTS_DIR) + "/core/check/data/run.json"), "$TMP", disk.path());
  EXPECT_EQ(json::Json(result), json::parse(expected)) << json::Json(result).dump(2);
  EXPECT_EQ(Scan::Result::fromJson(json::parse(expected)), result);

  // Every walked item went into the name index, hidden ones excepted.
  EXPECT_EQ(scan.names->find("f.mov", root), Paths{root + "/Shot.aep/f.mov"});
  EXPECT_EQ(scan.names->find(".hidden.mov", root), Paths{});
}

// What a run answers for the links of one project when nothing is remembered from the
// other projects: each path resolved on its own, and for a file found inside, whether
// the folder alone on someone else's Mac would find the same file there.
std::vector<Scan::Found> answeredAlone(const Scan& scan, const std::string& project) {
  auto records = scan.resolveAll(ProjectFile::links(project), project);
  const std::string away = "/Users/someone-else/Desktop/" + PathParts::of(scan.root).name;
  const Scan there(scan.root, Moves({{scan.root, away}}, Moves::Arrival::alone));
  for (auto& found : records) {
    if (found.standing != Standing::inside) continue;
    const auto again = there.resolve(found.link, there.moves.carried(found.project));
    const auto backNow = again.actual ? there.moves.before(*again.actual) : std::nullopt;
    const auto actualNow = scan.moves.before(*found.actual);
    const bool same = again.standing == Standing::inside && backNow && actualNow &&
                      canonicalPath(*backNow) == canonicalPath(*actualNow) &&
                      Lookup::exists(canonicalPath(*backNow)) == Lookup::exists(canonicalPath(*actualNow));
    if (!same) found.stays = false;
  }
  return records;
}

// A run remembers what it learnt from one project for the next; that must never change
// an answer. The projects lie in different folders and are of different kinds, and ask
// for the same paths with the same and with other relative locations.
TEST_F(CheckRun, EachProjectIsAnsweredAsIfAlone) {
  disk.file("Job/Footage/a.mov");
  disk.file("Job/Footage/b.mov");
  disk.file("Job/Footage/Sub/c.mov");
  disk.file("Job/Other/c.mov");
  disk.file("Job/Footage/Dir/inside.mov");
  disk.file("Job/Footage/Empty/.DS_Store");
  disk.file("Job/Footage/Tex/plate.1002.exr");
  disk.file("Job/Footage/Tex/plate.1001.exr");
  disk.file("Outside/d.mov");
  disk.file("Outside/b.mov");
  disk.symlink("Job/Linked", disk / "Outside");
  disk.symlink("Job/Footage/alias.mov", "a.mov");
  const std::vector<Link> shared = {
      media(root + "/Footage/a.mov"),
      media("/Users/old/Job/Footage/b.mov", 2, 2),
      media("/Users/old/Job/Footage/b.mov", 1, 1),  // the same path again: the first stands
      media("/Users/old/c.mov"),
      media("/Users/old/Footage/Sub/c.mov", 3, 3),
      mediaFolder(root + "/Footage/Dir"),
      mediaFolder(root + "/Footage/Empty"),
      media(root + "/Linked/d.mov"),
      media(root + "/Footage/alias.mov"),
      media(root + "/Footage/Tex/plate.<UDIM>.exr"),
      media("/Volumes/Gone/x.mov"),
      media("/Users/someone-else/Desktop/Job/Footage/a.mov", 3, 2),
      media(disk / "Outside/b.mov"),
      Link(root + "/Renders/out.mov", Link::Use::output, Link::Entry::file),
  };
  std::vector<Link> reversed(shared.rbegin(), shared.rend());
  std::vector<Link> higher = shared;
  std::vector<Link> shorter = shared;
  for (std::size_t i = 0; i < shared.size(); ++i) {
    if (higher[i].up) higher[i].up = *higher[i].up + 1;
    if (shorter[i].tail && *shorter[i].tail > 1) shorter[i].tail = *shorter[i].tail - 1;
  }
  disk.project("Job/Edit/one.prproj", shared);
  disk.project("Job/Edit/two.prproj", reversed);
  disk.project("Job/Edit/three.prproj", shorter);
  disk.project("Job/Comp/four.aep", shared);
  disk.project("Job/Deep/More/five.prproj", higher);
  disk.project("Job/six.aep", higher);

  for (const Moves& plan : {Moves(), Moves({{root + "/Footage", root + "/Media"}}, Moves::Arrival::withThisMachine),
                            Moves({{root, disk / "Moved/Job"}}, Moves::Arrival::withThisMachine)}) {
    const Scan scan(root, plan);
    const auto result = scan.run();
    ASSERT_EQ(result.projects.size(), 6u);
    std::vector<Scan::Found> expected;
    for (const auto& project : result.projects) {
      for (auto& found : answeredAlone(Scan(root, plan), project)) expected.push_back(std::move(found));
    }
    EXPECT_EQ(json::Json(result.links), json::Json(expected));
  }
}

// A file that this user deleted from their own home, linked as the Mac wrote it: it is
// missing, not on somebody else's Mac, and the history counts it.
TEST_F(CheckRun, AFileDeletedFromTheUsersOwnHomeIsMissing) {
  const std::string stored = "/Users/ann/Footage/Day 1/a.mov";
  disk.file("home/ann/Footage/Day 1/a.mov");
  disk.project("Job/cut.aep", {media(stored)});
  History history;
  const auto check = [&](Date at) {
    const auto result = Scan(root).run();
    Report report(result);
    report.checked = at;
    history.add(report);
    return result.links.at(0);
  };
  EXPECT_EQ(check(1).standing, Standing::possible);  // found in this home
  disk.remove("home/ann/Footage/Day 1/a.mov");
  EXPECT_EQ(check(2).standing, Standing::missing);
  EXPECT_EQ(history.checks[0], (History::Check{.at = 2, .files = 1, .missing = 1, .new_ = {stored}, .gone = {}}));
  EXPECT_EQ(history.missing, (History::Missing{{stored, {root + "/cut.aep"}}}));
}

TEST_F(CheckRun, AFolderWithoutProjects) {
  disk.file("Job/Footage/a.mov");
  const auto result = Scan(root).run();
  EXPECT_EQ(result, Scan::Result{.root = root});
}

TEST_F(CheckRun, AFolderThatGoesAwayDuringTheCheck) {
  disk.project("Job/A.aep", {});
  disk.project("Job/B.aep", {});
  const auto result =
      Scan(root).run([&](const std::string&, std::int64_t, std::int64_t) { std::filesystem::remove_all(root); });
  EXPECT_EQ(result.unread.at(root), "This folder went away during the check.");
  EXPECT_EQ(result.projects, Paths{});
  EXPECT_EQ(result.unread.size(), 3u);  // and each project that could not be read, with its reason
}

// Projects read on several threads give the check of one thread: the same records in the
// same order, the same progress calls, damaged projects in the same places.
TEST_F(CheckRun, ReadersOnThreadsAnswerAsOneDoes) {
  disk.file("Job/Footage/a.mov");
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Job/P" + std::to_string(i % 7) + "/E" + std::to_string(i);
    if (i % 9 == 4) {
      disk.file(name + ".aep", "not a project");
      continue;
    }
    std::vector<Link> links = {media(root + "/Footage/a.mov"), media("/Users/old/x" + std::to_string(i) + ".mov")};
    if (i % 2 == 1) std::swap(links[0], links[1]);
    disk.project(name + ".aep", links);
  }
  std::string calls;
  const auto run = [&](unsigned readers) {
    calls.clear();
    Scan scan(root);
    scan.readers = readers;
    return scan.run([&](const std::string& name, std::int64_t index, std::int64_t count) {
      calls += name + " " + std::to_string(index) + "/" + std::to_string(count) + "\n";
    });
  };
  const Scan::Result alone = run(1);
  const std::string aloneCalls = calls;
  ASSERT_EQ(alone.projects.size() + alone.unread.size(), 40u);
  ASSERT_FALSE(alone.unread.empty());
  for (const unsigned readers : {2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(readers);
    EXPECT_EQ(json::Json(run(readers)), json::Json(alone));
    EXPECT_EQ(calls, aloneCalls);
  }
}

// Projects read and resolved on many threads give the stored result of one thread, byte
// for byte: footage shared by projects of every kind, image sequences and UDIM tiles,
// files found through Premiere's relative location, missing files with a same-named
// copy, links to links, online-only and damaged projects, under an ordinary check and
// under plans that move the footage or the whole folder.
TEST_F(CheckRun, ThreadsStoreTheResultOfOne) {
  disk.file("Job/Footage/a.mov");
  disk.file("Job/Footage/b.mov");
  disk.file("Job/Footage/Sub/c.mov");
  disk.file("Job/Other/c.mov");
  disk.file("Job/Footage/Shot 1/frame.0001.exr");
  disk.file("Job/Footage/Shot 1/frame.0002.exr");
  disk.file("Job/Footage/Empty/.DS_Store");
  disk.file("Job/Footage/Tex/plate.1002.exr");
  disk.file("Job/Footage/Tex/plate.1001.exr");
  disk.file("Job/Stray/gone.mov");
  Dataless::mark(disk.file("Job/Footage/cloud.mov"));
  disk.file("Outside/d.mov");
  disk.symlink("Job/Linked", disk / "Outside");
  disk.symlink("Job/Footage/alias.mov", "a.mov");
  disk.symlink("Job/Footage/broken.mov", "nowhere.mov");
  const std::vector<Link> shared = {
      media(root + "/Footage/a.mov"),
      media("/Users/old/Job/Footage/b.mov", 2, 2),
      media("/Users/old/c.mov"),
      media("/Users/old/Footage/Sub/c.mov", 3, 3),
      mediaFolder(root + "/Footage/Shot 1"),
      mediaFolder(root + "/Footage/Empty"),
      media(root + "/Footage/Tex/plate.<UDIM>.exr"),
      media(root + "/Linked/d.mov"),
      media(root + "/Footage/alias.mov"),
      media(root + "/Footage/broken.mov"),
      media(root + "/Footage/gone.mov"),
      media(root + "/Footage/cloud.mov"),
      media("/Volumes/Gone/x.mov"),
      media("C:\\Footage\\a.mov"),
      Link(root + "/Renders/out.mov", Link::Use::output, Link::Entry::file),
  };
  for (int i = 0; i < 36; ++i) {
    const std::string name = "Job/P" + std::to_string(i % 5) + "/E" + std::to_string(i) + (i % 3 ? ".aep" : ".prproj");
    if (i % 11 == 7) {
      disk.file(name, "not a project");
      continue;
    }
    std::vector<Link> links = shared;
    std::rotate(links.begin(), links.begin() + i % links.size(), links.end());
    links.push_back(media(root + "/Footage/own " + std::to_string(i) + ".mov"));
    if (i % 4 == 0) disk.file("Job/Footage/own " + std::to_string(i) + ".mov");
    disk.project(name, links);
  }
  const std::string online = disk.project("Job/P1/Online.aep", shared);
  Dataless::mark(online);

  for (const Moves& plan : {Moves(), Moves({{root + "/Footage", root + "/Media"}}, Moves::Arrival::withThisMachine),
                            Moves({{root, disk / "Moved/Job"}}, Moves::Arrival::withThisMachine)}) {
    const auto stored = [&](unsigned readers) {
      Scan scan(root, plan);
      scan.readers = readers;
      return json::Json(scan.run()).dump();
    };
    const std::string alone = stored(1);
    ASSERT_NE(alone.find("\"possible\""), std::string::npos);
    for (const unsigned readers : {2u, 4u, 8u}) {
      SCOPED_TRACE(readers);
      EXPECT_EQ(stored(readers), alone);
    }
  }
}

TEST_F(CheckRun, CancellingReturnsWhatWasDone) {
  for (const char* name : {"A.aep", "B.aep", "C.aep", "D.aep"}) {
    disk.project(std::string("Job/") + name, {media(root + "/a.mov")});
  }
  disk.file("Job/a.mov");
  for (const unsigned readers : {1u, 4u, 8u}) {
    SCOPED_TRACE(readers);
    std::stop_source stop;
    int calls = 0;
    Scan scan(root);
    scan.readers = readers;
    const auto result = scan.run(
        [&](const std::string&, std::int64_t index, std::int64_t) {
          ++calls;
          if (index == 1) stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(result.learnt.names, nullptr);  // its walk may have stopped part way
    // The project being read when the check was cancelled is finished; none after it.
    EXPECT_EQ(result.projects, (Paths{root + "/A.aep", root + "/B.aep"}));
    ASSERT_EQ(result.links.size(), 2u);
    for (const auto& found : result.links) {
      EXPECT_EQ(found.standing, Standing::inside);
      EXPECT_FALSE(found.stays);  // the another-Mac pass was skipped, not failed
    }
  }

  // Cancelled before it starts: nothing walked.
  std::stop_source before;
  before.request_stop();
  EXPECT_EQ(Scan(root).run(before.get_token()), Scan::Result{.root = root});
}

// A finished check hands on the names it met in its folder: an index made from them
// answers as the check's walk found the folder, without walking it again.
TEST_F(CheckRun, AFinishedCheckHandsOnTheNamesItMet) {
  disk.project("Job/A.aep", {media(root + "/Footage/a.mov")});
  const std::string a = disk.file("Job/Footage/a.mov");
  const auto result = Scan(root).run();
  ASSERT_NE(result.learnt.names, nullptr);
  disk.file("Job/Later/a.mov");
  Names names(*result.learnt.names);
  EXPECT_EQ(names.find("A.MOV", root), Paths{a});
  EXPECT_EQ(Names().find("a.mov", root).size(), 2u);  // a fresh walk sees the later file
  // What the index is given is no part of the answer's value.
  EXPECT_EQ(result, Scan::Result::fromJson(json::Json(result)));
}

TEST_F(CheckRun, WhatCannotBeWalkedIsReported) {
  disk.project("Job/Private/A.aep", {});
  disk.mode("Job/Private", 0);
  disk.project("Job/Shut.aep", {});
  disk.mode("Job/Shut.aep", 0);
  disk.openToAll();
  const auto answer = testing::answerAsNobody([&] {
    const auto result = Scan(root).run();
    std::string out;
    for (const auto& [path, message] : result.unread) out += path + ": " + message + "\n";
    return out;
  });
  EXPECT_EQ(answer, root + "/Private: Couldn't read the folder " + root + "/Private: Permission denied.\n" + root +
                        "/Shut.aep: Couldn't open " + root + "/Shut.aep: Permission denied.\n");
}

TEST_F(CheckRun, ShortcutsInsideAreSilent) {
  disk.project("Job/Real/Edit.prproj", {});
  disk.symlink("Job/Edit.prproj", "Real/Edit.prproj");
  disk.symlink("Job/Again", root + "/Real");
  disk.symlink("Job/Broken.aep", disk / "Nowhere/Broken.aep");
  disk.symlink("Job/Broken inside.aep", "Nowhere.aep");
  const auto result = Scan(root).run();
  EXPECT_EQ(result.projects, Paths{root + "/Real/Edit.prproj"});  // read once, where it really is
  EXPECT_EQ(result.unread, (Messages{{root + "/Broken.aep", "This is a shortcut to a project somewhere else."}}));
}

TEST_F(CheckRun, WhereAutoSavesAndNestedProjectsAre) {
  disk.project("Job/Edit Auto-Save.prproj", {});
  disk.project("Job/Old/Auto-Save/Edit.aep", {});
  disk.project("Job/auto-save/Edit.prproj", {});  // another case: read
  disk.project("Job/Clip (Footage)/Comp.aep", {});
  disk.project("Job/Clip (Footage)/Sub/Edit.PRPROJ", {});
  disk.project("Job/Clip (Footage)/Cover.psd", {});  // read (and refused here: no such format)
  disk.project("Job/Clip (Footage).aep", {});        // not inside such a folder
  const auto result = Scan(root).run();
  EXPECT_EQ(result.autoSaves, 2);
  EXPECT_EQ(result.nested, 2);
  EXPECT_EQ(result.projects, (Paths{root + "/Clip (Footage).aep", root + "/auto-save/Edit.prproj"}));
  EXPECT_EQ(result.unread.at(root + "/Clip (Footage)/Cover.psd"), "Vantrel can't read .psd files yet.");
}

}  // namespace
}  // namespace vantrel
