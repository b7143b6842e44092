/*
 * Builds whole plans from hand-made scans and checks what each project would have done to it. A
 * plan takes the links that need a new path, tries picks, rules, synced files and guesses for
 * them, gathers the results in groups, and passes the fixes of ticked groups on to the ticked
 * projects as a map from stored link to new path. What nothing finds goes to `lost`. The scans are
 * made up by hand, but the targets are looked for on disk, so a file a plan should find has to be
 * created first.
 */
#include <gtest/gtest.h>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/platform/Xattr.h"
#include "core/relink/Relink.h"
#include "tests/support/FileTools.h"
#include "tests/support/FolderBuilder.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;
using RelinkWay = Relink::Way;

constexpr Standing kMissing = Standing::missing;
constexpr Standing kInside = Standing::inside;

// A folder and a file of the same path are separate things to find, so the kind has to be set on
// the link itself.
Scan::Found folderFound(std::string project, std::string path, Standing standing,
                        std::optional<std::string> actual = std::nullopt) {
  Scan::Found found = testing::found(std::move(project), std::move(path), standing, std::move(actual));
  found.link.isFolder = true;
  return found;
}

// Reduces projects, and below fixes, to their paths in plan order, so that one comparison checks
// both choice and order.
std::vector<std::string> froms(const std::vector<Relink::Project>& projects) {
  std::vector<std::string> out;
  for (const auto& project : projects) out.push_back(project.from);
  return out;
}

std::vector<std::string> froms(const std::vector<Relink::Fix>& fixes) {
  std::vector<std::string> out;
  for (const auto& fix : fixes) out.push_back(fix.from);
  return out;
}

// Null when the plan does not hold the project. The callers read through the pointer at once, so
// they ask only for projects they expect in the plan.
const Relink::Project* projectOf(const Relink& plan, const std::string& path) {
  for (const auto& project : plan.projects) {
    if (project.from == path) return &project;
  }
  return nullptr;
}

