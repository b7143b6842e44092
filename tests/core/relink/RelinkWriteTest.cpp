/*
 * Runs the writing half of a relink on small projects on a test disk and compares what lies there
 * afterwards with the record, gaps or message that came back. The fixture lays out one project
 * with a link that can be found and one that cannot, and keeps its bytes. Tests make a plan first,
 * and many then change the disk before the write, because a plan describes the disk as it was when
 * it was made. Most go through the fixture's write or message for a single project; the saves
 * during a replacement go through run, which collects failures by project instead of throwing
 * them. Hooks and the way of exchanging files are shared settings, so the tests set them before
 * the step they steer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stop_token>

#include "core/files/CopyMarks.h"
#include "core/files/SafeMoves.h"
#include "core/files/Sameness.h"
#include "core/files/VerifiedCopy.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Dates.h"
#include "core/platform/Env.h"
#include "core/platform/FileCopy.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Xattr.h"
#include "core/relink/Relink.h"
#include "tests/support/FileTools.h"
#include "tests/support/RelinkJob.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::linkPaths;
using testing::media;
using testing::namesIn;
using testing::readAll;
using Output = Relink::Output;
using Paths = std::vector<std::string>;

// Expected where the saved version ends up at the original's place and no second file is needed
// beside it.
constexpr const char* kSavedMeanwhile = "It was saved while this was running. Nothing was changed.";

class RelinkWrite : public testing::RelinkJob {
 protected:
  void SetUp() override {
    RelinkJob::SetUp();
    disk.file("Job/Media/a.mov");
    // The first link has a file of its name in Job/Media, the second has none anywhere. A relink
    // therefore turns /Old/a.mov into Media/a.mov below the root and leaves /Gone/c.mov as it is.
    edit = disk.project("Job/Edit/a.aep", {media("/Old/a.mov"), media("/Gone/c.mov")});
    before = readAll(edit);
  }

  // The one project of the plan, written with its own map.
  Relink::Written write(const Relink& plan, const Cancel& cancel = {}) const {
    const auto writes = plan.writes();
    // A failed expectation doesn't end the function. With an empty plan, at(0) below throws
    // instead of reading past the end.
    EXPECT_EQ(writes.size(), 1u);
    return plan.writeProject(writes.at(0), writes.at(0).map, cancel);
  }

  // Turns the outcome into text, so that one comparison covers success and refusal: the error's
  // own words, or "written" when nothing was thrown. An unexpected exception shows up as a wrong
  // message.
  std::string message(const Relink& plan) const {
    try {
      write(plan);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "written";
  }

  // Lies beside Job, not in it, since a backup folder inside the checked folder is refused.
  // Nothing is created here, so a test can tell whether the write made it.
  std::string backups() const { return disk / "Backups"; }

  testing::StandInFormats formats;
  std::string edit;
  // The project as SetUp wrote it. Tests that lay the project down again with the same two links
  // compare with these bytes too, so they rely on equal links giving equal bytes.
  Bytes before;
};

TEST_F(RelinkWrite, CopiesBesideAndInAFolderAreVerifiedMarkedAndRecorded) {
  struct Case {
    Output output;
    std::string copy;
  };
  const Case cases[] = {{Output::beside(), "Edit/a_relinked.aep"}, {Output::folder(), "Edit/_relinked/a_relinked.aep"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.copy);
    // Taken before the write, so the record's date can't be earlier.
    const Date start = now();
    const auto written = write(plan(each.output));
    const std::string copy = job(each.copy);

    EXPECT_EQ(linkPaths(copy), (Paths{root + "/Media/a.mov", "/Gone/c.mov"}));
    EXPECT_FALSE(savedSinceMade(copy));
    EXPECT_EQ(readAll(edit), before);
    const auto& record = written.record;
    EXPECT_EQ(record.from, edit);
    EXPECT_EQ(record.to, copy);
    EXPECT_FALSE(record.backup);
    // The original still has its old content here, so its sum can be taken after the write. A
    // replacement has to use the bytes kept from before.
    EXPECT_EQ(record.fromSum, fileSum(edit));
    EXPECT_EQ(record.toSum, fileSum(copy));
    EXPECT_EQ(record.bytes, 0);
    EXPECT_GE(record.made, start);
    // A link that was missing and is not relinked is no gap.
    EXPECT_TRUE(written.gaps.empty());
    // Each case makes only one of these, and removing what isn't there is no error. With the known
    // results gone, the folder must hold the original alone, so a forgotten temporary would show.
    std::filesystem::remove_all(job("Edit/_relinked"));
    std::filesystem::remove(job("Edit/a_relinked.aep"));
    EXPECT_EQ(namesIn(job("Edit")), (Paths{"a.aep"}));
  }
}

// Both files exist while the plan is made and are gone when it is written, so the new links point
// at nothing. A copy beside the original is kept all the same, where a replacement would be
// refused. The project links b before a, yet the gaps are expected as a, then b; c.mov was missing
// before and is not among them.
TEST_F(RelinkWrite, ACopyThatWouldNotFindItsFilesIsKeptWithItsGaps) {
  disk.file("Job/Media/b.mov");
  disk.project("Job/Edit/a.aep", {media("/Old/b.mov"), media("/Old/a.mov"), media("/Gone/c.mov")});
  const Relink planned = plan();
  std::filesystem::remove(job("Media/a.mov"));
  std::filesystem::remove(job("Media/b.mov"));
  const auto written = write(planned);
  EXPECT_EQ(written.gaps, (Paths{"a.mov, used by a_relinked.aep", "b.mov, used by a_relinked.aep"}));
  EXPECT_TRUE(std::filesystem::exists(job("Edit/a_relinked.aep")));
}

TEST_F(RelinkWrite, ACopyThatOpensAnotherFileThanItsTargetSaysSo) {
  // Its relative location (the project's folder, then the name) is tried before the path.
  disk.project("Job/Edit/a.aep", {media("/Old/a.mov", 1, 1)});
  const Relink planned = plan();
  // Comes only after the plan has settled on Media/a.mov. The written link holds that path, but
  // the relative place finds Edit/a.mov first, so the copy would open the wrong file although the
  // right one exists.
  disk.file("Job/Edit/a.mov", "another");
  EXPECT_EQ(write(planned).gaps, (Paths{"a.mov, which opens another file, used by a_relinked.aep"}));
}

TEST_F(RelinkWrite, AProjectSavedSinceTheCheckIsWrittenOnlyWithTheSameLinks) {
  const Relink planned = plan(Output::folder());
  // Saved again with the same links: written.
  disk.project("Job/Edit/a.aep", {media("/Old/a.mov"), media("/Gone/c.mov")});
  // The date changes while the links stay equal, which shows that a new date alone doesn't refuse
  // the write.
  disk.modified("Job/Edit/a.aep", 2'000'000);
  EXPECT_EQ(message(planned), "written");
  // Clears the first copy, so that the listing at the end shows whether the refused write made the
  // folder again.
  std::filesystem::remove_all(job("Edit/_relinked"));

  // Saved with a link more: refused before anything is made.
  disk.project("Job/Edit/a.aep", {media("/Old/a.mov"), media("/Gone/c.mov"), media("/New/d.mov")});
  EXPECT_EQ(message(planned), "It was saved since it was checked. Check the folder again.");
  EXPECT_EQ(namesIn(job("Edit")), (Paths{"a.aep"}));
}

TEST_F(RelinkWrite, TheRelinkedFolderStaysWhenTheCopyFails) {
  ProjectFile::watchTemporariesForTesting([](const std::string& path) {
    // The disk gives back other bytes than were written.
    SafeFiles::storeWhole(path, view(std::string("broken")));
  });
  // The bytes read back differ from those meant to be written, so the temporary is dropped before
  // it gets the copy's name. The folder made for it stays, empty.
  EXPECT_EQ(message(plan(Output::folder())), "The copy didn't write correctly. Nothing was kept.");
  EXPECT_EQ(namesIn(job("Edit")), (Paths{"_relinked", "a.aep"}));
  EXPECT_TRUE(namesIn(job("Edit/_relinked")).empty());
}

TEST_F(RelinkWrite, SomethingAtTheCopysNameIsLeftAlone) {
  const Relink planned = plan();
  // The name was free when the plan was made. The write has to notice this itself and refuse,
  // neither overwriting the file nor choosing another name.
  disk.file("Job/Edit/a_relinked.aep", "mine");
  EXPECT_EQ(message(planned), "a_relinked.aep already exists.");
  EXPECT_EQ(testing::readText(job("Edit/a_relinked.aep")), "mine");
}

TEST_F(RelinkWrite, AReplacementBacksUpThenReplaces) {
  struct Case {
    const char* name;
    bool taken;  // a backup of that name is there already
    std::string backup;
  };
  // The backup repeats the project's path from the checked folder's name on: Job/Edit/a.aep goes
  // to Backups/Job/Edit/a.aep. If that name is taken, the new backup becomes "a 2.aep".
  const Case cases[] = {{"first", false, "Backups/Job/Edit/a.aep"}, {"taken", true, "Backups/Job/Edit/a 2.aep"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The case before left the relinked version here, so the original is laid down again.
    disk.project("Job/Edit/a.aep", {media("/Old/a.mov"), media("/Gone/c.mov")});
    if (each.taken) disk.file("Backups/Job/Edit/a.aep", "older");
    const auto written = write(plan(Output::replace(backups())));
    const std::string backup = disk / each.backup;

    EXPECT_EQ(readAll(backup), before);
    EXPECT_EQ(linkPaths(edit), (Paths{root + "/Media/a.mov", "/Gone/c.mov"}));
    const auto& record = written.record;
    EXPECT_EQ(record.from, edit);
    EXPECT_EQ(record.to, edit);
    EXPECT_EQ(record.backup, backup);
    // The original's path holds the new version by now, so the sum comes from the bytes kept in
    // SetUp.
    EXPECT_EQ(record.fromSum, sha256Hex(sha256(before)));
    EXPECT_EQ(record.toSum, fileSum(edit));
    EXPECT_TRUE(written.gaps.empty());
    EXPECT_EQ(namesIn(job("Edit")), (Paths{"a.aep"}));
    // The mark is an extended attribute, which some file systems don't keep. Where they do, it
    // holds the original's path, a line break and the backup's own path.
    if (testing::userXattrsWork(backups())) {
      const auto mark = Xattr::read(backup, Xattr::kBackup, 4096);
      ASSERT_TRUE(mark);
      EXPECT_EQ(asText(*mark), edit + "\n" + backup);
      EXPECT_TRUE(isBackup(backup));
    }
    // The new file is no copy of Vantrel's of its own.
    EXPECT_FALSE(Xattr::exists(edit, Xattr::kMade));
    std::filesystem::remove_all(backups());
  }
}

TEST_F(RelinkWrite, AReplacementIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string backup;
    std::function<void()> after;  // between the plan and the write
    std::string message;
  };
  // The order matters: the second case removes Media/a.mov and nothing puts it back, so a case
  // after it would plan without that file.
  const Case cases[] = {
      {"backup inside the folder",
       root + "/Backups",
       {},
       "\u201CBackups\u201D is inside \u201CJob\u201D. Choose a folder outside it."},
      {"a gap", disk / "Backups", [this] { std::filesystem::remove(job("Media/a.mov")); },
       "The new one wouldn't find a.mov, used by a.aep, so nothing was changed."},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Relink planned = plan(Output::replace(each.backup));
    // The first case has no step here, and calling an empty std::function would throw.
    if (each.after) each.after();
    EXPECT_EQ(message(planned), each.message);
    EXPECT_EQ(readAll(edit), before);
    EXPECT_EQ(namesIn(job("Edit")), (Paths{"a.aep"}));
    // Both refusals come before the backup, so not even its folder is made.
    EXPECT_FALSE(std::filesystem::exists(each.backup));
  }
}

// Another program saves the original while it is being replaced.
TEST_F(RelinkWrite, ASaveDuringTheReplacementIsNeverLost) {
  // The version the other program saves. Its second link differs from the original's, so its bytes
  // can't be mistaken for the original or the relinked version.
  const std::string text = testing::TextProject::bytes({media("/Old/a.mov"), media("/Saved/new.mov")});
  const Bytes userVersion(text.begin(), text.end());
  const auto save = [&userVersion](const std::string& path) { SafeFiles::storeWhole(path, userVersion); };
  enum class Place { user, relinked };
  struct Case {
    const char* name;
    bool exchanges;  // the file system can exchange two files
    std::function<void(Relink::WriteStep, const std::string&)> hook;
    std::string message;
    Place atOriginal;
    Paths names;                 // what the project's folder holds afterwards
    std::string keptSaved = {};  // where else the saved version is
  };
  // Makes a hook that acts at one step only, on the path that step reports. That path need not be
  // the original's: once the original is set aside, the save goes into the set-aside file.
  const auto at = [](Relink::WriteStep when, std::function<void(const std::string&)> act) {
    return [when, act](Relink::WriteStep step, const std::string& path) {
      if (step == when) act(path);
    };
  };
  // A lambda can't capture a member by its name, so the hook below gets a local copy of the path.
  std::string edit_ = edit;
  const Case cases[] = {
      {"nothing saved", true, {}, "written", Place::relinked, {"a.aep"}},
      {"nothing saved, no exchange", false, {}, "written", Place::relinked, {"a.aep"}},
      {"saved once the backup was made",
       true,
       at(Relink::WriteStep::backedUp, save),
       kSavedMeanwhile,
       Place::user,
       {"a.aep"}},
      {"saved just before the exchange",
       true,
       at(Relink::WriteStep::beforeSwap, save),
       kSavedMeanwhile,
       Place::user,
       {"a.aep"}},
      {"saved just before the exchange, no exchange",
       false,
       at(Relink::WriteStep::beforeSwap, save),
       kSavedMeanwhile,
       Place::user,
       {"a.aep"}},
      {"saved into the set-aside original",
       false,
       at(Relink::WriteStep::setAside, save),
       kSavedMeanwhile,
       Place::user,
       {"a.aep"}},
      {"saved anew while the original was set aside",
       false,
       at(Relink::WriteStep::setAside, [&save, edit_](const std::string&) { save(edit_); }),
       "It was saved while this was running, so it wasn't replaced. Another version of it is kept beside it as "
       "\u201Ca 2.aep\u201D.",
       Place::user,
       {"a 2.aep", "a.aep"}},
      {"saved before the exchange, and the exchange cannot be undone",
       true,
       [&save](Relink::WriteStep step, const std::string& path) {
         // The save lands just before the exchange, so the exchange moves it out of the original's
         // place. Switching exchanges off right afterwards blocks the way back: the relinked
         // version stays, and the saved one is kept as "a 2.aep".
         if (step == Relink::WriteStep::beforeSwap) save(path);
         if (step == Relink::WriteStep::swapped) SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::unsupported);
       },
       "It was saved while this was running, and the saved version couldn't be put back in its place. The relinked "
       "version is there now. The saved version is kept beside it as \u201Ca 2.aep\u201D.",
       Place::relinked,
       {"a 2.aep", "a.aep"},
       "Job/Edit/a 2.aep"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Earlier cases leave the saved or the relinked version here. Starting from the original again
    // also keeps the comparison of the backup with the first bytes valid.
    disk.project("Job/Edit/a.aep", {media("/Old/a.mov"), media("/Gone/c.mov")});
    SafeFiles::setExchangeWay(each.exchanges ? SafeFiles::ExchangeWay::best : SafeFiles::ExchangeWay::unsupported);
    Relink::setWriteHookForTesting(each.hook);
    const Relink planned = plan(Output::replace(backups()));
    const auto done = planned.run();
    // Both settings outlive the case, so they are put back before anything is checked. The last
    // case's hook also changes the exchange way itself.
    Relink::setWriteHookForTesting({});
    SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::best);

    if (each.message == "written") {
      EXPECT_TRUE(done.failed.empty());
      EXPECT_EQ(done.made.size(), 1u);
    } else {
      EXPECT_EQ(done.failed, (std::map<std::string, std::string>{{edit, each.message}}));
      // No record for a replacement that did not stand.
      EXPECT_TRUE(done.made.empty());
    }
    if (each.atOriginal == Place::user) {
      EXPECT_EQ(fileSum(edit), sha256Hex(sha256(userVersion)));
    } else {
      EXPECT_EQ(linkPaths(edit), (Paths{root + "/Media/a.mov", "/Gone/c.mov"}));
    }
    if (!each.keptSaved.empty()) {
      EXPECT_EQ(readAll(disk / each.keptSaved), userVersion);
    }
    // Besides the versions the message speaks of, no temporary or set-aside file may remain.
    EXPECT_EQ(namesIn(job("Edit")), each.names);
    // The backup is kept whatever followed, and it is the original as it was.
    EXPECT_EQ(readAll(backups() + "/Job/Edit/a.aep"), before);
    std::filesystem::remove_all(backups());
    // Only some cases leave this file; for the others the call does nothing. Left in place, it
    // would show up in the next case's listing.
    std::filesystem::remove(job("Edit/a 2.aep"));
  }
}

TEST_F(RelinkWrite, ACancelledReplacementLeavesTheOriginalAndNoFiles) {
  std::stop_source stop;
  // Without a clone the files are copied in steps, and only then does copyStep get its turn to ask
  // for the stop.
  env.clone = [](const std::string&, const std::string&) { return false; };
  env.copyStep = [&stop](CopyStep, int, const std::string&) { stop.request_stop(); };
  EXPECT_THROW(write(plan(Output::replace(backups())), stop.get_token()), Cancelled);
  EXPECT_EQ(readAll(edit), before);
  EXPECT_EQ(namesIn(job("Edit")), (Paths{"a.aep"}));
  // The backup was being copied when the stop came, and no part of it may stay.
  EXPECT_TRUE(namesIn(backups() + "/Job/Edit").empty());
}

TEST_F(RelinkWrite, WithoutExtendedAttributesAReplacementStillWorks) {
  // The backup's mark can't be written anywhere on the test disk. The replacement must go through
  // regardless, and isBackup then no longer recognises the backup.
  env.noAttributesBelow = disk.path();
  const auto written = write(plan(Output::replace(backups())));
  EXPECT_EQ(readAll(*written.record.backup), before);
  EXPECT_FALSE(isBackup(*written.record.backup));
  EXPECT_EQ(linkPaths(edit), (Paths{root + "/Media/a.mov", "/Gone/c.mov"}));
  EXPECT_EQ(namesIn(job("Edit")), (Paths{"a.aep"}));
}

TEST_F(RelinkWrite, SwapInWithoutAChangeLeavesOnlyTheNewFile) {
  for (const bool exchanges : {true, false}) {
    SCOPED_TRACE(exchanges);
    SafeFiles::setExchangeWay(exchanges ? SafeFiles::ExchangeWay::best : SafeFiles::ExchangeWay::unsupported);
    const std::string original = disk.file("Swap/a.aep", "old");
    const std::string temporary = disk.file("Swap/.new.aep", "new");
    // Both sums are taken right here, so neither file counts as changed meanwhile. The result must
    // be the same with and without an exchange: the new content under the original's name and the
    // old content gone.
    Relink::swapIn(temporary, original, fileSum(original), fileSum(temporary));
    EXPECT_EQ(testing::readText(original), "new");
    EXPECT_EQ(namesIn(disk / "Swap"), (Paths{"a.aep"}));
  }
}

TEST_F(RelinkWrite, ALeftoverIsRemovedOnlyWhenItIsTheNewFile) {
  const std::string original = disk.file("Drop/a.aep", "saved");
  const std::string ours = disk.file("Drop/.ours.aep", "new");
  EXPECT_EQ(Relink::dropLeftover(ours, fileSum(ours), original), std::nullopt);
  const std::string theirs = disk.file("Drop/.theirs.aep", "user's");
  // The sum belongs to "new" but the file holds "user's", so it is not the program's own and must
  // not be deleted. It moves beside the original, where a.aep is taken, and the name it got is
  // returned.
  EXPECT_EQ(Relink::dropLeftover(theirs, sha256Hex(sha256(view(std::string("new")))), original), disk / "Drop/a 2.aep");
  EXPECT_EQ(testing::readText(disk / "Drop/a 2.aep"), "user's");
  // A leftover that is already gone is no error, and there is no kept file to name.
  EXPECT_EQ(Relink::dropLeftover(disk / "Drop/.none.aep", "x", original), std::nullopt);
  EXPECT_EQ(namesIn(disk / "Drop"), (Paths{"a 2.aep", "a.aep"}));
}

}  // namespace
}  // namespace vantrel
