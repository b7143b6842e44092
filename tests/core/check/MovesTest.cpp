#include <gtest/gtest.h>
#include <unistd.h>

#include "core/check/Moves.h"
#include "tests/support/FolderBuilder.h"

namespace vantrel {
namespace {

using testing::FolderBuilder;

TEST(Moves, BeforeMapsWhereAPathWillBeToWhereItIsNow) {
  const Moves plan({{"/Work/Job", "/Volumes/Archive/Job"}}, Moves::Arrival::withThisMachine);
  Moves alone = plan;
  alone.alone = true;
  const Moves empty;
  const Moves emptyAlone({}, Moves::Arrival::alone);
  struct Case {
    const Moves& plan;
    const char* path;
    std::optional<std::string> now;
  };
  const Case cases[] = {
      {plan, "/Volumes/Archive/Job/a.mov", "/Work/Job/a.mov"},
      {plan, "/volumes/archive/job/a.mov", "/Work/Job/a.mov"},  // case ignored
      {plan, "/Volumes/Archive/Job", "/Work/Job"},
      {plan, "/Volumes/Archive/Jobs/a.mov", "/Volumes/Archive/Jobs/a.mov"},  // Jobs is not Job
      {plan, "/Work/Job/a.mov", std::nullopt},                               // emptied by the move
      {plan, "/work/job", std::nullopt},
      {plan, "/Other/a.mov", "/Other/a.mov"},
      {alone, "/Volumes/Archive/Job/a.mov", "/Work/Job/a.mov"},
      {alone, "/Other/a.mov", std::nullopt},
      {empty, "/Other/a.mov", "/Other/a.mov"},
      {emptyAlone, "/Other/a.mov", std::nullopt},
      // Case mapping of letters beyond ASCII, and either normal form.
      {Moves({{"/Work/Äbc", "/X/Öl"}}, Moves::Arrival::withThisMachine), "/x/\u00F6l/a.mov", "/Work/Äbc/a.mov"},
      {Moves({{"/Work/Äbc", "/X/Öl"}}, Moves::Arrival::withThisMachine), "/X/O\u0308l/a.mov", "/Work/Äbc/a.mov"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.plan.before(c.path), c.now) << c.path;
}

TEST(Moves, APrefixFitsAtASlashWhateverTheCaseOrForm) {
  struct Case {
    const char* path;
    const char* prefix;
    std::optional<std::string> rest;
  };
  const Case cases[] = {
      {"/Work/Job/a", "/work/JOB", "/a"},
      {"/Work/Job", "/Work/Job", ""},
      {"/Work/Job//a", "/Work/Job", "//a"},
      {"/Work/Jobs/a", "/Work/Job", std::nullopt},
      {"/Work", "/Work/Job", std::nullopt},
      {"/Work/Cafe\u0301/a", "/Work/Caf\u00E9", "/a"},
      {"/Work/Caf\u00E9/a", "/work/CAFE\u0301", "/a"},
      {"/Work/\u00C9t\u00E9/a", "/work/\u00E9T\u00C9", "/a"},
      {"/Work/Cafe\u0301s/a", "/Work/Caf\u00E9", std::nullopt},
      {"/Work/Cafe\u0301", "/Work/Cafe", std::nullopt},
      {"/Work/Caf", "/Work/Caf\u00E9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(restAfter(c.path, c.prefix), c.rest) << c.path << " " << c.prefix;
}

TEST(Moves, MovedPathAndCarrying) {
  EXPECT_EQ(movedPath("/Work/Job", "/Work/Job", "/X"), "/X");
  EXPECT_EQ(movedPath("/Work/Job/a/b.mov", "/work/JOB", "/X"), "/X/a/b.mov");
  EXPECT_EQ(movedPath("/Work/Jobber/a", "/Work/Job", "/X"), std::nullopt);
  EXPECT_EQ(movedPath("/Work", "/Work/Job", "/X"), std::nullopt);

  // The first pair that fits carries the path.
  const Moves plan({{"/A/B", "/C"}, {"/A", "/D"}}, Moves::Arrival::withThisMachine);
  EXPECT_EQ(plan.carried("/A/B/x"), "/C/x");
  EXPECT_EQ(plan.carried("/A/E/x"), "/D/E/x");
  EXPECT_EQ(plan.carried("/F/x"), "/F/x");
}

TEST(Moves, ProblemsAreNamedInOrder) {
  FolderBuilder disk;
  const std::string job = disk.folder("Work/Job");
  const std::string footage = disk.folder("Work/Job/Footage");
  const std::string job2 = disk.folder("Work/Job2");
  const std::string a = disk.folder("A");
  const std::string b = disk.folder("B");
  const std::string free = disk / "Free";
  struct Case {
    const char* what;
    std::vector<Moves::Pair> pairs;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"nothing to check", {}, std::nullopt},
      {"a sound plan", {{job, free}}, std::nullopt},
      {"gone", {{disk / "Gone", free}}, "\u201CGone\u201D isn't there any more."},
      {"relative address", {{job, "Elsewhere/Job"}}, "Choose where \u201CJob\u201D goes."},
      {"same address", {{job, job}}, "Choose where \u201CJob\u201D goes."},
      {"into itself", {{job, job + "/Old"}}, "\u201CJob\u201D can't move into itself."},
      {"into itself, other case", {{job, disk / "work/job/Old"}}, "\u201CJob\u201D can't move into itself."},
      {"a folder inside one that moves",
       {{job, free}, {footage, disk / "Footage"}},
       "\u201CFootage\u201D already moves with \u201CJob\u201D."},
      {"the same folder twice",
       {{job, free}, {job, disk / "Other"}},
       "\u201CJob\u201D already moves with \u201CJob\u201D."},
      {"an address inside one that moves",
       {{a, b + "/C"}, {b, disk / "E"}},
       "\u201CB\u201D moves too. Give \u201CA\u201D an address that doesn't."},
      {"two to one address", {{a, free}, {b, disk / "free"}}, "Two folders can't have the same address."},
      {"something there", {{job, job2}}, "There's already something at " + job2 + "."},
      {"something there that moves away", {{job, job2}, {job2, free}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Moves(c.pairs, Moves::Arrival::withThisMachine).problem(), c.problem) << c.what;
  // The plan's `alone` plays no part.
  EXPECT_EQ(Moves({{job, job2}}, Moves::Arrival::alone).problem(), "There's already something at " + job2 + ".");
}

TEST(Moves, ACaseOnlyRenameIsNoProblemOnlyForOneFolder) {
  FolderBuilder disk;
  const std::string job = disk.folder("Work/Job");
  // This disk keeps names of other case apart: a case-only rename is no problem while
  // nothing else is there...
  EXPECT_EQ(Moves({{job, disk / "Work/JOB"}}, Moves::Arrival::withThisMachine).problem(), std::nullopt);
  // ...but another folder of that name is in the way, however the names compare.
  const std::string other = disk.folder("Work/job");
  EXPECT_EQ(Moves({{job, other}}, Moves::Arrival::withThisMachine).problem(),
            "There's already something at " + other + ".");
  // Plans match folders without regard to case, so two folders of one name in two
  // cases cannot both move: the plan could not tell their paths apart.
  EXPECT_EQ(Moves({{job, disk / "Free"}, {other, disk / "Other"}}, Moves::Arrival::withThisMachine).problem(),
            "\u201CJob\u201D already moves with \u201Cjob\u201D.");

  // Where the disk takes both names for one item (as a disk that ignores case does; a
  // second hard link to a file plays it here), there is nothing in the way.
  const std::string file = disk.file("Work/clip.mov");
  ASSERT_EQ(::link(file.c_str(), (disk / "Work/CLIP.mov").c_str()), 0);
  EXPECT_EQ(Moves({{file, disk / "Work/CLIP.mov"}}, Moves::Arrival::withThisMachine).problem(), std::nullopt);
}

}  // namespace
}  // namespace vantrel
