#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <map>
#include <optional>

#include "core/check/Others.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Mounts.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/TextProject.h"

namespace vantrel {

void PrintTo(const Scan::Found& found, std::ostream* out) { *out << json::dump(json::Json(found)); }

namespace {

using testing::FolderBuilder;
using testing::media;
using Paths = std::vector<std::string>;

// "<project name> <standing> <actual>" of each record, the paths below the disk.
Paths described(const std::vector<Scan::Found>& links, const std::string& top) {
  const auto cut = [&](const std::string& path) { return path.starts_with(top) ? path.substr(top.size() + 1) : path; };
  Paths out;
  for (const auto& found : links) {
    out.push_back(cut(found.project) + " " + std::string(standingWord(found.standing)) +
                  (found.actual ? " " + cut(*found.actual) : ""));
  }
  return out;
}

// A user's home with the checked folder Job in it, and another folder whose projects the
// index knows; the index is made by a search, as the application makes it.
class OthersLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    home = disk.folder("home/ann");
    job = disk.folder("home/ann/Job");
    disk.file("home/ann/Job/Footage/a.mov");
    disk.file("home/ann/Job/Footage/b.mov");
    disk.file("Elsewhere/e.mov");
    disk.symlink("Short", job + "/Footage");
    Folders::setHome(home);
    env.drivesTop = disk.path();
    in.emplace(env);
    Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4", .uuid = "root-disk"}});
  }
  void TearDown() override {
    Mounts::setTable(std::nullopt);
    in.reset();
    Folders::setHome(std::nullopt);
  }
  Env env;  // drives are played below the test's folder
  std::optional<Env::Use> in;

  Others searched(const Paths& folders) {
    Others index;
    for (const auto& folder : folders) index.add(folder);
    index.search();
    return index;
  }

  testing::StandInFormats formats;
  FolderBuilder disk;
  std::string home;
  std::string job;
};

TEST_F(OthersLinks, NamingFindsProjectsByTheFoldersTheirLinksName) {
  Others index;
  index.projects = {
      {"/P/Upper.aep", {.links = {media("/Work/JOB/a.mov"), media("/Work/Other/b.mov")}}},
      {"/P/Windows.aep", {.links = {media("D:\\job\\c.mov")}}},
      {"/P/Longer.aep", {.links = {media("/Work/Job 2/a.mov")}}},
      {"/P/Via.aep", {.links = {media("/Work/Short/a.mov"), media("/x.mov")}, .via = {"/Work/Job/a.mov"}}},
      {"/P/Twin.aep",
       {.twins = std::map<std::string, Others::Project::Twin>{{"disk", {.links = {media("/V/Job/t.mov")}}}}}},
  };
  const auto found = index.naming({"job"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], (Others::Candidate{"/P/Twin.aep", {media("/V/Job/t.mov")}}));
  EXPECT_EQ(found[1], (Others::Candidate{"/P/Upper.aep", {media("/Work/JOB/a.mov")}}));
  EXPECT_EQ(found[2], (Others::Candidate{"/P/Via.aep", {media("/Work/Short/a.mov"), media("/x.mov")}}));
  EXPECT_EQ(found[3], (Others::Candidate{"/P/Windows.aep", {media("D:\\job\\c.mov")}}));
}

