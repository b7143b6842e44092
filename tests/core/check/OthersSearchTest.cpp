#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/check/Others.h"
#include "core/platform/Env.h"
#include "core/platform/Mounts.h"
#include "core/platform/SystemCalls.h"
#include "tests/support/Child.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;
using testing::media;
using testing::StandInFormats;
using Paths = std::vector<std::string>;

Paths projectPaths(const Others& index) {
  Paths out;
  for (const auto& [path, project] : index.projects) out.push_back(path);
  return out;
}

// Searches of folders inside a temporary disk whose volume identity the tests choose;
// removable drives are played under <disk>/Volumes.
class OthersSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    env.drivesTop = disk.path();
    in.emplace(env);
    mount({});
  }
  void TearDown() override {
    Mounts::setTable(std::nullopt);
    in.reset();
  }
  Env env;  // drives are played below the test's folder
  std::optional<Env::Use> in;

  // The root disk, and a drive for each (mount point, UUID) given.
  void mount(const std::vector<std::pair<std::string, std::string>>& drives) {
    std::vector<Mount> table{{.point = "/", .type = "ext4", .uuid = "root-disk"}};
    for (const auto& [point, uuid] : drives) table.push_back({.point = point, .type = "exfat", .uuid = uuid});
    Mounts::setTable(table);
  }

  Others indexOf(const std::vector<std::string>& folders) {
    Others index;
    for (const auto& folder : folders) index.add(folder);
    return index;
  }

  StandInFormats formats{{"prproj", "aep", "psd"}};
  FolderBuilder disk;
};

