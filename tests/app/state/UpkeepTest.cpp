/*
 * Follows what happens to a Checker's reports after their check: relinked originals are counted,
 * fresh scans renew reports, and a changed others.json is taken up. The cases write the stores by
 * hand, open a Checker on them, check folders and then trigger the upkeep. Results are made in the
 * background and handed back in steps on the main thread, so a case has to let jobs finish and
 * then run the steps, which settle does in that order. Where handing back starts further writes, a
 * second settle is needed before the files are read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/state/Checker.h"
#include "app/state/HistoryStore.h"
#include "app/state/Upkeep.h"
#include "core/check/Others.h"
#include "core/files/CanonicalPath.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::finishJobs;
using testing::projectFolder;
using testing::readJson;
using testing::runSteps;
using testing::TempDir;
using testing::waitFor;

// Only the paths and the backup matter to these cases; the other fields are fixed filler.
Relink::Record record(std::string from, std::string to, std::optional<std::string> backup = std::nullopt) {
  return Relink::Record{.from = std::move(from),
                        .to = std::move(to),
                        .made = 1000,
                        .backup = std::move(backup),
                        .fromSum = "",
                        .toSum = "",
                        .bytes = 10};
}

void writeRecords(const TempDir& disk, const std::string& relative, const std::vector<Relink::Record>& records) {
  json::Json list = json::Json::array();
  for (const auto& each : records) list.push_back(each);
  disk.write(relative, list.dump());
}

// Goes through the JSON conversion of Others itself, so the file has the form the application
// reads. The folders are only listed, not searched, and need not exist.
void writeOthers(const TempDir& disk, const std::string& relative, const std::vector<std::string>& folders) {
  Others index;
  for (const auto& folder : folders) index.folders.emplace_back(folder);
  disk.write(relative, json::Json(index).dump());
}

TEST(UpkeepTest, OldProjectsAreOriginalsWithACopyElsewhereThatAreStillThere) {
  TempDir disk;
  const std::string spring = disk.folder("Jobs/Spring");
  const std::string empty = disk.folder("Jobs/Empty");
  // C is left out on purpose: its record below then points to an original that is gone.
  for (const char* name : {"A", "B", "D", "E", "Sub/G"})
    disk.write("Jobs/Spring/" + std::string(name) + ".prproj", "p");
  disk.write("Jobs/Other/F.prproj", "p");
  std::filesystem::create_directory_symlink(spring, disk / "Link To Spring");
  writeRecords(disk, "relinked.json",
               {
                   record(spring + "/A.prproj", spring + "/A_relinked.prproj"),            // a copy beside: counts
                   record(spring + "/B.prproj", spring + "/B.prproj", disk / "Backup/B"),  // replaced, backed up
                   record(spring + "/C.prproj", spring + "/C_relinked.prproj"),            // its original is gone
                   record(spring + "/D.prproj", spring + "/_relinked/D.prproj"),           // twice: once
                   record(spring + "/D.prproj", disk / "Elsewhere/D.prproj"),
                   record(spring + "/E.prproj", spring + "/E.prproj"),                   // written over itself
                   record(spring + "/Sub/G.prproj", spring + "/Sub/G_relinked.prproj"),  // deeper in the folder
                   record(disk / "Link To Spring/A.prproj", disk / "A copy.prproj"),     // another spelling of A
                   record(disk / "Jobs/Other/F.prproj", disk / "Jobs/Other/F_relinked.prproj"),
               });
  // Nine records come down to 4: B and E went to their own path, C is gone, D's two records count
  // once, and F lies outside the folders asked for. Empty and Spring Two get no entry, rather than
  // one with 0.
  const auto counts = Upkeep::oldCounts({spring, empty, disk / "Jobs/Spring Two"}, disk / "relinked.json");
  // A, D, G and the other spelling of A, which is counted as recorded.
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{spring, 4}}));

  // A record of the wrong type gives no counts instead of an exception, and so does a file that is
  // missing.
  disk.write("relinked.json", "[{\"from\": 1}]");
  EXPECT_TRUE(Upkeep::oldCounts({spring}, disk / "relinked.json").empty());
  EXPECT_TRUE(Upkeep::relinkRecords(disk / "nothing.json").empty());
}

class UpkeepChecker : public ::testing::Test {
 protected:
  void TearDown() override {
    // The checker was given the background by reference, so it has to go first. Both go while the
    // dialogs and the folder on disk still exist.
    checker.reset();
    background.reset();
  }

  // Waits until the stored list is read, so that no check gets in before it. On a second call the
  // new Checker is built before the old one is destroyed, so settle first.
  Checker& open() {
    checker = std::make_unique<Checker>(*background, dialogs, data);
    EXPECT_TRUE(waitFor([&] { return checker->recentRead(); }));
    return *checker;
  }

  // The wait compares canonical paths, because that is how a report names its root. The reference
  // points into the checker's state, so a case that needs the report after another check or
  // renewal has to copy it.
  const Report& checkAndWait(const std::string& folder) {
    checker->check(folder);
    EXPECT_TRUE(waitFor([&] {
      const Report* done = checker->state().done();
      return done != nullptr && done->root == canonicalPath(folder);
    }));
    return *checker->state().done();
  }

  // Lets every job end and runs what they hand back.
  void settle() {
    finishJobs(*background);
    runSteps();
  }

  TempDir disk;
  std::string data = disk.folder("Data/Vantrel");
  std::unique_ptr<Background> background = std::make_unique<Background>();
  FakeDialogs dialogs;
  std::unique_ptr<Checker> checker;
};

TEST_F(UpkeepChecker, OldProjectsAreRecountedAtEverySave) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 2);
  open();
  const std::string root = checkAndWait(spring).root;
  settle();
  EXPECT_TRUE(checker->old().empty());

  // A relink that wrote copies beside the originals, and one over an original.
  writeRecords(disk, "Data/Vantrel/relinked.json",
               {record(spring + "/Edit 1.prproj", spring + "/Edit 1_relinked.prproj"),
                record(spring + "/Comp 2.aep", spring + "/Comp 2.aep", disk / "Backup/Comp 2.aep")});
  // The renewal leads to a save, and the save to a recount. It finds 1: Edit 1 has its copy beside
  // it, while Comp 2 was written over itself.
  checker->renew(*checker->recent()[0]->scan, now());
  ASSERT_TRUE(waitFor([&] { return checker->old() == Checker::Old{{root, 1}}; }));

  // A new Checker counts after reading recent.json.
  settle();
  // Everything pending was settled first, so the new Checker finds a finished recent.json.
  open();
  ASSERT_TRUE(waitFor([&] { return checker->old() == Checker::Old{{root, 1}}; }));

  // The original put away: no entry at all for a count of 0.
  std::filesystem::remove(spring + "/Edit 1.prproj");
  // The save starts the recount that notices the missing original.
  checker->save();
  ASSERT_TRUE(waitFor([&] { return checker->old().empty(); }));
}

TEST_F(UpkeepChecker, OnlyTheNewestRecountPublishes) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 2);
  open();
  const std::string root = checkAndWait(spring).root;
  settle();
  std::vector<Checker::Old> published;
  // Connected only after settling, so the recount that belongs to the check itself is not among
  // the published ones.
  QObject::connect(checker.get(), &Checker::oldChanged, checker.get(),
                   [&](const Checker::Old& old) { published.push_back(old); });

  writeRecords(disk, "Data/Vantrel/relinked.json", {record(spring + "/Edit 1.prproj", spring + "/Edit 1 copy.prproj")});
  checker->recountOld();
  // The steps are not run here, so the count of 1 is still waiting when the records change.
  finishJobs(*background);  // the older recount has its count ready to hand back...
  writeRecords(disk, "Data/Vantrel/relinked.json",
               {record(spring + "/Edit 1.prproj", spring + "/Edit 1 copy.prproj"),
                record(spring + "/Comp 2.aep", spring + "/Comp 2 copy.aep")});
  checker->recountOld();  // ...when a newer one starts
  settle();
  // Had the older recount been published too, a count of 1 would stand before this one.
  EXPECT_EQ(published, (std::vector<Checker::Old>{Checker::Old{{root, 2}}}));
}

TEST_F(UpkeepChecker, AFreshScanRenewsTheFoldersReportsAndIsRecorded) {
  // Written before the Checker opens, so that the first checks already carry the index.
  writeOthers(disk, "Data/Vantrel/others.json", {disk / "Other"});
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 1);
  const std::string autumn = projectFolder(disk, "Jobs/Autumn Ad", 1);
  open();
  const Report springReport = checkAndWait(spring);
  const Report autumnReport = checkAndWait(autumn);
  ASSERT_TRUE(springReport.scan->others);
  checker->setShown(std::make_shared<const Report>(springReport));

  // The operation scans again after a new project appeared; its scan knows nothing of
  // the other folders.
  projectFolder(disk, "Jobs/Spring Ad/Later", 1);
  const Scan::Result fresh = Scan(spring).run();
  ASSERT_FALSE(fresh.others);
  // The caller gives the date of the renewal, and the report, the store and the history must all
  // carry exactly this value.
  const Date date = springReport.checked + 61.5;
  checker->renew(fresh, date);
  settle();  // the renewed report is made in the background

  ASSERT_EQ(checker->recent().size(), 2u);
  // Autumn was checked last and stands first. A renewal leaves the order alone, so Spring stays at
  // index 1.
  const Report& renewed = *checker->recent()[1];
  EXPECT_EQ(renewed.root, springReport.root);
  EXPECT_EQ(renewed.checked, date);
  // One project from the first check and one from the folder added later.
  EXPECT_EQ(renewed.projects, 2);
  // Carried over from the earlier report, since the fresh scan has none; without that, a renewal
  // would lose the index.
  EXPECT_EQ(renewed.scan->others, springReport.scan->others);
  EXPECT_EQ(checker->recent()[0]->checked, autumnReport.checked);
  EXPECT_EQ(checker->shown()->checked, date);
  EXPECT_EQ(checker->shown(), checker->recent()[1]);                  // one renewed report, shared
  EXPECT_EQ(checker->state().done()->checked, autumnReport.checked);  // the panel shows another folder
  settle();                                                           // the stores are written in the background
  EXPECT_EQ(readJson(data + "/recent.json")[1]["checked"].get<double>(), date);
  const auto checks = pastChecks(springReport.root, data);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].at, date);

  // This time it is the folder the panel shows, so its report has to change too.
  checker->renew(Scan(autumn).run(), date + 1);
  settle();
  EXPECT_EQ(checker->state().done()->checked, date + 1);
}

TEST_F(UpkeepChecker, TheNewestRenewalOfAFolderIsTheOneShownWhicheverIsMadeFirst) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 1);
  open();
  const Report springReport = checkAndWait(spring);
  settle();
  const Date date = springReport.checked + 10;
  // Both are made before either is taken on the main thread.
  checker->renew(Scan(spring).run(), date);
  checker->renew(Scan(spring).run(), date + 1);
  // Both results are handed back here, and the later call must win whichever job finished first.
  settle();
  ASSERT_EQ(checker->recent().size(), 1u);
  EXPECT_EQ(checker->recent()[0]->checked, date + 1);
  // The panel and the recent list share one report, not two equal ones.
  EXPECT_EQ(checker->state().shared(), checker->recent()[0]);
  settle();  // the stores are written in the background
  EXPECT_EQ(readJson(data + "/recent.json")[0]["checked"].get<double>(), date + 1);
  // Both were checks of the folder.
  EXPECT_EQ(pastChecks(springReport.root, data).size(), 3u);
}

TEST_F(UpkeepChecker, AFreshScanOfAFolderNotAmongTheRecentOnesRenewsOnlyTheShownReport) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 1);
  const std::string winter = projectFolder(disk, "Jobs/Winter Ad", 1);
  open();
  const Report springReport = checkAndWait(spring);
  // Winter is put in the window without a check, so it never enters the recent list.
  checker->setShown(std::make_shared<const Report>(Scan(winter).run()));
  checker->renew(Scan(winter).run(), 5000.25);
  settle();
  ASSERT_EQ(checker->recent().size(), 1u);
  EXPECT_EQ(checker->recent()[0]->checked, springReport.checked);
  EXPECT_EQ(checker->shown()->checked, 5000.25);
  // The renewal changed the window only: a folder outside the recent list gets no history either.
  EXPECT_TRUE(pastChecks(canonicalPath(winter), data).empty());
  EXPECT_EQ(pastChecks(springReport.root, data).size(), 1u);
}

TEST_F(UpkeepChecker, AChangeOfTheOtherFoldersRenewsEachRecentReportAndSavesOncePerFolder) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 1);
  const std::string autumn = projectFolder(disk, "Jobs/Autumn Ad", 1);
  open();
  const Report springReport = checkAndWait(spring);
  const Report autumnReport = checkAndWait(autumn);
  // A copy, so the window holds a different report object than the recent list, though with the
  // same scan.
  checker->setShown(std::make_shared<const Report>(springReport));
  settle();
  // There is no others.json yet, so these scans know of no other folders.
  ASSERT_FALSE(springReport.scan->others);
  int saves = 0;
  QObject::connect(checker.get(), &Checker::recentChanged, checker.get(), [&saves] { ++saves; });

  writeOthers(disk, "Data/Vantrel/others.json", {disk / "Other"});
  checker->folders().changed();
  settle();
  // One for each of the two recent folders; the window and the panel hold reports of the same
  // folders and add none.
  EXPECT_EQ(saves, 2);
  for (const auto& report : checker->recent()) {
    ASSERT_TRUE(report->scan->others) << report->root;
    EXPECT_EQ(report->scan->others->folders, std::vector<std::string>{disk / "Other"});
  }
  // Learning of other folders is not a check, so the dates stay.
  EXPECT_EQ(checker->recent()[0]->checked, autumnReport.checked);
  EXPECT_EQ(checker->recent()[1]->checked, springReport.checked);
  EXPECT_TRUE(checker->shown()->scan->others);
  EXPECT_TRUE(checker->state().done()->scan->others);
  settle();
  for (const auto& element : readJson(data + "/recent.json")) EXPECT_TRUE(element["scan"].contains("others"));
}

TEST_F(UpkeepChecker, AnEarlierReportOfARecentFolderInTheWindowLearnsOfTheChangeFromItsOwnScan) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 1);
  const std::string autumn = projectFolder(disk, "Jobs/Autumn Ad", 1);
  open();
  checkAndWait(spring);
  // Holding the shared report keeps the first one alive after the second check takes its place.
  const SharedReport first = checker->state().shared();
  checkAndWait(spring);
  const SharedReport second = checker->state().shared();
  // The window now has Spring's first report while the recent list has its second.
  checker->setShown(first);
  checkAndWait(autumn);
  settle();
  // With two different scans, the window cannot simply be given the recent list's renewed report:
  // it would then show the second check's date.
  ASSERT_NE(first->scan, second->scan);
  int saves = 0;
  QObject::connect(checker.get(), &Checker::recentChanged, checker.get(), [&saves] { ++saves; });

  writeOthers(disk, "Data/Vantrel/others.json", {disk / "Other"});
  checker->folders().changed();
  settle();
  // The shown report is the earlier one, renewed: its own date, and it knows the index now.
  ASSERT_TRUE(checker->shown());
  EXPECT_EQ(checker->shown()->checked, first->checked);
  ASSERT_TRUE(checker->shown()->scan->others);
  EXPECT_EQ(checker->shown()->scan->others->folders, std::vector<std::string>{disk / "Other"});
  // Spring is second because Autumn was checked after it.
  EXPECT_EQ(checker->recent()[1]->checked, second->checked);
  EXPECT_TRUE(checker->recent()[1]->scan->others);
  // The panel's report (autumn's, the newest) is the recent one; only the recent ones are saved.
  EXPECT_TRUE(checker->state().done()->scan->others);
  EXPECT_EQ(saves, 2);

  // An index without folders counts as none, so the renewed scan has to drop what it learned
  // before.
  writeOthers(disk, "Data/Vantrel/others.json", {});
  checker->folders().changed();
  settle();
  EXPECT_EQ(checker->shown()->checked, first->checked);
  EXPECT_FALSE(checker->shown()->scan->others);
}

TEST_F(UpkeepChecker, OnlyTheNewestRenewalOfTheSummariesPublishes) {
  const std::string spring = projectFolder(disk, "Jobs/Spring Ad", 1);
  open();
  checkAndWait(spring);
  settle();
  std::vector<std::vector<std::string>> published;
  // Notes the folders that the first recent report knows at each publication, or an empty list if
  // it has no index.
  QObject::connect(checker.get(), &Checker::recentChanged, checker.get(), [&](const Checker::Recent& recent) {
    published.push_back(recent[0]->scan->others ? recent[0]->scan->others->folders : std::vector<std::string>{});
  });

  writeOthers(disk, "Data/Vantrel/others.json", {disk / "Old"});
  checker->refreshKnown();
  // The renewal with Old is finished but not yet handed back when New replaces it.
  finishJobs(*background);
  writeOthers(disk, "Data/Vantrel/others.json", {disk / "New"});
  checker->refreshKnown();
  settle();
  // A single publication: had the overtaken one come through, Old would stand first.
  EXPECT_EQ(published, std::vector<std::vector<std::string>>{{disk / "New"}});
}

}  // namespace
}  // namespace vantrel