// Names are compared lowercased, whole components only; a character outside ASCII may
// lowercase to an ASCII letter.
TEST_F(OthersLinks, NamingComparesWholeLowercasedComponents) {
  Others index;
  index.projects = {
      {"/P/Kelvin.aep", {.links = {media("/Work/\u212Ait/a.mov"), media("/Work/kit.mov")}}},
      {"/P/Pieces.aep", {.links = {media("/Work/Kitchen/a.mov"), media("/Work/a kit/b.mov"), media("/kitkit/c.mov")}}},
      {"/P/Accent.aep", {.links = {media("/Work/K\u00efT/a.mov"), media("/Work/\u00c9T\u00c9/b.mov")}}},
      {"/P/Via.aep", {.links = {media("/x.mov")}, .via = {"/R/\u212AIT"}}},
      {"/P/Relative.aep", {.links = {media("kit/a.mov"), media("C:KIT\\b.mov")}}},
  };
  const auto found = index.naming({"kit", "k\u00eft", "\u00e9t\u00e9"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0],
            (Others::Candidate{"/P/Accent.aep", {media("/Work/K\u00efT/a.mov"), media("/Work/\u00c9T\u00c9/b.mov")}}));
  EXPECT_EQ(found[1], (Others::Candidate{"/P/Kelvin.aep", {media("/Work/\u212Ait/a.mov")}}));
  EXPECT_EQ(found[2], (Others::Candidate{"/P/Relative.aep", {media("kit/a.mov")}}));
  EXPECT_EQ(found[3], (Others::Candidate{"/P/Via.aep", {media("/x.mov")}}));
}

TEST_F(OthersLinks, WhatOtherFoldersKnowAboutTheCheckedFolder) {
  EXPECT_EQ(Others{}.known(job), std::nullopt);  // no folders: no summary at all

  disk.project("Other/Uses.prproj", {media(job + "/Footage/a.mov"), media(disk / "Elsewhere/e.mov")});
  disk.project("Other/Near.prproj", {media(home + "/Job 2/a.mov")});
  disk.project("Other/Through.prproj", {media(disk / "Short/b.mov"), media(disk / "Short/gone.mov")});
  disk.project("Other/Both.prproj", {media(job + "/Footage/a.mov"), media(disk / "Short/a.mov")});
  disk.project("Other/Bob.prproj", {media("/Users/bob/Job/Footage/b.mov")});  // another user's home
  disk.file("Other/Damaged.aep", "not a project");
  disk.project("home/ann/Job/Inner.prproj", {media(job + "/Footage/b.mov")});
  // Through a symbolic link that is gone since the search: only the via path leads in.
  disk.file("home/ann/Job/Footage/c.mov");
  disk.symlink("Was", job + "/Footage");
  // Not a Premiere project: its same-named search, which walks the folder above its own,
  // would find c.mov there on a temporary folder deep enough to be walked.
  disk.project("Other/Moved.aep", {media(disk / "Was/c.mov")});
  disk.symlink("Home link", home);
  Others index = searched({disk / "Other", job});
  disk.remove("Was");
  // Read from disks that are not here now, or deleted from this one.
  index.projects.emplace(disk / "Other/Unplugged.prproj",
                         Others::Project{.links = {media(job + "/Footage/b.mov")}, .volume = "unplugged"});
  index.projects.emplace(disk / "Other/Deleted.prproj",
                         Others::Project{.links = {media(job + "/Footage/b.mov")}, .volume = "root-disk"});

  const auto known = index.known(disk / "Home link/Job");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->folders, (Paths{disk / "Other", job}));
  EXPECT_EQ(known->searched, index.searched());
  EXPECT_EQ(known->projects, 10);
  EXPECT_EQ(known->unread, 1);
  // The project inside the folder is never a candidate; a via path that came back as a
  // found file adds nothing, and one to a missing file neither.
  EXPECT_EQ(described(known->links, disk.path()), (Paths{
                                                      "Other/Both.prproj inside home/ann/Job/Footage/a.mov",
                                                      "Other/Both.prproj inside Short/a.mov",
                                                      "Other/Through.prproj inside Short/b.mov",
                                                      "Other/Unplugged.prproj inside home/ann/Job/Footage/b.mov",
                                                      "Other/Uses.prproj inside home/ann/Job/Footage/a.mov",
                                                      "Other/Moved.aep inside home/ann/Job/Footage/c.mov",
                                                  }));
  EXPECT_EQ(known->links[5].link, media(job + "/Footage/c.mov"));  // the via path, as a link

  // With a read set: the projects inside the folder that the caller did not read, and the
  // looser standings.
  EXPECT_EQ(
      described(index.into(job, PathSet{}), disk.path()),
      (Paths{"Other/Bob.prproj possible home/ann/Job/Footage/b.mov",
             "Other/Both.prproj inside home/ann/Job/Footage/a.mov", "Other/Both.prproj inside Short/a.mov",
             "Other/Through.prproj inside Short/b.mov", "Other/Unplugged.prproj inside home/ann/Job/Footage/b.mov",
             "Other/Uses.prproj inside home/ann/Job/Footage/a.mov",
             "home/ann/Job/Inner.prproj inside home/ann/Job/Footage/b.mov",
             "Other/Moved.aep inside home/ann/Job/Footage/c.mov"}));
  EXPECT_EQ(index.into(job, PathSet{job + "/Inner.prproj"}).size(), 7u);

  // An index whose folders hold nothing that names the folder.
  Others unrelated = searched({disk / "Elsewhere"});
  const auto none = unrelated.known(job);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->links, std::vector<Scan::Found>{});
  EXPECT_EQ(none->projects, 0);
}