TEST_F(OthersSearch, IndexesWhatTheWalkMeets) {
  const std::string footage = disk.folder("Media");
  disk.symlink("Shortcut", footage);
  disk.symlink("MEDIA", footage);  // differs from "Media" only in case
  disk.symlink("Other/Link.prproj", "Edit.prproj");
  disk.file("Other/Shot.aep/inner.txt", "x");
  const std::string edit =
      disk.project("Other/Edit.prproj", {
                                            media(footage + "/a.mov"),       // real as stored
                                            media(disk / "Shortcut/b.mov"),  // through a symbolic link
                                            Link(disk / "Shortcut/out.mov", Link::Use::output, Link::Entry::file),
                                            media("../Shortcut/c.mov"),      // relative to the project
                                            media("C:\\Shortcut\\d.mov"),    // a Windows path
                                            media(disk / "Shortcut/b.mov"),  // twice: kept twice, one via path
                                        });
  disk.file("Other/poster.indd", "indesign");
  disk.file("Other/Layout.AEPX", "<xml/>");
  disk.file("Other/Damaged.aep", "not a project");
  disk.file("Other/notes.txt", "text");
  disk.project("Other/.Hidden.prproj", {});
  disk.project("Other/.cache/In.prproj", {});
  disk.project("Other/Adobe Premiere Pro Auto-Save/Edit-1.prproj", {});
  disk.project("Other/Sub/ADOBE AFTER EFFECTS AUTO-SAVE/Comp-1.aep", {});
  disk.project("Other/Sub/Deep/Cut.aep", {media("/Volumes/Gone/e.mov")});
  disk.modified("Other/Edit.prproj", 1'000'000'000);
  disk.project("Second/Late.prproj", {media(disk / "MEDIA/f.mov")});

  Others index = indexOf({disk / "Other", disk / "Second"});
  Paths progress;
  std::vector<Paths> kept;
  const std::int64_t reads = StandInFormats::reads();
  const Date before = now();
  index.search(
      [&](const std::string& name, std::int64_t count) { progress.push_back(std::to_string(count) + " " + name); },
      [&](const Others& state) { kept.push_back(projectPaths(state)); });

  EXPECT_EQ(progress,
            (Paths{"1 Damaged.aep", "2 Edit.prproj", "3 Layout.AEPX", "4 Cut.aep", "5 poster.indd", "6 Late.prproj"}));
  EXPECT_EQ(StandInFormats::reads() - reads, 4);  // the two kinds that are noticed are never opened
  const std::string other = disk / "Other";
  EXPECT_EQ(projectPaths(index),
            (Paths{other + "/Damaged.aep", other + "/Edit.prproj", other + "/Layout.AEPX", other + "/Sub/Deep/Cut.aep",
                   other + "/poster.indd", disk / "Second/Late.prproj"}));
  ASSERT_EQ(kept.size(), 3u);  // after each folder and at the end
  EXPECT_EQ(kept[0].size(), 5u);
  EXPECT_EQ(kept[2], projectPaths(index));

  const auto& read = index.projects.at(edit);
  EXPECT_EQ(read, (Others::Project{
                      .size = static_cast<std::int64_t>(std::filesystem::file_size(edit)),
                      .saved = 1'000'000'000 - kUnixToReference,
                      .links = {media(footage + "/a.mov"), media(disk / "Shortcut/b.mov"), media("../Shortcut/c.mov"),
                                media("C:\\Shortcut\\d.mov"), media(disk / "Shortcut/b.mov")},
                      .via = {footage + "/b.mov", footage + "/c.mov"},
                      .volume = "root-disk"}));
  EXPECT_EQ(index.projects.at(other + "/poster.indd").why, "Vantrel can't read this kind yet.");
  EXPECT_EQ(index.projects.at(other + "/Layout.AEPX").why, "Vantrel can't read this kind yet.");
  EXPECT_EQ(index.projects.at(other + "/poster.indd").links, std::vector<Link>{});
  EXPECT_EQ(index.projects.at(other + "/Damaged.aep").why, "This project is damaged.");
  EXPECT_EQ(index.projects.at(other + "/Sub/Deep/Cut.aep").via, Paths{});
  EXPECT_EQ(index.projects.at(disk / "Second/Late.prproj").via, Paths{});
  EXPECT_EQ(index.unread(), 3);

  for (const auto& folder : index.folders) {
    ASSERT_TRUE(folder.searched);
    EXPECT_GE(*folder.searched, before);
    EXPECT_EQ(folder.volume, "root-disk");
  }
}

TEST_F(OthersSearch, ReadsAProjectAgainOnlyWhenItChanged) {
  disk.project("Other/Same.aep", {media("/a.mov")});
  disk.project("Other/Touched.aep", {media("/b.mov")});
  disk.project("Other/Grown.aep", {media("/c.mov")});
  disk.file("Other/Damaged.aep", "not a project");
  for (const auto* name : {"Same.aep", "Touched.aep", "Grown.aep", "Damaged.aep"}) {
    disk.modified(std::string("Other/") + name, 1'500'000'000);
  }
  Others index = indexOf({disk / "Other"});
  index.search();

  const auto reads = StandInFormats::reads();
  index.search();
  EXPECT_EQ(StandInFormats::reads() - reads, 1);  // only the damaged one, which has a reason

  // New content of the same size and date is not seen; a new date or size is.
  disk.project("Other/Same.aep", {media("/x.mov")});
  disk.project("Other/Touched.aep", {media("/y.mov")});
  disk.project("Other/Grown.aep", {media("/longer.mov")});
  disk.project("Other/Damaged.aep", {media("/z.mov")});
  disk.modified("Other/Same.aep", 1'500'000'000);
  disk.modified("Other/Touched.aep", 1'600'000'000);
  disk.modified("Other/Grown.aep", 1'500'000'000);
  disk.modified("Other/Damaged.aep", 1'500'000'000);
  const auto again = StandInFormats::reads();
  index.search();
  EXPECT_EQ(StandInFormats::reads() - again, 3);
  EXPECT_EQ(index.projects.at(disk / "Other/Same.aep").links, std::vector<Link>{media("/a.mov")});
  EXPECT_EQ(index.projects.at(disk / "Other/Touched.aep").links, std::vector<Link>{media("/y.mov")});
  EXPECT_EQ(index.projects.at(disk / "Other/Grown.aep").links, std::vector<Link>{media("/longer.mov")});
  EXPECT_EQ(index.projects.at(disk / "Other/Damaged.aep").why, std::nullopt);
  EXPECT_EQ(index.projects.at(disk / "Other/Damaged.aep").links, std::vector<Link>{media("/z.mov")});

  // A stored entry from another disk is read again, even when nothing else changed.
  index.projects.at(disk / "Other/Same.aep").volume = "another-disk";
  const auto third = StandInFormats::reads();
  index.search();
  EXPECT_EQ(StandInFormats::reads() - third, 1);
  EXPECT_EQ(index.projects.at(disk / "Other/Same.aep").links, std::vector<Link>{media("/x.mov")});
  EXPECT_EQ(index.projects.at(disk / "Other/Same.aep").twins, std::nullopt);  // not a drive path
}

TEST_F(OthersSearch, ASecondSearchOfAnUnchangedTreeChangesNothing) {
  const std::string footage = disk.folder("Media");
  disk.symlink("Shortcut", footage);
  const std::vector<Link> links{media(footage + "/a.mov"), media(disk / "Shortcut/b.mov"), media("../../Media/c.mov"),
                                media("C:\\Media\\d.mov")};
  // The walk takes "Job 1" before "Job 1 old", "Job 1-2" and "Job 1.5"; the index orders
  // their paths the other way round (" ", "-" and "." come before "/").
  for (const auto* folder : {"Job 1", "Job 1 old", "Job 1-2", "Job 1.5", "Job 1/Sub"}) {
    for (const auto* name : {"A.aep", "B.prproj", "C.psd"}) {
      disk.project(std::string("Work/") + folder + "/" + name, links);
    }
  }
  disk.project("Work/Caf\xC3\xA9/Edit.aep", links);  // NFC on the disk
  disk.file("Work/poster.indd", "indesign");
  disk.file("Work/Damaged.aep", "not a project");
  Others index = indexOf({disk / "Work"});
  index.search();
  // An entry stored under the NFD form of the path the walk meets in NFC.
  const std::string composed = disk / "Work/Caf\xC3\xA9/Edit.aep";
  const std::string decomposed = disk / "Work/Cafe\xCC\x81/Edit.aep";
  auto moved = index.projects.extract(composed);
  moved.key() = decomposed;
  index.projects.insert(std::move(moved));

  const Others before = index;
  const auto reads = StandInFormats::reads();
  index.search();
  EXPECT_EQ(StandInFormats::reads() - reads, 1);  // only the damaged one, which has a reason
  EXPECT_EQ(index.projects, before.projects);
  EXPECT_EQ(index.projects.size(), 18u);
  EXPECT_EQ(index.projects.at(disk / "Work/Job 1 old/A.aep").via, Paths{footage + "/b.mov"});
  EXPECT_TRUE(index.folders[0].searched);
}

TEST_F(OthersSearch, TheVolumeOfAPathIsTheDiskOfItsNearestMountPoint) {
  disk.folder("A/B/C/D/E");
  disk.folder("A/B/Cx");
  disk.symlink("Link", disk / "A/B/C");
  disk.file("File.aep", "x");
  Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4", .uuid = "root-disk"},
                                      {.point = disk / "A/B/C", .type = "exfat", .uuid = "disk-C"},
                                      {.point = disk / "A/B/C/D/E", .type = "exfat", .uuid = "disk-E"},
                                      {.point = disk / "File.aep", .type = "exfat", .uuid = "disk-F"},
                                      {.point = "/net", .type = "nfs4", .uuid = "server:/", .isLocal = false}});
  struct Case {
    std::string path;
    std::string volume;
  };
  const Case cases[] = {
      {disk / "A/B/x.aep", "root-disk"},
      {disk / "A/B/C", "disk-C"},  // the mount point itself
      {disk / "A/B/C/y.aep", "disk-C"},
      {disk / "A/B/C/D/z.aep", "disk-C"},
      {disk / "A/B/C/D/E/w.aep", "disk-E"},
      {disk / "A/B/Cx/v.aep", "root-disk"},               // a name that begins like a mount point's
      {disk / "Link/u.aep", "disk-C"},                    // through a symbolic link
      {disk / "A/B/C/D/Missing/Deeper/t.aep", "disk-C"},  // the deepest folder that exists
      {disk / "File.aep", "disk-F"},                      // a file mounted over
      {"/net/share/s.aep", "/net"},                       // a network disk is named by its mount point
  };
  // Each disk is worked out once per set of volumes, from what was asked before: every
  // order gives the same answers.
  Others::Volumes forward;
  for (const auto& c : cases) EXPECT_EQ(Others::volumeID(c.path, forward), c.volume) << c.path;
  Others::Volumes backward;
  for (auto c = std::rbegin(cases); c != std::rend(cases); ++c) {
    EXPECT_EQ(Others::volumeID(c->path, backward), c->volume) << c->path;
  }
}

TEST_F(OthersSearch, KeepsEveryTwoHundredProjectsAndAfterEachFolder) {
  for (int i = 0; i < 401; ++i) disk.project("Big/" + std::to_string(1000 + i) + ".aep", {});
  disk.project("Small/a.aep", {});
  Others index = indexOf({disk / "Big", disk / "Small"});
  std::vector<std::size_t> kept;
  std::int64_t last = 0;
  index.search([&](const std::string&, std::int64_t count) { last = count; },
               [&](const Others& state) { kept.push_back(state.projects.size()); });
  EXPECT_EQ(last, 402);
  EXPECT_EQ(kept, (std::vector<std::size_t>{200, 400, 401, 402, 402}));
}

TEST_F(OthersSearch, AProjectOnADriveRemembersWhatEachDiskHeld) {
  const std::string drive = disk.folder("Volumes/Work");
  const std::string project = disk.project("Volumes/Work/Job/Edit.prproj", {media("/Volumes/Work/a.mov")});
  Others index = indexOf({drive + "/Job"});
  mount({{drive, "disk-A"}});
  index.search();
  EXPECT_EQ(index.projects.at(project).volume, "disk-A");
  EXPECT_EQ(index.folders[0].volume, "disk-A");

  // Another disk of the same name, holding the same path.
  disk.project("Volumes/Work/Job/Edit.prproj", {media("/Volumes/Work/b.mov")});
  disk.file("Volumes/Work/Job/Gone.aep", "x");
  mount({{drive, "disk-B"}});
  index.search();
  using Twins = std::map<std::string, Others::Project::Twin>;
  const Others::Project onB = index.projects.at(project);
  EXPECT_EQ(onB.volume, "disk-B");
  EXPECT_EQ(onB.links, std::vector<Link>{media("/Volumes/Work/b.mov")});
  EXPECT_EQ(onB.twins, (Twins{{"disk-A", {.links = {media("/Volumes/Work/a.mov")}, .via = Paths{}}}}));
  EXPECT_EQ(onB.linksInFull(), (std::vector<Link>{media("/Volumes/Work/b.mov"), media("/Volumes/Work/a.mov")}));
  // The disk differs from the folder's stamp: nothing is pruned and the stamp stays.
  EXPECT_EQ(index.folders[0].volume, "disk-A");

  // The first disk again: its twin goes, the second disk's content becomes one.
  disk.remove("Volumes/Work/Job/Gone.aep");
  disk.project("Volumes/Work/Job/Edit.prproj", {media("/Volumes/Work/a.mov"), media("/Volumes/Work/a2.mov")});
  mount({{drive, "disk-A"}});
  index.search();
  const Others::Project onA = index.projects.at(project);
  EXPECT_EQ(onA.volume, "disk-A");
  EXPECT_EQ(onA.twins, (Twins{{"disk-B", {.links = {media("/Volumes/Work/b.mov")}, .via = Paths{}}}}));
  // Gone.aep was read from disk B, which is not there: it stays.
  EXPECT_EQ(index.projects.at(drive + "/Job/Gone.aep").volume, "disk-B");

  // Off a drive the old content is simply replaced.
  const std::string local = disk.folder("Local");
  const std::string cut = disk.project("Local/Cut.aep", {media("/one.mov")});
  Others plain = indexOf({local});
  mount({{local, "disk-C"}});
  plain.search();
  disk.project("Local/Cut.aep", {media("/two.mov")});
  mount({{local, "disk-D"}});
  plain.search();
  EXPECT_EQ(plain.projects.at(cut).twins, std::nullopt);
  EXPECT_EQ(plain.projects.at(cut).links, std::vector<Link>{media("/two.mov")});
  EXPECT_EQ(plain.projects.at(cut).volume, "disk-D");
}

TEST_F(OthersSearch, PrunesGoneProjectsOfAFolderItFinished) {
  disk.project("Other/Kept.aep", {});
  Others index = indexOf({disk / "Other", disk / "Elsewhere"});
  disk.folder("Elsewhere");
  const std::string gone = disk / "Other/Gone.aep";
  const std::string offDisk = disk / "Other/Off.aep";
  index.projects.emplace(gone, Others::Project{.volume = "root-disk"});
  index.projects.emplace(offDisk, Others::Project{.volume = "unplugged"});  // its disk is not here
  index.projects.emplace(disk / "Elsewhere/Gone.aep", Others::Project{.volume = "root-disk"});
  index.projects.emplace(disk / "Unlisted/x.aep", Others::Project{});
  index.search();
  EXPECT_EQ(projectPaths(index), (Paths{disk / "Other/Kept.aep", offDisk}));
  EXPECT_TRUE(index.folders[0].searched);
  EXPECT_TRUE(index.folders[1].searched);  // a folder that holds no project is stamped too
  EXPECT_EQ(index.folders[1].volume, "root-disk");
}

TEST_F(OthersSearch, PrunesNothingWhileTheDiskIsInDoubt) {
  const std::string kept = "Kept.aep";
  struct Case {
    const char* name;
    std::string folder;
    std::optional<std::string> recorded;  // the folder's volume at its last search
    bool project;                         // the walk finds a project
    bool pruned;
  };
  const Case cases[] = {
      {"a drive that is not mounted", "Volumes/Work/Job", std::nullopt, true, false},
      {"another disk at a drive's place", "Volumes/Work/Job", "disk-A", true, false},
      {"another disk elsewhere, holding nothing", "Local/Job", "disk-A", false, false},
      {"another disk elsewhere, holding projects", "Local/Job", "disk-A", true, true},
      {"the same disk", "Local/Job", "root-disk", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    disk.remove("Volumes");
    disk.remove("Local");
    const std::string folder = disk.folder(c.folder);
    if (c.project) disk.project(c.folder + "/New.aep", {});
    Others index = indexOf({folder});
    index.folders[0].searched = 5;
    index.folders[0].volume = c.recorded;
    index.projects.emplace(folder + "/Old.aep", Others::Project{.volume = "root-disk"});
    index.search();
    EXPECT_EQ(index.projects.contains(folder + "/Old.aep"), !c.pruned);
    EXPECT_EQ(index.folders[0].searched != 5, c.pruned);
    EXPECT_EQ(index.projects.contains(folder + "/New.aep"), c.project);  // read all the same
  }
}

TEST_F(OthersSearch, PrunesNothingAfterAnErrorOnTheFolder) {
  disk.file("A file", "x");
  disk.project("Shut/a.aep", {});
  disk.mode("Shut", 0);
  disk.openToAll();
  for (const auto* name : {"Missing", "A file", "Shut"}) {
    SCOPED_TRACE(name);
    const std::string folder = disk / name;
    const auto answer = testing::answerAsNobody([&] {
      Others index = indexOf({folder});
      index.folders[0].searched = 5;
      index.projects.emplace(folder + "/Old.aep", Others::Project{.volume = "root-disk"});
      index.search();
      return json::dump(json::Json(index));
    });
    ASSERT_TRUE(answer);
    const Others index = Others::fromJson(json::parse(*answer));
    EXPECT_EQ(projectPaths(index), Paths{folder + "/Old.aep"});
    EXPECT_EQ(index.folders[0].searched, 5);
  }
}

TEST_F(OthersSearch, AForbiddenSubfolderKeepsItsEntries) {
  const std::string job = disk.folder("Job");
  disk.project("Job/Open.aep", {});
  disk.project("Job/Private/Secret.aep", {});
  disk.mode("Job/Private", 0);
  disk.openToAll();
  const auto answer = testing::answerAsNobody([&] {
    Others index = indexOf({job});
    index.projects.emplace(job + "/Private/Old.aep", Others::Project{.volume = "root-disk"});
    index.projects.emplace(job + "/Gone.aep", Others::Project{.volume = "root-disk"});
    index.search();
    return json::dump(json::Json(index));
  });
  ASSERT_TRUE(answer);
  const Others index = Others::fromJson(json::parse(*answer));
  EXPECT_EQ(projectPaths(index), (Paths{job + "/Open.aep", job + "/Private", job + "/Private/Old.aep"}));
  EXPECT_EQ(index.projects.at(job + "/Private"),
            (Others::Project{.size = 0, .saved = kDistantPast, .why = "Nobody here may open it."}));
  EXPECT_TRUE(index.folders[0].searched);
  EXPECT_EQ(index.unread(), 1);
}

TEST_F(OthersSearch, StopsCleanlyWhenCancelled) {
  disk.project("First/a.aep", {});
  disk.project("Second/b.aep", {});
  disk.project("Second/c.aep", {});
  Others index = indexOf({disk / "First", disk / "Second"});
  index.folders[1].searched = 5;
  index.projects.emplace(disk / "Second/Old.aep", Others::Project{.volume = "root-disk"});
  index.projects.emplace(disk / "Dropped/x.aep", Others::Project{});  // no folder holds it

  std::stop_source stop;
  std::vector<Paths> kept;
  Paths met;
  index.search(
      [&](const std::string& name, std::int64_t) {
        met.push_back(name);
        if (name == "b.aep") stop.request_stop();
      },
      [&](const Others& state) { kept.push_back(projectPaths(state)); }, stop.get_token());

  EXPECT_EQ(met, (Paths{"a.aep", "b.aep"}));  // the search stops after the current item
  EXPECT_TRUE(index.folders[0].searched);
  EXPECT_EQ(index.folders[1].searched, 5);
  EXPECT_EQ(projectPaths(index), (Paths{disk / "First/a.aep", disk / "Second/Old.aep", disk / "Second/b.aep"}));
  ASSERT_EQ(kept.size(), 2u);  // after the first folder, and once more at the end
  EXPECT_EQ(kept.back(), projectPaths(index));

  // Cancelled before it begins: nothing is walked, the end still tidies and keeps.
  Others untouched = indexOf({disk / "First"});
  untouched.projects.emplace(disk / "Dropped/x.aep", Others::Project{});
  kept.clear();
  untouched.search(
      nullptr, [&](const Others& state) { kept.push_back(projectPaths(state)); }, stop.get_token());
  EXPECT_EQ(kept, std::vector<Paths>{Paths{}});
  EXPECT_FALSE(untouched.folders[0].searched);
}

// The bytes the store would hold for an index, with each stamp a search set replaced by
// one fixed date: two searches differ only in the clock.
std::string storedBytes(Others index) {
  for (auto& folder : index.folders) {
    if (folder.searched) folder.searched = 1;
  }
  return json::dump(json::Json(index));
}

// What a search tells its caller, in order: each progress call, each kept index (as the
// store would hold it), and the index it ends with.
Paths searchLog(Others& index, unsigned readers, const std::string& stopAt = {}) {
  Paths log;
  std::stop_source stop;
  index.search(
      [&](const std::string& name, std::int64_t count) {
        log.push_back(std::to_string(count) + " " + name);
        if (name == stopAt) stop.request_stop();
      },
      [&](const Others& state) { log.push_back("keep " + storedBytes(state)); }, stop.get_token(), readers);
  log.push_back("end " + storedBytes(index));
  return log;
}

// Projects of every sort in two folders, enough of them to be kept twice on the way.
void manyProjects(FolderBuilder& disk) {
  const std::string footage = disk.folder("Media");
  disk.symlink("Shortcut", footage);
  for (int i = 0; i < 430; ++i) {
    const std::string job = "Big/Job " + std::to_string(i % 7) + "/";
    const std::string n = std::to_string(i);
    if (i % 37 == 5) {
      disk.file(job + "Damaged " + n + ".aep", "not a project");
    } else if (i % 53 == 7) {
      disk.file(job + "poster " + n + ".indd", "indesign");
    } else {
      disk.project(job + "Edit " + n + (i % 2 == 0 ? ".prproj" : ".aep"),
                   {media(footage + "/a" + n + ".mov"), media(disk / ("Shortcut/b" + n + ".mov")),
                    media("../../Media/c" + n + ".mov"), media("C:\\Media\\d.mov")});
    }
  }
  disk.symlink("Big/Link.prproj", disk / "Big/Job 1/Edit 1.aep");
  for (int i = 0; i < 20; ++i) disk.project("Small/Cut " + std::to_string(i) + ".aep", {media(footage + "/s.mov")});
}

// Reading on many threads changes nothing the caller sees: the same progress, the same
// kept states at the same moments and the same stored bytes, for a first search and for
// one that finds some projects changed, one gone and one new.
TEST_F(OthersSearch, ReadingOnManyThreadsGivesWhatOneThreadGives) {
  manyProjects(disk);
  const Others start = indexOf({disk / "Big", disk / "Small"});
  Others one = start;
  Others many = start;
  const Paths first = searchLog(one, 1);
  EXPECT_EQ(searchLog(many, 4), first);
  ASSERT_EQ(std::count_if(first.begin(), first.end(), [](const std::string& line) { return line.starts_with("keep"); }),
            5);  // at 200 and 400, after each folder and at the end
  EXPECT_EQ(one.projects.size(), 450u);
  EXPECT_EQ(one.unread(), 12 + 8);

  for (const auto* changed : {"Big/Job 2/Edit 2.prproj", "Big/Job 3/Edit 73.aep", "Small/Cut 4.aep"}) {
    disk.project(changed, {media("/elsewhere/new.mov")});
    disk.modified(changed, 1'700'000'000);
  }
  disk.remove("Big/Job 0/Edit 14.prproj");
  disk.project("Big/Job 9/New.aep", {media("../Media/n.mov")});
  const auto reads = StandInFormats::reads();
  const Paths second = searchLog(one, 1);
  EXPECT_EQ(StandInFormats::reads() - reads, 3 + 1 + 12);  // changed, new, and the damaged again
  EXPECT_EQ(searchLog(many, 8), second);
  EXPECT_EQ(storedBytes(many), storedBytes(one));
}

// A stop asked for in the middle of a folder, with reads under way on other threads:
// every project reported is read and kept, none after it, the folder is not stamped, and
// the end is the one a search on one thread reaches.
TEST_F(OthersSearch, StopsBetweenProjectsWhileOthersAreRead) {
  manyProjects(disk);
  const Others start = indexOf({disk / "Big", disk / "Small"});
  for (const auto* stopAt : {"Edit 150.prproj", "Edit 199.aep", "Cut 3.aep"}) {
    SCOPED_TRACE(stopAt);
    Others one = start;
    Others many = start;
    const Paths log = searchLog(one, 1, stopAt);
    EXPECT_EQ(searchLog(many, 6, stopAt), log);

    std::vector<std::string> reported;
    for (const auto& line : log) {
      if (!line.starts_with("keep") && !line.starts_with("end")) reported.push_back(line);
    }
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(reported.back().ends_with(std::string(" ") + stopAt));
    EXPECT_EQ(many.projects.size(), reported.size());
    for (const auto& [path, entry] : many.projects) {
      EXPECT_TRUE(entry.why || !entry.links.empty()) << path;  // read through, never half
    }
    EXPECT_EQ(many.folders.back().searched, std::nullopt);
  }
}

// Every look at a file and every open a search makes, by path; a descriptor's fstat
// counts for the path it was opened by. Calls come from the reading threads too.
class SearchCallLog {
 public:
  SearchCallLog() {
    SystemCalls::watchForTesting([this](SystemCalls::Call call, std::string_view path, int fd) {
      const std::lock_guard lock(mutex_);
      if (call == SystemCalls::Call::open && fd >= 0) opened_[fd] = std::string(path);
      if (call == SystemCalls::Call::fstat) {
        const auto known = opened_.find(fd);
        looks_[known != opened_.end() ? known->second : "?"] += 1;
      } else if (call == SystemCalls::Call::open) {
        opens_[std::string(path)] += 1;
      } else if (call == SystemCalls::Call::fstatat) {
        byName_[std::string(path)] += 1;
      } else if (call != SystemCalls::Call::openat) {
        looks_[std::string(path)] += 1;
      }
    });
  }
  ~SearchCallLog() { SystemCalls::watchForTesting({}); }
  SearchCallLog(const SearchCallLog&) = delete;
  SearchCallLog& operator=(const SearchCallLog&) = delete;

  // stat, lstat and fstat of the path, and fstatat of its name inside an open folder.
  int looks(const std::string& path) const {
    return count(looks_, path) + count(byName_, std::filesystem::path(path).filename().string());
  }
  int opens(const std::string& path) const { return count(opens_, path); }

 private:
  static int count(const std::map<std::string, int>& counts, const std::string& key) {
    const auto known = counts.find(key);
    return known == counts.end() ? 0 : known->second;
  }

  std::mutex mutex_;
  std::map<int, std::string> opened_;
  std::map<std::string, int> looks_;
  std::map<std::string, int> byName_;
  std::map<std::string, int> opens_;
};

// A first search looks at a project when the walk meets it, before its read and after
// it, and opens it once; a second one only meets it. A media path is looked at once per
// search, however many projects link it and whatever thread read them.
TEST_F(OthersSearch, LooksAtEachProjectAndMediaPathABoundedNumberOfTimes) {
  const std::string footage = disk.folder("Media");
  disk.symlink("Shortcut", footage);
  std::vector<std::string> projects;
  for (int i = 0; i < 24; ++i) {
    projects.push_back(disk.project("Work/Job " + std::to_string(i % 3) + "/Edit " + std::to_string(i) + ".prproj",
                                    {media(footage + "/shared.mov"), media(disk / "Shortcut/through.mov"),
                                     media("../../Media/relative.mov"), media(footage + "/own " + std::to_string(i))}));
  }
  const std::vector<std::string> mediaPaths = {footage + "/shared.mov", footage + "/through.mov",
                                               footage + "/relative.mov", footage + "/own 5"};
  Others index = indexOf({disk / "Work"});
  for (const unsigned readers : {1u, 4u}) {
    SCOPED_TRACE(readers);
    index.projects.clear();
    {
      const SearchCallLog log;
      index.search(nullptr, nullptr, {}, readers);
      for (const auto& project : projects) {
        EXPECT_EQ(log.looks(project), 3) << project;
        EXPECT_EQ(log.opens(project), 1) << project;
      }
      for (const auto& path : mediaPaths) EXPECT_LE(log.looks(path), 1) << path;
    }
    {
      const SearchCallLog log;
      index.search(nullptr, nullptr, {}, readers);
      for (const auto& project : projects) {
        EXPECT_EQ(log.looks(project), 1) << project;
        EXPECT_EQ(log.opens(project), 0) << project;
      }
      for (const auto& path : mediaPaths) EXPECT_LE(log.looks(path), 1) << path;
    }
    EXPECT_EQ(index.projects.size(), projects.size());
  }
}

}  // namespace
}  // namespace vantrel
