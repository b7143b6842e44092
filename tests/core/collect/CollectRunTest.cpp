/*
 * Carries out collect plans on real files in a temporary folder and checks what is on disk
 * afterwards. Most plans are put together by hand, so that a run is tested apart from the planner,
 * and they point to an Env whose hooks let a test fail, stop or change things in the middle of a
 * copy. A run returns notes about links that won't work in the copies, or throws and takes back
 * what it made. Tests therefore compare both the message and the folder tree, and those that run
 * twice clear the first run's copies in between.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stop_token>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/collect/Collect.h"
#include "core/collect/CollectRun.h"
#include "core/files/CopyMarks.h"
#include "core/files/ReadError.h"
#include "core/files/VerifiedCopy.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Cancel.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "core/platform/PathParts.h"
#include "core/platform/Temporaries.h"
#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/Child.h"
#include "tests/support/CollectPlans.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/PremiereBuilder.h"
#include "tests/support/SceneBuilder.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readAll;
using testing::readFailure;
using Notes = std::vector<std::string>;

// A Premiere project in `folder` that links `paths`, with the relative location Premiere
// keeps for each file that exists.
std::string premiere(const std::string& folder, const std::vector<std::string>& paths) {
  testing::PremiereBuilder edit;
  // A clip in Media seen from Shoot gets ../Media/a.mov as its relative location. A file that
  // doesn't exist gets an empty one, as there is nothing on disk to work it out from.
  for (const auto& path : paths) edit.clip(path, fs::exists(path) ? fs::relative(path, folder).string() : "");
  const Bytes bytes = edit.gzip();
  return {bytes.begin(), bytes.end()};
}

// Starts no program: it returns the bytes of a project with one footage item for each pair. The
// bool says whether the path is a linked folder rather than a file.
std::string runAfterEffects(const std::vector<std::pair<std::string, bool>>& paths) {
  testing::aep::File file;
  for (const auto& [path, folder] : paths) {
    file.top.push_back(testing::aep::footage(testing::aep::recordJson({.fullpath = path, .folder = folder})));
  }
  const Bytes bytes = testing::aep::write(file);
  return {bytes.begin(), bytes.end()};
}

// Each path is followed by filler, so the paths don't stand directly against one another in the
// scene's bytes.
std::string cinema4d(const std::vector<std::string>& paths) {
  testing::c4d::Scene scene;
  for (const auto& path : paths) {
    scene.shortString(path);
    scene.filler();
  }
  const Bytes bytes = scene.bytes();
  return {bytes.begin(), bytes.end()};
}

// Reads the links back from the written project, in the order they are found there, so a test sees
// what the finished copy holds and not what the plan meant to put in it.
std::vector<std::string> collectedLinkPaths(const std::string& project) {
  std::vector<std::string> out;
  for (const auto& link : ProjectFile::links(project)) out.push_back(link.path);
  return out;
}

// A null buffer of size 0 asks only for the length of the value. An empty mark therefore counts as
// present, and a missing mark or a file system without such attributes gives -1, which counts as
// none.
bool hasMark(const std::string& path) { return ::getxattr(path.c_str(), "user.vantrel.made", nullptr, 0) >= 0; }

// Everything below `folder`, as paths relative to it, in order.
std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> out;
  // A folder that isn't there gives an empty list and no exception, so a test can compare a rolled
  // back folder with Notes{}.
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    out.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The checked folder Shoot with a Premiere project (a clip and a numbered sequence), an
// After Effects project (a linked folder) and a Cinema 4D scene in its own folder (a
// texture), all linking media that lie outside the folder, on the drive "Media".
class CollectRun : public ::testing::Test {
 protected:
  // The home folder and the mount table are set for the whole process, so the test sees one root
  // file system whatever the machine has mounted. TearDown must undo both, or later tests would go
  // on using them.
  void SetUp() override {
    Folders::setHome(disk.folder("home/ann"));
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
    root = disk.folder("Shoot");
    clip = disk.file("Media/a.mov", "the clip");
    for (int frame = 1; frame <= 3; ++frame) {
      frames.push_back(
          disk.file("Media/seq/shot_000" + std::to_string(frame) + ".exr", "frame " + std::to_string(frame)));
    }
    plates = disk.folder("Media/Plates");
    disk.file("Media/Plates/p1.png", "plate one");
    disk.file("Media/Plates/p2.png", "plate two");
    wood = disk.file("Media/wood.jpg", "wood");
    missing = "/Volumes/Gone/missing.mov";
    gone = "/Volumes/Gone/gone.jpg";
    // Only the first frame is linked; the other two belong to the run because the plan names the
    // sequence. The missing clip is linked as well, and the plan is not told that it will break.
    edit = disk.file("Shoot/Edit.prproj", premiere(root, {clip, frames[0], missing}));
    comp = disk.file("Shoot/Comp.aep", runAfterEffects({{plates, true}}));
    scene = disk.file("Shoot/Scene.c4d", cinema4d({wood, gone}));
  }

  void TearDown() override {
    Mounts::setTable(std::nullopt);
    Folders::setHome(std::nullopt);
  }

  // The plan as the planner makes it, next to the projects (home: Shoot) or into Out.
  Collect plan(bool intoFolder) {
    Collect::Options options;
    // The options keep a pointer to env, not a copy. A hook set after planning is still seen by
    // the run, and env must outlive the plans.
    options.env = &env;
    if (intoFolder) options.folder = disk.folder("Out");
    const std::string home = intoFolder ? disk / "Out/Shoot_collected" : root;
    Collect plan(root, home, options, {edit, comp, scene});
    const std::string footage = home + "/(Footage)";
    planProject(plan, edit, home + "/Edit_collected.prproj",
                {{clip, footage + "/a.mov"}, {frames[0], footage + "/seq/shot_0001.exr"}});
    testing::planSequence(plan, edit, frames[0], footage + "/seq");
    planProject(plan, comp, home + "/Comp_collected.aep", {{plates, footage + "/Plates"}});
    testing::planFolder(plan, plates, footage + "/Plates");
    auto& copy = planProject(plan, scene, home + "/Scene_collected/Scene_collected.c4d",
                             {{wood, home + "/Scene_collected/tex/wood.jpg"}});
    // The scene's broken texture is put down as known, so the run keeps quiet about it. The
    // Premiere project's missing clip is left out on purpose, so that the run has to find it. The
    // line in lacks must come out among the notes as it stands.
    copy.lost.insert(gone);
    plan.lacks.insert("voice.wav, used by Edit_collected.prproj");
    return plan;
  }

  static Collect::Project& planProject(Collect& plan, const std::string& from, const std::string& to,
                                       const std::map<std::string, std::string>& media) {
    return testing::planProject(plan, from, to, media);
  }

  testing::FolderBuilder disk;
  Env env;  // the plans' environment, changed between runs
  std::string root, clip, plates, wood, missing, gone, edit, comp, scene;
  std::vector<std::string> frames;
};

TEST_F(CollectRun, CollectsNextToTheProjectsAndIntoAFolder) {
  // Some file systems refuse user attributes. The marks are then skipped below and the rest of the
  // test still counts.
  const bool marks = testing::userXattrsWork(root);
  for (const bool intoFolder : {false, true}) {
    SCOPED_TRACE(intoFolder ? "into a folder" : "next to the projects");
    const Collect collect = plan(intoFolder);
    std::vector<std::pair<std::int64_t, std::string>> reports;
    const Notes notes =
        collect.run([&](std::int64_t bytes, const std::string& name) { reports.emplace_back(bytes, name); });

    // The Premiere copy's link to missing.mov breaks and the plan did not know; the
    // scene's link to gone.jpg breaks as the plan knew.
    EXPECT_EQ(notes, (Notes{"missing.mov, used by Edit_collected.prproj", "voice.wav, used by Edit_collected.prproj"}));
    for (const auto& copy : collect.copies) EXPECT_EQ(readAll(copy.to), readAll(copy.from)) << copy.to;
    // The tuple holds references into the plan, so these three names stand for its own paths, in
    // the order plan() adds the projects: Premiere, After Effects, Cinema 4D.
    const auto& [editCopy, compCopy, sceneCopy] =
        std::tie(collect.projects[0].to, collect.projects[1].to, collect.projects[2].to);
    const std::string footage = collect.home() + "/(Footage)";
    EXPECT_EQ(collectedLinkPaths(editCopy), (Notes{footage + "/a.mov", footage + "/seq/shot_0001.exr", missing}));
    EXPECT_EQ(collectedLinkPaths(compCopy), Notes{footage + "/Plates"});
    EXPECT_EQ(readAll(sceneCopy), readAll(scene));  // byte for byte, whatever its map says
    EXPECT_EQ(tree(footage), (Notes{"Plates", "Plates/p1.png", "Plates/p2.png", "a.mov", "seq", "seq/shot_0001.exr",
                                    "seq/shot_0002.exr", "seq/shot_0003.exr"}));
    for (const auto& project : collect.projects) {
      if (!marks) continue;
      // Only copies made next to the projects carry the mark. A fresh one must also not count as
      // saved since it was made, which would take it for the user's own work.
      EXPECT_EQ(hasMark(project.to), !intoFolder) << project.to;
      if (!intoFolder) {
        EXPECT_FALSE(savedSinceMade(project.to));
      }
    }

    // Progress counts the planned sizes, in order, starting from nothing.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<std::int64_t, std::string>{0, "a.mov"}));
    EXPECT_EQ(reports.back().second, "Scene_collected.c4d");
    // A name is reported before its own bytes are counted, so the last report stands at the total
    // less the size of the last project, not at the total.
    EXPECT_EQ(reports.back().first, collect.bytes() - collect.projects.back().bytes);
    for (std::size_t at = 1; at < reports.size(); ++at) EXPECT_LE(reports[at - 1].first, reports[at].first);

    // Clears the first pass, so that the second finds Shoot as SetUp left it.
    for (const auto& project : collect.projects) fs::remove(project.to);
    fs::remove_all(collect.home() + "/(Footage)");
    fs::remove_all(collect.home() + "/Scene_collected");
  }
}

TEST_F(CollectRun, AKilledRunsTemporaryIsSweptByTheNextRunInItsFolder) {
  struct SweepCase {
    const char* name;
    // With 60 the next run believes it starts a minute from now, so the leftover is older than the
    // run and is swept. With -60 the leftover looks newer than the run, may belong to another one
    // still at work, and stays.
    int operationStarts;  // seconds from now, as the next run's clock says
    bool swept;
  };
  const SweepCase cases[] = {{"left before the run began", 60, true},
                             {"younger than the run: another run's", -60, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Collect planned = plan(true);
    // The run is killed in a child process, so no rollback gets a chance and the temporary stays
    // on disk. The hooks are set in there too; set in the parent, they would kill the next run as
    // well. A child that ends by a signal gives -1.
    EXPECT_EQ(testing::runInChild([&] {
                // With cloning refused the file has to be written in chunks, which is the step at
                // which the kill comes.
                env.clone = [](const std::string&, const std::string&) { return false; };
                env.copyStep = [](CopyStep step, int, const std::string&) {
                  if (step == CopyStep::chunkWritten) ::raise(SIGKILL);
                };
                planned.run();
                return 0;
              }),
              -1);
    std::vector<std::string> leftovers;
    for (const auto& path : tree(disk / "Out")) {
      if (Temporaries::isOurs(fs::path(path).filename().string())) leftovers.push_back(disk / ("Out/" + path));
    }
    ASSERT_EQ(leftovers.size(), 1u);
    const std::string folder = PathParts::of(leftovers[0]).folder;
    // A hidden file in the same folder that no run made. The sweep must leave it alone in both
    // cases, however much its name resembles a temporary's.
    const std::string lookalike = folder + "/.0E4F1C52-3A9B-4C7D-8E2F-1A2B3C4D5E6F";
    std::ofstream(lookalike) << "mine";

    env.clock = [&each] {
      timespec time{};
      ::clock_gettime(CLOCK_REALTIME, &time);
      time.tv_sec += each.operationStarts;
      return time;
    };
    plan(true).run();
    // An empty function takes the shifted clock away again, so the next case starts without it.
    env.clock = {};
    EXPECT_EQ(fs::exists(leftovers[0]), !each.swept);
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_TRUE(fs::exists(disk / "Out/Shoot_collected/Edit_collected.prproj"));
    fs::remove_all(disk / "Out");
  }
}

TEST_F(CollectRun, AStopIsThrownAsItStandsAndNothingIsMade) {
  Collect collect = plan(true);
  // Two stops are set to show that the first is the one thrown. The message has no "Nothing was
  // kept." at its end, as the run ends before it makes even the home folder.
  collect.stops = {"Two files would get the same name: a.mov", "second"};
  EXPECT_EQ(readFailure([&] { collect.run(); }), "Two files would get the same name: a.mov");
  EXPECT_FALSE(fs::exists(collect.home()));
}

// Five clips into two folders that the run makes, and a project.
class CollectRunFailures : public CollectRun {
 protected:
  void SetUp() override {
    // Must come first: it sets root, which the project below is built against, and puts the other
    // three projects into Shoot.
    CollectRun::SetUp();
    for (int at = 1; at <= 5; ++at)
      clips.push_back(disk.file("Media/c" + std::to_string(at) + ".mov", "clip " + std::to_string(at)));
    five = disk.file("Shoot/Five.prproj", premiere(root, clips));
  }

  Collect fivePlan() const {
    Collect::Options options;
    options.env = &env;
    Collect collect(root, root, options, {five});
    std::map<std::string, std::string> media;
    for (std::size_t at = 0; at < clips.size(); ++at) {
      // The first two clips go to Day1 and the other three to Day2: c2.mov is at 1, c3.mov at 2.
      // The map sorts by source path, which keeps the clips in order from c1 to c5; the tests that
      // count copies rely on that.
      media[clips[at]] = root + "/(Footage)/" + (at < 2 ? "Day1/" : "Day2/") + PathParts::of(clips[at]).name;
    }
    testing::planProject(collect, five, root + "/Five_collected.prproj", media);
    return collect;
  }

  // The checked folder holds what it held before the run.
  void expectUntouched() const {
    // The listing also shows that (Footage) is gone, so a rollback that removed the files and left
    // their empty folders would fail here.
    EXPECT_EQ(namesIn(root), (Notes{"Comp.aep", "Edit.prproj", "Five.prproj", "Scene.c4d"}));
  }

  std::vector<std::string> clips;
  std::string five;
};

TEST_F(CollectRunFailures, AFailedCopyTakesBackEverythingMade) {
  int synced = 0;
  env.copyStep = [&](CopyStep step, int, const std::string& path) {
    // Counts finished copies and lets all but the third pass, which is c3.mov. Opening for reading
    // and writing keeps the content, so "clip 3" becomes "Xlip 3": the size still fits and only
    // the bytes give the damage away.
    if (step != CopyStep::synced || ++synced != 3) return;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.put('X');  // the third copy reads back wrong
  };
  EXPECT_EQ(readFailure([&] { fivePlan().run(); }), "c3.mov didn't copy correctly. Nothing was kept.");
  expectUntouched();

  // The hook has to go first, or it would still be called during the second run. That run then
  // fails on the full drive alone.
  env.copyStep = nullptr;
  env.diskFull = true;
  EXPECT_EQ(readFailure([&] { fivePlan().run(); }), "The drive filled up. Nothing was kept.");
  expectUntouched();
}

TEST_F(CollectRunFailures, ACancellationTakesBackEverythingAndPassesThrough) {
  std::stop_source stop;
  env.copyStep = [&](CopyStep step, int, const std::string& path) {
    // At this step the path is the source's, not the copy's. The stop is asked for while c4.mov is
    // being copied, when there are earlier copies to take back.
    if (step == CopyStep::chunkWritten && path == clips[3]) stop.request_stop();
  };
  EXPECT_THROW(fivePlan().run({}, stop.get_token()), Cancelled);
  expectUntouched();

  // Stopped once every copy is written: the check of the copies sees it.
  env.copyStep = nullptr;
  std::stop_source late;
  // Progress names the project only after the clips, so this asks for the stop at the last item.
  const auto stopAtTheProject = [&](std::int64_t, const std::string& name) {
    if (name == "Five_collected.prproj") late.request_stop();
  };
  EXPECT_THROW(fivePlan().run(stopAtTheProject, late.get_token()), Cancelled);
  expectUntouched();
}

TEST_F(CollectRunFailures, TheRollbackKeepsWhatItDidNotMake) {
  int synced = 0;
  env.copyStep = [&](CopyStep step, int, const std::string& path) {
    if (step != CopyStep::synced || ++synced != 3) return;
    // The user drops a file into a folder the run made, and the file manager leaves its
    // settings in the other.
    disk.file("Shoot/(Footage)/Day1/mine.mov", "the user's");
    disk.file("Shoot/(Footage)/Day2/.DS_Store", "settings");
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.put('X');
  };
  EXPECT_EQ(readFailure([&] { fivePlan().run(); }), "c3.mov didn't copy correctly. Nothing was kept.");
  // Day1 stays because of the user's file, without the clips the run had put there. Day2 goes
  // although the settings file is in it, as that alone doesn't keep a folder.
  EXPECT_EQ(tree(root + "/(Footage)"), (Notes{"Day1", "Day1/mine.mov"}));
}

TEST_F(CollectRunFailures, AnExistingFileIsNeverReplacedNorRemoved) {
  disk.file("Shoot/(Footage)/Day2/c4.mov", "already there");
  const std::string message = readFailure([&] { fivePlan().run(); });
  EXPECT_TRUE(message.ends_with(" Nothing was kept.")) << message;
  // Day2 was there before the run, so it stays with its file. Day1, which only the run would make,
  // must not be left behind.
  EXPECT_EQ(tree(root + "/(Footage)"), (Notes{"Day2", "Day2/c4.mov"}));
  EXPECT_EQ(testing::readText(root + "/(Footage)/Day2/c4.mov"), "already there");
}

TEST_F(CollectRun, WhatChangedSincePlanningFailsTheRun) {
  // Each change is made between planning and running. The new project is tried with a plan into a
  // folder, since next to the projects a new one is no change.
  struct Case {
    const char* name;
    bool intoFolder;
    std::function<void()> change;
    std::string message;
  };
  const Case cases[] = {
      {"a frame added", false, [&] { disk.file("Media/seq/shot_0004.exr", "new"); },
       "shot_0004.exr was added since the files were added up. Try again. Nothing was kept."},
      {"a file added to a linked folder", false, [&] { disk.file("Media/Plates/p3.png", "new"); },
       "p3.png was added since the files were added up. Try again. Nothing was kept."},
      {"a project added", true, [&] { disk.file("Shoot/Sub/Extra.prproj", premiere(root + "/Sub", {clip})); },
       "Extra.prproj was added since the files were added up. Try again. Nothing was kept."},
      {"a project saved", false, [&] { disk.file("Shoot/Edit.prproj", premiere(root, {clip})); },
       "Edit.prproj was saved since its files were added up. Try again. Nothing was kept."},
  };
  // Kept to put the project back after each case, as the last case overwrites it.
  const std::string saved = testing::readText(edit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Collect collect = plan(c.intoFolder);
    c.change();
    EXPECT_EQ(readFailure([&] { collect.run(); }), c.message);
    EXPECT_EQ(tree(collect.home() + "/(Footage)"), Notes{});
    // Removing a file that isn't there is no error, so every case can undo all the changes without
    // knowing which one was made.
    fs::remove(disk / "Media/seq/shot_0004.exr");
    fs::remove(disk / "Media/Plates/p3.png");
    fs::remove_all(disk / "Shoot/Sub");
    disk.file("Shoot/Edit.prproj", saved);
  }
}

// Without copies of the ticked projects the run still reads each of them again.
TEST_F(CollectRun, WithoutProjectCopiesAProjectSavedSinceStillFailsTheRun) {
  Collect::Options options;
  options.env = &env;
  options.projectCopies = false;
  // Uses a real scan and the planner instead of a plan made by hand, because the point is that the
  // planner lists the ticked project to be read though it gets no copy.
  const Collect collect(Scan(root).run(), {edit}, options);
  // The text after the check is built only when the check fails, so front() isn't called on an
  // empty list.
  ASSERT_TRUE(collect.stops.empty()) << collect.stops.front();
  ASSERT_EQ(collect.read.size(), 1u);
  disk.file("Shoot/Edit.prproj", premiere(root, {clip}));
  EXPECT_EQ(readFailure([&] { collect.run(); }),
            "Edit.prproj was saved since its files were added up. Try again. Nothing was kept.");
}

TEST_F(CollectRun, NewCopiesAndNewProjectsNextToTheProjectsAreNoChange) {
  // The name marks this file as a copy, so even a run into a folder doesn't take it for a project
  // added since planning. Extra.prproj below has a plain name and is accepted only because that
  // run goes next to the projects.
  disk.file("Shoot/Edit_collected 2.prproj", premiere(root, {clip}));
  EXPECT_NO_THROW(plan(true).run());
  disk.file("Shoot/Extra.prproj", premiere(root, {clip}));
  EXPECT_NO_THROW(plan(false).run());
}

TEST_F(CollectRun, AFrameAddedWhileCopyingIsNoted) {
  env.copyStep = [&](CopyStep step, int, const std::string&) {
    // Makes the frame once, at the first finished copy. The check for added files has passed by
    // then, so the run goes on and gives a note instead of failing.
    if (step == CopyStep::synced && !fs::exists(disk / "Media/seq/shot_0004.exr")) {
      disk.file("Media/seq/shot_0004.exr", "new");
    }
  };
  const Notes notes = plan(false).run();
  EXPECT_NE(std::find(notes.begin(), notes.end(), "shot_0004.exr, saved while the rest was being copied"), notes.end());
  EXPECT_FALSE(fs::exists(root + "/(Footage)/seq/shot_0004.exr"));
}

TEST_F(CollectRun, FilesTakenForTheSameAreComparedInFull) {
  const std::string a = disk.file("Media/x/take.mov", "same bytes");
  const std::string b = disk.file("Media/y/take.mov", "same bytes");
  // As long as the other two, 10 bytes, so neither the name nor the size tells it apart; only
  // reading it through does.
  const std::string c = disk.file("Media/z/take.mov", "other byte");
  Collect collect = plan(false);
  collect.alike = {{a, b}};
  std::vector<std::string> names;
  const auto watch = [&](std::int64_t, const std::string& name) { names.push_back(name); };
  EXPECT_NO_THROW(collect.run(watch));
  EXPECT_EQ(names.front(), "Comparing take.mov");
  // The run refuses to replace existing files, so the first run's copies must go, or the second
  // would fail on them and not on the comparison.
  for (const auto& project : collect.projects) fs::remove(project.to);
  fs::remove_all(root + "/(Footage)");
  fs::remove_all(root + "/Scene_collected");

  collect.alike = {{a, b}, {a, c}};
  EXPECT_EQ(readFailure([&] { collect.run(); }),
            "Two files named take.mov looked the same and aren't. Try again and both are kept. Nothing was kept.");
  EXPECT_EQ(namesIn(root), (Notes{"Comp.aep", "Edit.prproj", "Scene.c4d"}));
}

TEST_F(CollectRun, MovedNotes) {
  const std::string aim = disk.file("Shoot/(Footage)/a.mov", "the clip");
  const std::string twin = disk.file("Shoot/Other/a.mov", "the clip");
  const std::string stranger = disk.file("Shoot/Else/a.mov", "another clip");
  // Stands for Shoot lying in another place. The files stay where they are on disk, so movedNote
  // has to turn a moved path back into the real one before it can compare bytes.
  const Moves moves({{root, "/Users/someone-else/Desktop/Shoot"}}, Moves::Arrival::alone);
  const auto moved = [](const std::string& path) {
    // The search stops at the slash before Shoot, and 6 skips "/Shoot" itself. What is left of
    // Shoot/Other/a.mov is /Other/a.mov, which is put behind the moved folder.
    return "/Users/someone-else/Desktop/Shoot" + path.substr(path.find("/Shoot/") + 6);
  };
  Collect::Project project{.from = edit, .to = root + "/Edit_collected.prproj"};
  // An aim says which file a link should open. A link in lost is one the plan gave up, so its
  // breaking is no news, but its opening some other file still is.
  project.aims[aim] = aim;
  project.lost.insert("/Gone/b.mov");

  // actual is where the link leads after the move, empty when it leads nowhere. An empty note
  // means that nothing is to be said. A link that still reaches the old place counts as broken,
  // since the moved folder would depend on a file outside it.
  struct Case {
    const char* name;
    std::string link;
    Standing standing;
    std::optional<std::string> actual;
    std::optional<std::string> note;
  };
  const std::string other = "a.mov, used by Edit_collected.prproj, which opens another file with that name";
  const Case cases[] = {
      {"reaches its aim", aim, Standing::inside, moved(aim), std::nullopt},
      {"reaches a file with the same bytes", aim, Standing::inside, moved(twin), std::nullopt},
      {"reaches another file of its name", aim, Standing::inside, moved(stranger), other},
      {"breaks", aim, Standing::missing, std::nullopt, "a.mov, used by Edit_collected.prproj"},
      {"reaches outside", aim, Standing::elsewhere, aim, "a.mov, used by Edit_collected.prproj"},
      {"breaks as the plan knew", "/Gone/b.mov", Standing::missing, std::nullopt, std::nullopt},
      {"given up and reaching a namesake", "/Gone/b.mov", Standing::inside, moved(stranger),
       "b.mov, used by Edit_collected.prproj, which opens another file with that name"},
      {"no aim", "/Elsewhere/c.mov", Standing::inside, moved(stranger), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan::Found found{.project = project.to,
                            .link = Link(c.link, Link::Use::media, Link::Entry::file),
                            .standing = c.standing,
                            .actual = c.actual};
    EXPECT_EQ(movedNote(found, project, project.to, moves), c.note);
  }
}

TEST(CollectMakeParents, MakesTheMissingFoldersTopDownAndRecordsThem) {
  testing::TempDir dir;
  dir.folder("a");
  std::vector<CollectMade> made;
  makeParents(dir / "a/b/c/file.mov", made);
  // Folder a was there already, so it isn't recorded; a rollback working from this list would
  // leave it alone. The last part of the path is the file's own name and is not made.
  EXPECT_EQ(made, (std::vector<CollectMade>{{dir / "a/b", CollectMade::Kind::folder},
                                            {dir / "a/b/c", CollectMade::Kind::folder}}));
  makeParents(dir / "a/b/c/other.mov", made);
  EXPECT_EQ(made.size(), 2u);

  dir.write("file", "not a folder");
  // A plain file stands where a folder is needed. The call throws, and the list keeps its two
  // entries, so it names no folder that wasn't made.
  EXPECT_THROW(makeParents(dir / "file/x/y.mov", made), FileError);
  EXPECT_EQ(made.size(), 2u);
}

}  // namespace
}  // namespace vantrel