TEST_F(OthersLinks, AReadSetKeepsALinkToTheSameDriveUnderItsNewName) {
  const std::string drive = disk.folder("Volumes/Archive");
  Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4", .uuid = "root-disk"},
                                      {.point = drive, .type = "exfat", .name = "Archive", .uuid = "disk-A"}});
  disk.file("Volumes/Archive/Job/a.mov");
  // After Effects projects, which look for no same-named files near them.
  disk.project("Other/Renamed.aep", {media("/Volumes/ARCHIVE 12/Job/a.mov")});  // no drive-name variant
  disk.project("Other/Foreign.aep", {media("/Volumes/Other/Job/a.mov")});
  const Others index = searched({disk / "Other"});
  EXPECT_EQ(index.into(drive + "/Job"), std::vector<Scan::Found>{});
  const auto kept = index.into(drive + "/Job", PathSet{});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].project, disk / "Other/Renamed.aep");
  EXPECT_EQ(kept[0].standing, Standing::driveOff);  // returned as resolved
}

// A link that finds its file only in this machine's copy of a cloud folder comes back
// "synced" when that copy lies inside the checked folder, and not at all elsewhere.
TEST_F(OthersLinks, SyncedLinksIntoTheFolderAreKept) {
  const std::string dropbox = "/Users/ann/Library/CloudStorage/Dropbox";
  const std::string synced = disk.folder("home/ann/Library/CloudStorage/Dropbox/Job");
  disk.file("home/ann/Library/CloudStorage/Dropbox/Job/a.mov");
  disk.file("home/ann/Library/CloudStorage/Dropbox/Old/Job/b.mov");
  disk.project("Other/Cloud.aep", {media(dropbox + "/Job/a.mov"), media(dropbox + "/Old/Job/b.mov")});
  const Others index = searched({disk / "Other"});
  for (const auto& links : {index.into(synced), index.into(synced, PathSet{})}) {
    EXPECT_EQ(described(links, disk.path()),
              Paths{"Other/Cloud.aep synced home/ann/Library/CloudStorage/Dropbox/Job/a.mov"});
  }
}

// The checked folder Job moves to Archive; projects inside it and in the index link
// into it in every way.
class OthersBroken : public OthersLinks {
 protected:
  void SetUp() override {
    OthersLinks::SetUp();
    disk.project("home/ann/Job/Edit.aep", {media(job + "/Footage/a.mov", 1, 2)});  // moves with its file
    disk.project("home/ann/Job/Absolute.prproj", {media(job + "/Footage/a.mov")});
    disk.project("home/ann/Job/Out.aep", {media(disk / "Elsewhere/e.mov")});
    disk.project("home/ann/Job/Missing.aep", {media(disk / "Nothing/x.mov")});
    disk.project("Other/Stays.prproj", {media(job + "/Footage/a.mov"), media(disk / "Elsewhere/e.mov")});
    disk.project("Other/Through.prproj", {media(disk / "Short/b.mov")});
    disk.project("Other/Unrelated.prproj", {media(disk / "Elsewhere/e.mov")});
    disk.file("Other/Damaged.aep", "not a project");
    index = searched({disk / "Other"});
    index.projects.emplace(disk / "Other/Deleted.prproj",
                           Others::Project{.links = {media(job + "/Footage/a.mov")}, .volume = "root-disk"});
    checked = Scan(job).run();
  }

