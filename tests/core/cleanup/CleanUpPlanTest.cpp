/*
 * Checks how a plan turns facts into items that may go, are switched on and carry a reason, and
 * which sentence problem() gives when the search of other folders can't be relied on. A plan first
 * judges each fact by itself, then applies the user's tick, and then goes over the items again and
 * again, keeping originals that staying projects use. The facts are made by hand, but their files
 * are real, because the plan looks on disk for the copy. The tests of problem() pass in the time
 * and set the mount table, so that neither the clock nor the drives of the machine matter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/cleanup/CleanUp.h"
#include "core/platform/Drives.h"
#include "core/platform/Mounts.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Fact = CleanUp::Fact;
using Place = CleanUp::Place;

// What the plan decided for one original: whether it may go at all, whether it is chosen now, and
// the reason shown. The three are compared together because a reason can stand beside any of them;
// a newer original that the user ticked on is still on with its warning.
struct Outcome {
  bool can;
  bool on;
  std::optional<std::string> why;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Lets a failed comparison print the three values; a dash stands for no reason.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "can " << outcome.can << " on " << outcome.on << " why " << outcome.why.value_or("-");
}

class CleanUpPlan : public ::testing::Test {
 protected:
  // A fact for Job/<name>.aep whose copy Job/<name>_relinked.aep exists.
  Fact fact(const std::string& name) const {
    const std::string copy = dir.write("Job/" + name + "_relinked.aep", "copy");
    // The copy counts as opened, or the trash cases would all stop at the rule that asks for it to
    // be opened and saved first.
    return {.from = dir.write("Job/" + name + ".aep", "original"), .copy = copy, .bytes = 4, .opened = true};
  }

  static Outcome outcomeOf(const Fact& fact, const CleanUp::Options& options) {
    // With a single fact and no users, the passes over users have nothing to do, so the outcome
    // comes from the rules for one original alone.
    const CleanUp plan(CleanUp::Facts{.root = "/Job", .all = {fact}}, options);
    const auto& item = plan.items.at(0);
    EXPECT_EQ(item.from, fact.from);
    EXPECT_EQ(item.copy, fact.copy);
    EXPECT_EQ(item.bytes, fact.bytes);
    return {item.can, item.on, item.why};
  }

  testing::TempDir dir;
};

// Cases that meet several rules at once show which one wins. A newer original with its fault is
// refused under verify, as the fault rule comes first; without verify that rule lets it by, and
// the rule for newer ones offers it switched off.
TEST_F(CleanUpPlan, TheFirstRowThatAppliesDecides) {
  const std::string saved = "It was saved after its copy was made";
  const std::string broken = "\u201Ca_relinked.aep\u201D still misses a file";
  const std::string oneUnsure = "\u201Cx.prproj\u201D may use it, and couldn't be read";
  const std::string threeUnsure = "\u201Cx.prproj\u201D and 2 more may use it, and couldn't be read";
  struct Case {
    const char* name;
    std::function<void(Fact&)> change;
    Place place;
    bool verify;
    Outcome expected;
  };
  const Place beside = Place::beside();
  const Place trash = Place::trash();
  const Place chosen = Place::folder("/Elsewhere");
  const Case cases[] = {
      {"gone",
       [](Fact& f) {
         f.gone = true;
         // The fault is there to lose: being gone has to give the reason.
         f.faults = {"x"};
       },
       beside,
       true,
       {false, false, "It isn't where it was"}},
      {"copy missing, its fault",
       [](Fact& f) {
         // Nothing exists at the changed path. The last fault is the reason here, as faults of the
         // copy are listed after those of the original; verify is off, so the general rule for
         // faults can't be what refuses it.
         f.copy += ".none";
         f.faults = {"first", "last"};
       },
       beside,
       false,
       {false, false, "last"}},
      {"copy missing, no fault", [](Fact& f) { f.copy += ".none"; }, beside, true, {false, false, std::nullopt}},
      {"fault, verify",
       [&](Fact& f) {
         // Of several faults the first is shown, unlike the case of a missing copy.
         f.faults = {broken, "second"};
       },
       beside,
       true,
       {false, false, broken}},
      {"fault, trash", [&](Fact& f) { f.faults = {broken}; }, trash, false, {false, false, broken}},
      {"fault, offline",
       [](Fact& f) {
         f.faults = {"It's online only now"};
         // Being online only refuses the original even with verify off and a folder as the place,
         // where the same kind of fault would otherwise let it go.
         f.offline = true;
       },
       chosen,
       false,
       {false, false, "It's online only now"}},
      {"fault without verify goes", [&](Fact& f) { f.faults = {broken}; }, chosen, false, {true, true, std::nullopt}},
      {"trash, never opened",
       [](Fact& f) { f.opened = false; },
       trash,
       true,
       {false, false, "Open \u201Ca_relinked.aep\u201D and save it first"}},
      {"trash, only",
       [](Fact& f) { f.only = "\u201Cclip.mov\u201D"; },
       trash,
       true,
       {false, false, "\u201Ca_relinked.aep\u201D doesn't use \u201Cclip.mov\u201D"}},
      {"trash, the same files",
       [](Fact& f) { f.only = "the same files"; },
       trash,
       true,
       {false, false, "\u201Ca_relinked.aep\u201D doesn't use the same files"}},
      {"only elsewhere", [](Fact& f) { f.only = "the same files"; }, beside, true, {true, true, std::nullopt}},
      {"newer, verify",
       [&](Fact& f) {
         f.newer = true;
         f.faults = {saved};
       },
       beside,
       true,
       {false, false, saved}},
      {"newer",
       [&](Fact& f) {
         f.newer = true;
         f.faults = {saved};
       },
       beside,
       false,
       {true, false, saved}},
      {"unsure, trash", [](Fact& f) { f.unsure = {"/O/x.prproj"}; }, trash, true, {false, false, oneUnsure}},
      {"unsure",
       [](Fact& f) {
         // The first project is named and the others are counted: three unsure ones give the first
         // name and "2 more". Outside the trash the user may still decide, so it can go but starts
         // switched off.
         f.unsure = {"/O/x.prproj", "/O/y.aep", "/P/z.psd"};
       },
       beside,
       true,
       {true, false, threeUnsure}},
      {"clear", [](Fact&) {}, trash, true, {true, true, std::nullopt}},
  };
  for (const auto& c : cases) {
    // Each case changes its fact, so it gets a fresh one; the files are simply written again under
    // the same name.
    Fact f = fact("a");
    c.change(f);
    EXPECT_EQ(outcomeOf(f, {.place = c.place, .verify = c.verify}), c.expected) << c.name;
  }
}

// A tick overrides the starting state of an item only where it can go. It never makes a refused
// original possible, and it leaves the reason as it was, so a warning stays visible after the user
// ticked the item on.
TEST_F(CleanUpPlan, TicksOnlyWhereTheUserMayChoose) {
  struct Case {
    const char* name;
    std::function<void(Fact&)> change;
    bool tick;
    Outcome expected;
  };
  const std::string saved = "It was saved after its copy was made";
  const std::string unsure = "\u201Cx.prproj\u201D may use it, and couldn't be read";
  const Case cases[] = {
      {"newer ticked on",
       [&](Fact& f) {
         f.newer = true;
         f.faults = {saved};
       },
       true,
       {true, true, saved}},
      {"unsure ticked on", [](Fact& f) { f.unsure = {"/O/x.prproj"}; }, true, {true, true, unsure}},
      {"clear ticked off", [](Fact&) {}, false, {true, false, std::nullopt}},
      {"gone ticked on", [](Fact& f) { f.gone = true; }, true, {false, false, "It isn't where it was"}},
      {"offline ticked on",
       [](Fact& f) {
         f.faults = {"It's online only now"};
         f.offline = true;
       },
       true,
       {false, false, "It's online only now"}},
  };
  for (const auto& c : cases) {
    Fact f = fact("a");
    c.change(f);
    // Verify is off here, or the fault of the newer original would refuse it before its tick could
    // count.
    EXPECT_EQ(outcomeOf(f, {.verify = false, .ticks = {{f.from, c.tick}}}), c.expected) << c.name;
  }
  // A tick on another original changes nothing.
  EXPECT_EQ(outcomeOf(fact("a"), {.ticks = {{dir / "Job/b.aep", false}}}), (Outcome{true, true, std::nullopt}));
}

TEST_F(CleanUpPlan, OriginalsThatStayingProjectsUseStay) {
  // B's project links A; C's project links B; D links nothing of the plan.
  Fact a = fact("A");
  // Users are the paths of projects that link the file, so the chain runs from C over B to A.
  Fact b = fact("B");
  Fact c = fact("C");
  a.users = {b.from};
  b.users = {c.from};
  const auto plan = [&](const CleanUp::Options& options, Fact cFact) {
    // C comes in by value so that each check can pass its own variant while A and B stay the same.
    return CleanUp(CleanUp::Facts{.root = dir / "Job", .all = {a, b, std::move(cFact)}}, options);
  };
  const auto outcomes = [](const CleanUp& made) {
    std::vector<Outcome> out;
    for (const auto& item : made.items) out.push_back({item.can, item.on, item.why});
    return out;
  };
  const std::string aWhy = "\u201CB.aep\u201D uses it";
  const std::string bWhy = "\u201CC.aep\u201D uses it";

  // All on: all stay on.
  EXPECT_EQ(outcomes(plan({}, c)), (std::vector<Outcome>{{true, true, {}}, {true, true, {}}, {true, true, {}}}));

  // C ticked off: B goes off in the first pass, A in the second; both stay tickable.
  EXPECT_EQ(outcomes(plan({.ticks = {{c.from, false}}}, c)),
            (std::vector<Outcome>{{true, false, aWhy}, {true, false, bWhy}, {true, false, {}}}));

  // C cannot go: B is kept for good in the first pass, and so A in the second.
  Fact cGone = c;
  // Unlike a tick, this can't be undone by the user, so the originals that C holds back lose can
  // as well as on.
  cGone.gone = true;
  EXPECT_EQ(
      outcomes(plan({}, cGone)),
      (std::vector<Outcome>{{false, false, aWhy}, {false, false, bWhy}, {false, false, "It isn't where it was"}}));

  // A staying project outside the plan keeps A with can false.
  Fact alone = fact("E");
  // The user isn't among the facts, so it can't go in this plan and nothing the user ticks would
  // free the original.
  alone.users = {dir / "Job/Other.prproj"};
  const CleanUp outside(CleanUp::Facts{.root = dir / "Job", .all = {alone}}, {});
  EXPECT_EQ(outcomes(outside), (std::vector<Outcome>{{false, false, "\u201COther.prproj\u201D uses it"}}));
}

TEST_F(CleanUpPlan, AKeptOriginalKeepsItsUsersOriginalsInTheNextPass) {
  // D uses C, C uses B, B uses A, and D stays for a fault: every pass switches off one.
  Fact a = fact("A"), b = fact("B"), c = fact("C"), d = fact("D");
  // The order of the facts runs against the chain. In the first pass A and B still see their users
  // switched on and only C goes off, B follows in the second and A in the third, so a plan that
  // stopped after one or two passes would fail here.
  a.users = {b.from};
  b.users = {c.from};
  c.users = {d.from};
  // A fault is enough to keep D because the default options verify.
  d.faults = {"It can't be read"};
  const CleanUp made(CleanUp::Facts{.root = dir / "Job", .all = {a, b, c, d}}, {});
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(made.items[static_cast<std::size_t>(i)].on) << i;
    EXPECT_FALSE(made.items[static_cast<std::size_t>(i)].can) << i;
  }
  EXPECT_EQ(made.items[0].why, "\u201CB.aep\u201D uses it");
  EXPECT_EQ(made.items[2].why, "\u201CD.aep\u201D uses it");
  EXPECT_EQ(made.items[3].why, "It can't be read");
  EXPECT_TRUE(made.ready().empty());
  // The plan keeps the facts by the path of the original, and the passes change the items, not the
  // facts.
  EXPECT_EQ(made.facts.size(), 4u);
  EXPECT_EQ(made.facts.at(c.from).users, c.users);
}

// --- problem()

class CleanUpProblem : public ::testing::Test {
 protected:
  // The table is shared by the whole process, so the made-up one must not outlive the test.
  void TearDown() override { Mounts::setTable(std::nullopt); }

  // Without a date the folder is listed but no search of it has finished.
  static Others::Folder folder(std::string path, std::optional<Date> searched) {
    Others::Folder out(std::move(path));
    out.searched = searched;
    return out;
  }
};

TEST_F(CleanUpProblem, Sentences) {
  // The root is the only mount, so the folders under /Volumes, /run/media and /mnt are told to be
  // on drives by their paths, as when the drive isn't connected.
  Mounts::setTable(std::vector<Mount>{{.point = "/", .type = "ext4"}});
  const Date now = 1'000'000;
  const std::string notSearched = "\u201CWork\u201D hasn't been searched yet. Projects there may use these originals.";
  const std::string unfinished = "The search of other folders isn't finished.";
  const std::string general = "Other folders were last searched more than a day ago.";
  const auto driveStale = [](const std::string& name) {
    return "\u201C" + name +
           "\u201D was last searched more than a day ago. Connect its drive, or remove it under Other folders.";
  };
  struct Case {
    const char* name;
    std::vector<Others::Folder> folders;
    std::optional<std::string> expected;
  };
  // The folder around the job must be covered by a listed folder, itself or one above it; /srv/Wor
  // merely shares its first letters. After that, one folder never searched is enough to refuse,
  // and then one that is too old. The limit is 93,600 seconds, or 26 hours: an age of 93,599
  // passes and 93,600 doesn't. Of several stale drives the oldest search is named, so 300,000
  // seconds wins over 200,000.
  const Case cases[] = {
      {"empty index", {}, notSearched},
      {"other folder only", {folder("/srv/Elsewhere", now)}, notSearched},
      {"a sibling by prefix", {folder("/srv/Wor", now)}, notSearched},
      {"parent searched", {folder("/srv/Work", now - 10)}, std::nullopt},
      {"above the parent", {folder("/srv", now)}, std::nullopt},
      {"parent never searched", {folder("/srv/Work", std::nullopt)}, unfinished},
      {"another never searched", {folder("/srv/Work", now), folder("/srv/Other", std::nullopt)}, unfinished},
      {"93,599 s", {folder("/srv/Work", now - 93'599)}, std::nullopt},
      {"93,600 s", {folder("/srv/Work", now - 93'600)}, general},
      {"in the future", {folder("/srv/Work", now + 50'000)}, std::nullopt},
      {"stale elsewhere refuses here", {folder("/srv/Work", now), folder("/home/ann/Jobs", now - 200'000)}, general},
      {"stale Mac drive", {folder("/srv/Work", now), folder("/Volumes/Media/Jobs", now - 200'000)}, driveStale("Jobs")},
      {"stale Linux drive",
       {folder("/srv/Work", now), folder("/run/media/ann/Archive", now - 100'000)},
       driveStale("Archive")},
      {"stale mnt drive, the oldest named",
       {folder("/mnt/Old", now - 300'000), folder("/srv/Work", now), folder("/mnt/Older", now - 200'000)},
       driveStale("Old")},
  };
  for (const auto& c : cases) {
    Others others;
    others.folders = c.folders;
    // The job is /srv/Work/Job, so Work is the folder that has to be searched and that the first
    // sentence names.
    EXPECT_EQ(CleanUp::problem("/srv/Work/Job", others, now), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