// A default tick is lost for three reasons: Edit has a newer relinked copy beside it,
// Edit_collected lies in a folder of collected copies, and Backup carries the backup mark. A tick
// set by hand overrides each of them, in either direction.
TEST(RelinkPlan, DefaultTicksLeaveCopiesOriginalsAndBackupsAlone) {
  FolderBuilder disk;
  const std::string job = disk.folder("Job");
  const std::string edit = disk.file("Job/Edit.aep");
  const std::string relinked = disk.file("Job/Edit_relinked.aep");
  // The copy is dated later than the original, which makes Edit look already dealt with.
  disk.modified("Job/Edit.aep", 1'000'000).modified("Job/Edit_relinked.aep", 2'000'000);
  const std::string collected = disk.file("Job/Job_collected/Edit_collected.aep");
  const std::string backup = disk.file("Job/Backup.aep");
  // The mark names this very file as the backup, so it holds although the original does not exist.
  // Where attributes cannot be written `marks` is false and the file is an ordinary project,
  // ticked by default.
  const bool marks = disk.attribute("Job/Backup.aep", Xattr::kBackup, "/Elsewhere/Backup.aep\n" + backup);
  const std::string plain = disk.file("Job/Plain.aep");
  const std::string found = disk.file("Job/AllFound.aep");
  const std::string synced = disk.file("Job/Synced.aep");
  const std::string cloud = disk.file("Cloud/s.mov");

  // Seven projects go in and five are planned. The relinked copy and AllFound drop out because
  // inside, elsewhere and locked links need no new path.
  const Scan::Result scan{
      .root = job,
      .projects = {edit, relinked, collected, backup, plain, found, synced},
      .links = {testing::found(edit, "/Old/a.mov", kMissing),
                testing::found(relinked, "/New/a.mov", kInside, "/New/a.mov"),
                testing::found(collected, "/Old/b.mov", kMissing), testing::found(backup, "/Old/c.mov", kMissing),
                testing::found(plain, "/Old/d.mov", kMissing),
                testing::found(found, "Footage/e.mov", kInside, job + "/Footage/e.mov"),
                testing::found(found, "/Volumes/X/e.mov", Standing::elsewhere, "/Volumes/X/e.mov"),
                testing::found(found, "/Volumes/X/f.mov", Standing::locked),
                testing::found(synced, "/Users/ann/Dropbox/s.mov", Standing::synced, cloud)},
  };
  struct Case {
    const char* name;
    std::map<std::string, bool> ticks;
    std::vector<bool> on;  // Edit, Edit_collected, Backup, Plain, Synced
    std::vector<std::string> lost;
  };
  // Only ticked projects add to `lost`, so d.mov is there by default and gives way to a, b and c
  // when Plain is unticked and the other three are ticked.
  const Case cases[] = {
      {"defaults", {}, {false, false, !marks, true, true}, {"/Old/d.mov"}},
      {"ticked by hand",
       {{edit, true}, {collected, true}, {backup, true}, {plain, false}},
       {true, true, true, false, true},
       {"/Old/a.mov", "/Old/b.mov", "/Old/c.mov"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relink::Options options;
    options.ticks = each.ticks;
    const Relink plan(scan, options);
    EXPECT_EQ(plan.root, job);
    // Projects whose every link was found are not in the plan; a synced link needs a fix.
    ASSERT_EQ(froms(plan.projects), (std::vector<std::string>{edit, collected, backup, plain, synced}));
    for (std::size_t at = 0; at < plan.projects.size(); ++at) {
      EXPECT_EQ(plan.projects[at].on, each.on[at]) << plan.projects[at].from;
    }
    // Without the mark Backup is ticked by default and its c.mov is lost too, so the expected list
    // would not fit.
    if (!marks && std::string(each.name) == "defaults") continue;
    EXPECT_EQ(froms(plan.lost), each.lost);
    ASSERT_EQ(plan.groups.size(), 1u);
    // The synced file already has a known place, so its group is ticked from the start. It is the
    // one file counted in both rows, as the others were not found.
    EXPECT_EQ(plan.groups[0].way, RelinkWay::moved);
    EXPECT_TRUE(plan.groups[0].on);
    EXPECT_EQ(plan.groups[0].files[0].to, cloud);
    EXPECT_EQ(plan.files, 1);
    // The key is the link as the project stores it, the value the place where the file now is.
    EXPECT_EQ(projectOf(plan, synced)->map, (std::map<std::string, std::string>{{"/Users/ann/Dropbox/s.mov", cloud}}));
  }

  // Everything unticked: the projects stay, nothing else does.
  Relink::Options off;
  // Ticks for projects are keyed by path. The two projects that are not planned get one as well,
  // without effect.
  for (const auto& path : scan.projects) off.ticks[path] = false;
  const Relink plan(scan, off);
  EXPECT_EQ(plan.projects.size(), 5u);
  EXPECT_TRUE(plan.groups.empty());
  EXPECT_TRUE(plan.lost.empty());
  EXPECT_EQ(plan.files, 0);
  EXPECT_TRUE(plan.writes().empty());
}

// Missing files are told apart by full path and kind, not by project. One file used by two
// projects is one fix, while /Old/Media is two things: a folder in C and a file in D.
TEST(RelinkPlan, OneFixPerMissingFileAndKind) {
  FolderBuilder disk;
  const std::string job = disk.folder("Job");
  const std::string fresh = disk.file("New/a.mov");
  const std::string media = disk.folder("Media");
  disk.file("Rules/gone.mov");
  // The projects exist only as paths in the scan; none is made on disk.
  const std::string a = job + "/A.aep", b = job + "/B.aep", c = job + "/C.aep", d = job + "/D.aep";
  const Scan::Result scan{
      .root = job,
      .projects = {a, b, c, d},
      .links = {testing::found(a, "/Old/Shoot/a.mov", kMissing), testing::found(b, "../Old/x.mov", kMissing),
                testing::found(b, "/Old/Shoot/a.mov", kMissing), folderFound(c, "/Old/Media", kMissing),
                testing::found(d, "/Old/Media", kMissing), testing::found(d, "/Old/gone.mov", kMissing)},
  };
  Relink::Options options;
  // Picks are keyed by the missing path and come before rules, but each still has to exist and be
  // of the right kind.
  options.picks = {{"/Old/Shoot/a.mov", fresh},
                   {"/Old/Media", media},                     // a folder: right for C, wrong for D
                   {"/Old/gone.mov", disk / "nothing.mov"}};  // not there: the rule is tried next
  options.rules = {{"/Old", disk / "Rules"}};
  // The rule missed D's file link /Old/Media, which would leave its group unticked.
  options.ticks["1\n/Old\n" + disk / "Rules"] = true;
  // The long tick key is the group's id: 1 for the rule's way, then the two folders, separated by
  // line breaks.
  const Relink plan(scan, options);

  ASSERT_EQ(plan.groups.size(), 3u);
  const auto& picked = plan.groups[0];
  EXPECT_EQ(picked.way, RelinkWay::picked);
  EXPECT_EQ(picked.from, "/Old/Shoot/a.mov");  // a picked file's pair is both whole paths
  EXPECT_EQ(picked.to, fresh);
  ASSERT_EQ(picked.files.size(), 1u);  // two projects, one fix
  EXPECT_EQ(plan.groups[1].way, RelinkWay::picked);
  EXPECT_EQ(plan.groups[1].to, media);
  EXPECT_TRUE(plan.groups[1].files[0].link.isFolder);
  EXPECT_EQ(plan.groups[2].way, RelinkWay::rule);
  EXPECT_EQ(plan.groups[2].files[0].to, disk / "Rules/gone.mov");
  // The rule was tried on D's file link after the picked folder was refused, and Rules holds no
  // Media. The relative link leads to an Old folder beside Job, not to /Old, so it is no shortfall
  // of this rule.
  EXPECT_EQ(plan.groups[2].short_, (std::vector<std::string>{"/Old/Media"}));
  EXPECT_TRUE(plan.groups[2].on);
  // The relative link is followed from its project; the file link of /Old/Media is its
  // own missing file, which the folder does not fix.
  EXPECT_EQ(froms(plan.lost), (std::vector<std::string>{job.substr(0, job.rfind('/')) + "/Old/x.mov", "/Old/Media"}));
  EXPECT_FALSE(plan.lost[1].link.isFolder);
  // a.mov, the Media folder and gone.mov: a.mov counts once here although it counts in both A and
  // B below.
  EXPECT_EQ(plan.files, 3);

  const std::map<std::string, std::string> shared{{"/Old/Shoot/a.mov", fresh}};
  EXPECT_EQ(projectOf(plan, a)->map, shared);
  EXPECT_EQ(projectOf(plan, b)->map, shared);
  EXPECT_EQ(projectOf(plan, a)->files, 1);
  EXPECT_EQ(projectOf(plan, b)->files, 1);
  EXPECT_EQ(projectOf(plan, c)->files, 1);
  EXPECT_EQ(projectOf(plan, d)->files, 1);
  // `links` keeps the stored spelling, so B's relative link stands there as written and not as the
  // full path seen in `lost`.
  EXPECT_EQ(projectOf(plan, b)->links, (std::set<std::string>{"../Old/x.mov", "/Old/Shoot/a.mov"}));

  // Unticking a group takes its fixes out of every project.
  options.ticks[picked.id()] = false;
  const Relink unticked(scan, options);
  EXPECT_FALSE(unticked.groups[0].on);
  // The folder and gone.mov remain. A and B stay in the plan with nothing to relink and are
  // therefore not written.
  EXPECT_EQ(unticked.files, 2);
  EXPECT_TRUE(projectOf(unticked, a)->map.empty());
  EXPECT_EQ(projectOf(unticked, a)->files, 0);
  EXPECT_EQ(unticked.writes().size(), 2u);  // C and D
}

// Shows which rule gets a file when several could apply, and how a rule's misses affect its tick.
// A rule that misses files it applied to starts unticked, with those files listed in `short_`.
TEST(RelinkPlan, Rules) {
  FolderBuilder disk;
  const std::string job = disk.folder("Job");
  disk.file("New/a.mov");
  disk.folder("New/Sub");
  disk.file("New/s.mov");
  disk.file("Empty/b.mov");
  const std::string p = job + "/P.aep";
  const std::string cloud = disk.file("Cloud/s.mov");
  // Four links lie below /Volumes/Old, one a folder in other letter case and one a synced file
  // with a place of its own in Cloud.
  const Scan::Result scan{
      .root = job,
      .projects = {p},
      .links = {testing::found(p, "/Volumes/Old/a.mov", kMissing), testing::found(p, "/Volumes/Old/b.mov", kMissing),
                folderFound(p, "/volumes/old/Sub", kMissing),
                testing::found(p, "/Volumes/Old/s.mov", Standing::synced, cloud)},
  };
  const Relink::Rule empty{"/Volumes/Old", disk / "Empty"};
  const Relink::Rule fresh{"/VOLUMES/old", disk / "New"};  // letter case is ignored when matching

  // The parts of a group that the rows compare; the defaulted operator lets a whole list be
  // checked at once.
  struct Seen {
    RelinkWay way;
    std::string from;
    bool on;
    std::size_t files;
    std::vector<std::string> short_;
    bool operator==(const Seen&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<Relink::Rule> rules;
    std::set<Relink::Rule> kept;
    std::map<std::string, bool> ticks;
    std::vector<Seen> groups;  // in plan order
    std::size_t lost;
  };
  // In plain byte order, where capital V comes before small v. The files of a group keep the
  // scan's order instead, with Sub ahead of s.mov.
  const std::vector<std::string> emptyMissed{"/Volumes/Old/a.mov", "/Volumes/Old/s.mov", "/volumes/old/Sub"};
  // In the first row Empty holds only b.mov, so a.mov, Sub and s.mov count as its misses and go on
  // to New, which has all three. New is not asked for b.mov and so has no shortfall. In the third
  // row the synced way has taken s.mov before the kept rule is tried, which leaves that rule a.mov
  // and Sub, with b.mov missed and lost.
  const Case cases[] = {
      // The synced file too: fresh rules come before the synced way.
      {"the first rule that finds the file wins; the earlier miss counts against its rule",
       {empty, fresh},
       {},
       {},
       {{RelinkWay::rule, fresh.from, true, 3, {}}, {RelinkWay::rule, empty.from, false, 1, emptyMissed}},
       0},
      {"a tick turns a rule with shortfalls on",
       {empty, fresh},
       {},
       {{"1\n/Volumes/Old\n" + disk / "Empty", true}},
       {{RelinkWay::rule, fresh.from, true, 3, {}}, {RelinkWay::rule, empty.from, true, 1, emptyMissed}},
       0},
      {"kept rules come after synced and start unticked",
       {fresh},
       {fresh},
       {},
       {{RelinkWay::rule, fresh.from, false, 2, {"/Volumes/Old/b.mov"}},
        {RelinkWay::moved, "/Volumes/Old", true, 1, {}}},
       1},
      {"a rule as long as the path never applies",
       {{"/Volumes/Old/a.mov", disk / "New"}, {"/Volumes/Old/b.mov/x", disk / "Empty"}},
       {},
       {},
       {{RelinkWay::moved, "/Volumes/Old", true, 1, {}}},
       3},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relink::Options options;
    options.rules = each.rules;
    options.kept = each.kept;
    options.ticks = each.ticks;
    // Each row builds a new plan from the same scan, so no tick or kept rule carries over.
    const Relink plan(scan, options);
    std::vector<Seen> groups;
    for (const auto& group : plan.groups) {
      groups.push_back({group.way, group.from, group.on, group.files.size(), group.short_});
    }
    EXPECT_EQ(groups, each.groups);
    EXPECT_EQ(plan.lost.size(), each.lost);
  }

  // Found through a rule: the moved path, and the rule's own folders as the pair.
  Relink::Options options;
  // With this one rule b.mov is looked for in New and missed, yet it makes no group of its own.
  options.rules = {fresh};
  const Relink plan(scan, options);
  ASSERT_EQ(plan.groups.size(), 1u);
  EXPECT_EQ(plan.groups[0].to, disk / "New");
  EXPECT_EQ(froms(plan.groups[0].files),
            (std::vector<std::string>{"/Volumes/Old/a.mov", "/volumes/old/Sub", "/Volumes/Old/s.mov"}));
  // The folder was stored as /volumes/old/Sub and the rule says /VOLUMES/old; what lies below the
  // matched part is put under New unchanged.
  EXPECT_EQ(plan.groups[0].files[1].to, disk / "New/Sub");
}

// Candidates are ranked by the number of trailing components they share with the missing path,
// then by nearness to the project, then by the shorter path, then by plain order. Nearness is
// passed over when nothing but the name is shared.
TEST(RelinkPlan, Guesses) {
  FolderBuilder disk;
  for (const char* file : {"B/Shoot/Day1/a.mov", "A/Day1/a.mov", "X/Shoot/a.mov", "Job/Shoot/a.mov", "Z/Deeper/a.mov",
                           "Q/a.mov", "B1/a.mov", "A1/a.mov", "New/Day1/a.mov"}) {
    disk.file(file);
  }
  // A folder that bears the name of the file, for the row that checks the kind.
  disk.folder("Dir/a.mov");
  struct Case {
    const char* name;
    std::string missing;
    std::string project;  // relative to the disk
    std::vector<std::string> candidates;
    std::optional<std::string> winner;
    std::string from;
    std::string to;
  };
  // In the first row A shares Day1/a.mov, two components, and B shares three, so B wins and the
  // pair is what remains in front: /Old and B. In the second both share two, and Job wins through
  // the project's own place although X is shorter. With only the name shared, as for Q, the pair
  // is the two parent folders. In the fifth row A1 wins although B1 is listed first.
  const Case cases[] = {
      {"more shared components win",
       "/Old/Shoot/Day1/a.mov",
       "Job/Edit.aep",
       {"A/Day1/a.mov", "B/Shoot/Day1/a.mov"},
       "B/Shoot/Day1/a.mov",
       "/Old",
       disk / "B"},
      {"the project's own area wins a tie",
       "/Old/Shoot/a.mov",
       "Job/Shoot/Cuts/Edit.aep",
       {"X/Shoot/a.mov", "Job/Shoot/a.mov"},
       "Job/Shoot/a.mov",
       "/Old",
       disk / "Job"},
      {"otherwise the shorter path",
       "/Old/Shoot/a.mov",
       "Else/Edit.aep",
       {"Job/Shoot/a.mov", "X/Shoot/a.mov"},
       "X/Shoot/a.mov",
       "/Old",
       disk / "X"},
      {"with only the name shared the shorter path, wherever the project is",
       "/Old/Stuff/a.mov",
       "Z/Deeper/Edit.aep",
       {"Z/Deeper/a.mov", "Q/a.mov"},
       "Q/a.mov",
       "/Old/Stuff",
       disk / "Q"},
      {"then plain order", "/Old/a.mov", "Job/Edit.aep", {"B1/a.mov", "A1/a.mov"}, "A1/a.mov", "/Old", disk / "A1"},
      {"a PC path",
       "C:\\Media\\Day1\\a.mov",
       "Job/Edit.aep",
       {"New/Day1/a.mov"},
       "New/Day1/a.mov",
       "C:/Media",
       disk / "New"},
      {"the kind and existence are checked",
       "/Old/a.mov",
       "Job/Edit.aep",
       {"Dir/a.mov", "Gone/a.mov"},
       std::nullopt,
       "",
       ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const std::string project = disk / each.project;
    const Scan::Result scan{
        .root = disk / "Job", .projects = {project}, .links = {testing::found(project, each.missing, kMissing)}};
    Relink::Options options;
    // These are what look would have returned: full paths under the lower-cased file name.
    for (const auto& candidate : each.candidates) options.places["a.mov"].push_back(disk / candidate);
    const Relink plan(scan, options);
    // A folder of that name and a path with nothing there are both turned down, so the file is
    // lost and there is no group to inspect.
    if (!each.winner) {
      EXPECT_TRUE(plan.groups.empty());
      EXPECT_EQ(plan.lost.size(), 1u);
      continue;
    }
    ASSERT_EQ(plan.groups.size(), 1u);
    const auto& group = plan.groups[0];
    EXPECT_EQ(group.way, RelinkWay::guess);
    EXPECT_EQ(group.files[0].to, disk / *each.winner);
    EXPECT_EQ(group.from, each.from);
    EXPECT_EQ(group.to, each.to);
    EXPECT_FALSE(group.on);  // guesses wait for the user's tick
    // Nothing is counted while the only group is unticked, though its file was found.
    EXPECT_EQ(plan.files, 0);
  }

  // The key is the lower-cased name; with no candidate a possible match is taken, unticked.
  const std::string project = disk / "Job/Edit.aep";
  const std::string maybe = disk / "Q/a.mov";
  // A.MOV is looked up as a.mov and gets a guess. For b.mov there is no entry in the places, so
  // the possible match from the scan itself is used.
  const Scan::Result scan{.root = disk / "Job",
                          .projects = {project},
                          .links = {testing::found(project, "/Old/A.MOV", kMissing),
                                    testing::found(project, "/Old/b.mov", Standing::possible, maybe)}};
  Relink::Options options;
  options.places["a.mov"] = {disk / "A1/a.mov"};
  const Relink plan(scan, options);
  ASSERT_EQ(plan.groups.size(), 2u);
  EXPECT_EQ(plan.groups[0].way, RelinkWay::guess);
  EXPECT_EQ(plan.groups[1].way, RelinkWay::possible);
  EXPECT_EQ(plan.groups[1].files[0].to, maybe);
  EXPECT_FALSE(plan.groups[1].on);
}

// Endings such as _relinked, _collected and a copy number are taken off a name before _relinked is
// added, so copies of copies do not pile them up.
TEST(RelinkPlan, NamesBesideTheOriginals) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::vector<std::string> projects;
    std::vector<std::string> to;
  };
  // In the first row "Edit_relinked 2" comes down to Edit, and the plain name is free. In the
  // second the plain name is on disk and the 2 belongs to the project itself, so 3 is next. In the
  // third neither target exists yet, so the plan also has to remember the names it has already
  // given out.
  const Case cases[] = {
      {"a numbered copy gets the plain name", {}, {"Edit_relinked 2.prproj"}, {"Edit_relinked.prproj"}},
      {"and the next free number when that is taken (it holds the 2 itself)",
       {"Edit_relinked.prproj"},
       {"Edit_relinked 2.prproj"},
       {"Edit_relinked 3.prproj"}},
      {"two originals of one name: the first in plan order takes the plain name",
       {},
       {"Edit.aep", "Edit_collected.aep"},
       {"Edit_relinked.aep", "Edit_relinked 2.aep"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    FolderBuilder disk;
    const std::string job = disk.folder("Job");
    disk.file("New/a.mov");
    for (const auto& file : each.existing) disk.file("Job/" + file);
    Scan::Result scan{.root = job};
    for (const auto& name : each.projects) {
      const std::string project = disk.file("Job/" + name);
      scan.projects.push_back(project);
      scan.links.push_back(testing::found(project, "/Old/a.mov", kMissing));
      // A found relative link, there to show that it stays out of the map when the copy lies
      // beside the original.
      scan.links.push_back(testing::found(project, "Footage/b.mov", kInside, job + "/Footage/b.mov"));
    }
    Relink::Options options;
    options.picks["/Old/a.mov"] = disk / "New/a.mov";
    const Relink plan(scan, options);
    // An ASSERT, since the loop reads both lists by the same index.
    ASSERT_EQ(plan.projects.size(), each.to.size());
    for (std::size_t at = 0; at < each.to.size(); ++at) {
      EXPECT_EQ(plan.projects[at].to, job + "/" + each.to[at]);
      // Beside the original, relative links still find their files: nothing is pinned.
      EXPECT_EQ(plan.projects[at].map, (std::map<std::string, std::string>{{"/Old/a.mov", disk / "New/a.mov"}}));
    }
  }
}

// A copy in _relinked lies one folder deeper, so Footage/b.mov would be looked for in
// _relinked/Footage. Found links are therefore pinned, that is, put in the map with their full
// path.
TEST(RelinkPlan, FolderOutputPinsFoundLinks) {
  FolderBuilder disk;
  const std::string job = disk.folder("Job");
  const std::string fresh = disk.file("New/a.mov");
  const std::string edit = disk.file("Job/Edit.aep");
  // This project already lies where the copies go, so its copy stays in the same folder and its
  // relative link still leads to the file.
  const std::string cut = disk.file("Job/_relinked/Cut_relinked.aep");
  const std::string unticked = disk.file("Job/Old.aep");
  const std::string tile = disk.file("Job/tex/wood_1001.exr");
  const Scan::Result scan{
      .root = job,
      .projects = {edit, cut, unticked},
      .links = {testing::found(edit, "/Old/a.mov", kMissing),
                testing::found(edit, "Footage/b.mov", kInside, job + "/Footage/b.mov"),
                testing::found(edit, "/Volumes/X/l.mov", Standing::locked),
                testing::found(edit, "tex/wood_<UDIM>.exr", kInside, tile),
                testing::found(edit, "/Volumes/Y/e.mov", Standing::elsewhere, "/Volumes/Y/e.mov"),
                testing::found(edit, "/Old/c.mov", kMissing), testing::found(cut, "/Old/a.mov", kMissing),
                testing::found(cut, "../Footage/b.mov", kInside, job + "/Footage/b.mov"),
                testing::found(unticked, "/Old/a.mov", kMissing)},
  };
  Relink::Options options;
  options.picks["/Old/a.mov"] = fresh;
  options.output = Relink::Output::folder();
  // Unticked, to show that such a project gets neither a name nor a map.
  options.ticks[unticked] = false;
  const Relink plan(scan, options);
  ASSERT_EQ(plan.projects.size(), 3u);
  EXPECT_EQ(plan.output, Relink::Output::folder());

  EXPECT_EQ(plan.projects[0].to, job + "/_relinked/Edit_relinked.aep");
  // c.mov is lost and has no entry. The tiles were found through wood_1001.exr, but the map keeps
  // <UDIM>, as a single tile's name would cut the link down to that one.
  EXPECT_EQ(plan.projects[0].map, (std::map<std::string, std::string>{
                                      {"/Old/a.mov", fresh},
                                      {"Footage/b.mov", job + "/Footage/b.mov"},
                                      {"/Volumes/X/l.mov", "/Volumes/X/l.mov"},  // locked, not found: its full path
                                      {"tex/wood_<UDIM>.exr", job + "/tex/wood_<UDIM>.exr"},
                                      {"/Volumes/Y/e.mov", "/Volumes/Y/e.mov"},
                                  }));
  // Only a.mov counts as relinked; the four pinned links do not.
  EXPECT_EQ(plan.projects[0].files, 1);
  // Already in a "_relinked" folder: the copy goes beside it there, nothing pinned.
  EXPECT_EQ(plan.projects[1].to, job + "/_relinked/Cut_relinked 2.aep");
  EXPECT_EQ(plan.projects[1].map, (std::map<std::string, std::string>{{"/Old/a.mov", fresh}}));
  EXPECT_EQ(plan.projects[2].to, "");
  EXPECT_TRUE(plan.projects[2].map.empty());
}

// A project follows when it opens another that will be written, since the copy it should open has
// a new name. C can follow only once B does, and B only because of A, so one pass in the scan's
// order of C, B, A would miss C.
TEST(RelinkPlan, FollowersOverSeveralPasses) {
  FolderBuilder disk;
  const std::string job = disk.folder("Job");
  const std::string fresh = disk.file("New/a.mov");
  // The text is nine characters long, which the size check below relies on.
  const std::string a = disk.file("Job/A.aep", "a project");
  const std::string b = disk.file("Job/B.aep");
  const std::string c = disk.file("Job/C.aep");
  const std::string d = disk.file("Job/D.aep");
  disk.symlink("Job/A link.aep", a);
  const Scan::Result scan{
      .root = job,
      .projects = {c, b, a, d},
      .links = {testing::found(c, "B.aep", kInside, b),                         // C opens B
                testing::found(b, "A link.aep", kInside, job + "/A link.aep"),  // B opens A, through a link
                testing::found(b, "/Old/nowhere.mov", kMissing),                // lost: B is planned but fixes nothing
                testing::found(a, "/Old/a.mov", kMissing), testing::found(d, "A.aep", kInside, a)},
  };
  Relink::Options options;
  options.picks["/Old/a.mov"] = fresh;
  // D opens A just as B does, so the missing tick is the only thing that keeps it out.
  options.ticks[d] = false;  // an unticked project never follows
  const Relink plan(scan, options);
  // B and A have missing links and come first, in the scan's order. C has none and is added at the
  // end, when it turns out to follow.
  EXPECT_EQ(froms(plan.projects), (std::vector<std::string>{b, a, c}));
  EXPECT_TRUE(plan.projects[0].follows);
  // B's one missing link is lost, so it is written for the sake of following alone.
  EXPECT_EQ(plan.projects[0].files, 0);
  EXPECT_FALSE(plan.projects[1].follows);
  EXPECT_TRUE(plan.projects[2].follows);
  EXPECT_TRUE(plan.projects[2].on);
  EXPECT_EQ(plan.projects[2].leads, (std::map<std::string, std::string>{{"B.aep", b}}));
  // The link's text is kept as the key, while the value is A's own path and not that of the
  // symbolic link.
  EXPECT_EQ(plan.projects[0].leads, (std::map<std::string, std::string>{{"A link.aep", a}}));
  EXPECT_EQ(plan.projects[1].bytes, 9);
  EXPECT_EQ(froms(plan.writes()), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(plan.projects[2].to, job + "/C_relinked.aep");

  // Replacing originals: every project's copy is itself, and nothing follows.
  options.output = Relink::Output::replace(disk / "Backups");
  // The originals keep their paths, so links between projects still lead to the right file. C has
  // no reason left to be in the plan, and B stays only because of its lost link.
  const Relink replaced(scan, options);
  EXPECT_EQ(froms(replaced.projects), (std::vector<std::string>{b, a}));
  for (const auto& project : replaced.projects) {
    EXPECT_EQ(project.to, project.from);
    EXPECT_FALSE(project.follows);
  }
  EXPECT_EQ(replaced.projects[1].map, (std::map<std::string, std::string>{{"/Old/a.mov", fresh}}));
  // B no longer follows and has nothing to relink, so A alone is written.
  EXPECT_EQ(froms(replaced.writes()), (std::vector<std::string>{a}));
}

// A <UDIM> link stands for a set of tiles, so a rule is tested by looking for a tile in the moved
// folder and not for a file of the literal name.
TEST(RelinkPlan, UdimLinksFoundByRule) {
  FolderBuilder disk;
  const std::string job = disk.folder("Job");
  disk.file("New/tex/wood_1001.exr");
  disk.file("New/tex/WOOD_1002.exr");
  const std::string p = job + "/P.c4d";
  const Scan::Result scan{.root = job,
                          .projects = {p},
                          .links = {testing::found(p, "/Old/tex/wood_<UDIM>.exr", kMissing),
                                    testing::found(p, "/Old/tex/Metal_<UDIM>.exr", kMissing)}};
  Relink::Options options;
  options.rules = {{"/Old", disk / "New"}};
  const Relink plan(scan, options);
  ASSERT_EQ(plan.groups.size(), 1u);
  // The new path keeps the token and does not name the tile that was found.
  EXPECT_EQ(plan.groups[0].files[0].to, disk / "New/tex/wood_<UDIM>.exr");
  // No Metal tile is in New/tex, so this link counts against the rule, and that one shortfall is
  // enough to leave the group unticked.
  EXPECT_EQ(plan.groups[0].short_, (std::vector<std::string>{"/Old/tex/Metal_<UDIM>.exr"}));
  EXPECT_FALSE(plan.groups[0].on);
}

}  // namespace
}  // namespace vantrel