  Others index;
  Scan::Result checked;
};

TEST_F(OthersBroken, WhatMovingTheCheckedFolderBreaks) {
  const std::string archive = disk.folder("home/ann/Archive");
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone);
    const auto lost = index.broken(
        Moves({{job, archive + "/Job"}}, alone ? Moves::Arrival::alone : Moves::Arrival::withThisMachine), checked);
    // Edit.aep moves with its file and finds it by its relative place: it loses nothing.
    EXPECT_EQ(described(lost.links, disk.path()), (Paths{
                                                      "Other/Stays.prproj inside home/ann/Job/Footage/a.mov",
                                                      "Other/Through.prproj inside Short/b.mov",
                                                      "home/ann/Job/Absolute.prproj inside home/ann/Job/Footage/a.mov",
                                                  }));
    EXPECT_EQ(lost.projects, 4 + 5);  // the checked folder's, and every index project outside it
    EXPECT_EQ(lost.unread, 1);
  }
}

// Where a file is found after the move is mapped back to where it is now whatever the
// case of the destination: a path that names the destination in other letters stands
// for the moved folder, not for the file it names today.
TEST_F(OthersBroken, MappingBackIgnoresCase) {
  const std::string archive = disk.folder("home/ann/Archive");
  disk.file("home/ann/archive/Job/Footage/a.mov");
  disk.project("Other/Case.prproj", {media(home + "/archive/Job/Footage/a.mov")});
  index = searched({disk / "Other"});
  const auto lost = index.broken(Moves({{job, archive + "/Job"}}, Moves::Arrival::withThisMachine), checked);
  const auto lostNow = described(lost.links, disk.path());
  EXPECT_NE(std::find(lostNow.begin(), lostNow.end(), "Other/Case.prproj elsewhere home/ann/archive/Job/Footage/a.mov"),
            lostNow.end())
      << ::testing::PrintToString(lostNow);
}

// A moving folder inside the checked folder is not checked again: its projects are in
// the checked folder's own result.
TEST_F(OthersBroken, AMovingFolderInsideTheCheckedFolderIsNotCheckedAgain) {
  disk.project("home/ann/Job/Footage/Inside.aep", {media(job + "/Footage/a.mov")});
  checked = Scan(job).run();
  const std::string archive = disk.folder("home/ann/Archive");
  const auto reads = testing::StandInFormats::reads();
  const auto lost =
      index.broken(Moves({{job + "/Footage", archive + "/Footage"}}, Moves::Arrival::withThisMachine), checked);
  EXPECT_EQ(testing::StandInFormats::reads(), reads);
  EXPECT_EQ(lost.projects, 5 + 5);
  EXPECT_EQ(lost.unread, 1);
}

// The projects are looked at side by side, each folder's sharing what is learnt of the
// disk: the answer is the same on one thread as on many, in the order of the projects,
// and a relative link is resolved near its own project.
TEST_F(OthersBroken, TheAnswerIsTheSameOnOneThreadAsOnMany) {
  const std::string archive = disk.folder("home/ann/Archive");
  disk.file("Other/Near/Footage/a.mov");
  std::map<std::string, Paths> expected;  // by project, in byte order (all ASCII)
  for (int i = 0; i < 24; ++i) {
    const std::string project =
        std::string(i % 2 == 0 ? "Other/Far" : "Other/Near") + "/P" + std::to_string(i) + ".aep";
    disk.project(project,
                 {media(job + "/Footage/a.mov", 1, 2), media(job + "/Footage/b.mov"), media(disk / "Short/b.mov")});
    // In Near the relative place of a.mov holds a copy, found before the move and after.
    if (i % 2 == 0) expected[project].push_back(project + " inside home/ann/Job/Footage/a.mov");
    expected[project].push_back(project + " inside home/ann/Job/Footage/b.mov");
    expected[project].push_back(project + " inside Short/b.mov");
  }
  expected["Other/Stays.prproj"] = {"Other/Stays.prproj inside home/ann/Job/Footage/a.mov"};
  expected["Other/Through.prproj"] = {"Other/Through.prproj inside Short/b.mov"};
  expected["home/ann/Job/Absolute.prproj"] = {"home/ann/Job/Absolute.prproj inside home/ann/Job/Footage/a.mov"};
  Paths all;
  for (const auto& [project, lines] : expected) all.insert(all.end(), lines.begin(), lines.end());

  index = searched({disk / "Other"});
  const Moves plan({{job, archive + "/Job"}}, Moves::Arrival::withThisMachine);
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    Env budget = env;
    budget.threads = threads;
    const Env::Use within(budget);
    const auto lost = index.broken(plan, checked);
    EXPECT_EQ(described(lost.links, disk.path()), all);
    EXPECT_EQ(lost.projects, 4 + 4 + 24);
  }
}

// What the checked folder's own records say of a link is what the move is weighed
// against: each way a link can be found now, from inside the moving folder and from
// the index, and what the move does to it.
TEST_F(OthersBroken, EachWayALinkIsFoundNowMeetsTheMove) {
  const std::string archive = disk.folder("home/ann/Archive");
  disk.file("home/ann/Shared/s.mov");
  disk.file("home/ann/Job/Sub/c.mov");
  struct Row {
    std::string project;
    std::vector<Link> links;
    Paths lost;  // "<project> <standing> <actual>"
  };
  const std::vector<Row> rows = {
      // Its stored path is gone; its relative place leads out of the moving folder, to a
      // place the move leaves behind.
      {"home/ann/Job/Leaves.aep",
       {media("/Volumes/Old/Shared/s.mov", 2, 2)},
       {"home/ann/Job/Leaves.aep elsewhere home/ann/Shared/s.mov"}},
      // The same from a deeper folder, and a relative place that stays inside it.
      {"home/ann/Job/Sub/Deep.aep",
       {media("/Volumes/Old/Shared/s.mov", 3, 2), media("/Volumes/Old/Sub/c.mov", 1, 1)},
       {"home/ann/Job/Sub/Deep.aep elsewhere home/ann/Shared/s.mov"}},
      // Moves with its footage and its stored path names the footage where it is now:
      // found after by its relative place.
      {"home/ann/Job/Along.aep", {media(job + "/Sub/c.mov", 1, 2)}, {}},
      // Found only as a possible match now: there is nothing to lose.
      {"home/ann/Job/Maybe.prproj", {media("/Volumes/Old/Elsewhere/Sub/c.mov")}, {}},
      // Outside the moving folder, by a path that stays.
      {"home/ann/Job/Out2.aep", {media(disk / "Elsewhere/e.mov")}, {}},
      // From the index, through a symbolic link into the moving folder, and by the
      // folder's own path.
      {"Other/Via.prproj",
       {media(disk / "Short/a.mov"), media(job + "/Sub/c.mov"), media(disk / "Elsewhere/e.mov")},
       {"Other/Via.prproj inside Short/a.mov", "Other/Via.prproj inside home/ann/Job/Sub/c.mov"}},
      // From the index, by a relative place that does not move.
      {"Other/Relative.aep", {media("/Volumes/Old/Job/Footage/a.mov", 1, 1), media(disk / "Other/a.mov", 1, 1)}, {}},
  };
  disk.file("Other/a.mov");
  for (const auto& row : rows) disk.project(row.project, row.links);
  index = searched({disk / "Other"});
  // A project on a drive that is not there now: its stored links still count.
  index.projects.emplace(disk / "Other/Away.prproj",
                         Others::Project{.links = {media(job + "/Footage/b.mov")}, .volume = "other-disk"});
  checked = Scan(job).run();

  std::map<std::string, Paths> expected = {
      {"Other/Away.prproj", {"Other/Away.prproj inside home/ann/Job/Footage/b.mov"}},
      {"Other/Stays.prproj", {"Other/Stays.prproj inside home/ann/Job/Footage/a.mov"}},
      {"Other/Through.prproj", {"Other/Through.prproj inside Short/b.mov"}},
      {"home/ann/Job/Absolute.prproj", {"home/ann/Job/Absolute.prproj inside home/ann/Job/Footage/a.mov"}},
  };
  for (const auto& row : rows) {
    if (!row.lost.empty()) expected[row.project] = row.lost;
  }
  Paths all;
  for (const auto& [project, lines] : expected) all.insert(all.end(), lines.begin(), lines.end());
  const auto lost = index.broken(Moves({{job, archive + "/Job"}}, Moves::Arrival::withThisMachine), checked);
  EXPECT_EQ(described(lost.links, disk.path()), all);
  // Without the names the check met, its folder is walked again, to the same answer.
  Scan::Result unnamed = checked;
  unnamed.learnt.names.reset();
  EXPECT_EQ(index.broken(Moves({{job, archive + "/Job"}}, Moves::Arrival::withThisMachine), unnamed).links, lost.links);
}

// What is learnt before the destination is known serves any destination of the same
// folders, each answer the one a whole check gives; it serves no other folders.
TEST_F(OthersBroken, OneBasisServesEveryDestinationOfItsFolders) {
  const std::string archive = disk.folder("home/ann/Archive");
  const auto basis = index.basis({job}, checked);
  for (const std::string& to : {archive + "/Job", disk / "Renamed", disk / "home/ann/Moved/Job"}) {
    SCOPED_TRACE(to);
    const Moves plan({{job, to}}, Moves::Arrival::withThisMachine);
    EXPECT_EQ(Others::broken(*basis, plan), index.broken(plan, checked));
  }
  EXPECT_THROW(Others::broken(*basis, Moves({{disk / "Other", archive + "/Other"}}, Moves::Arrival::withThisMachine)),
               std::invalid_argument);
}

TEST_F(OthersBroken, OtherMovingFoldersAreCheckedAfresh) {
  const std::string archive = disk.folder("home/ann/Archive");
  // Other moves too; its projects are read again, the index's view of them is not used.
  disk.project("Other/New.prproj", {media(job + "/Footage/b.mov")});
  const Moves plan({{job, archive + "/Job"}, {disk / "Other", archive + "/Other"}}, Moves::Arrival::withThisMachine);
  const auto lost = index.broken(plan, checked);
  EXPECT_EQ(described(lost.links, disk.path()), (Paths{
                                                    "Other/New.prproj inside home/ann/Job/Footage/b.mov",
                                                    "Other/Stays.prproj inside home/ann/Job/Footage/a.mov",
                                                    "Other/Through.prproj inside Short/b.mov",
                                                    "home/ann/Job/Absolute.prproj inside home/ann/Job/Footage/a.mov",
                                                }));
  EXPECT_EQ(lost.projects, 4 + 4);  // Deleted.prproj lies in a folder checked here: not counted
  EXPECT_EQ(lost.unread, 1);        // Damaged.aep, through the fresh check

  // A plan that moves nothing anything links to.
  const std::string lone = disk.folder("Lone");
  EXPECT_EQ(index.broken(Moves({{lone, archive + "/Lone"}}, Moves::Arrival::withThisMachine), Scan(lone).run()).links,
            std::vector<Scan::Found>{});
}

}  // namespace
}  // namespace vantrel
