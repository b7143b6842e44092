/*
 * Runs a Checker over real folders and a real Background, with fake dialogs, and compares the
 * states, fractions, recent list and saved files that come out. A check is a background job whose
 * steps return to the main thread through the event loop. The tests lean on that split: finishJobs
 * lets the jobs end while their steps still wait, and runSteps delivers them, so a test can stop,
 * replace or destroy something in between. The fixture's open() must come before checkAndWait,
 * which uses the Checker and recordings it sets up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "app/state/Checker.h"
#include "app/state/HistoryStore.h"
#include "core/check/Scan.h"
#include "core/files/CanonicalPath.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::Blocker;
using testing::FakeDialogs;
using testing::finishJobs;
using testing::projectFolder;
using testing::readJson;
using testing::runSteps;
using testing::TempDir;
using testing::waitFor;

std::vector<std::string> rootsOf(const Checker::Recent& recent) {
  std::vector<std::string> roots;
  for (const auto& report : recent) roots.push_back(report->root);
  return roots;
}

// A test that needs a single worker replaces background before its first open(), because the
// Checker is built on that object.
class CheckerTest : public ::testing::Test {
 protected:
  // Left to member destruction, states and fractions would go before the Checker whose callbacks
  // write to them. The Background goes second; its end waits for running jobs, so none is still
  // writing when disk, declared first, is destroyed last.
  void TearDown() override {
    checker.reset();
    background.reset();
  }

  // A Checker over the test's data folder, once it has read recent.json, that records
  // every state and fraction it publishes.
  Checker& open() {
    checker = std::make_unique<Checker>(*background, dialogs, data);
    EXPECT_TRUE(waitFor([&] { return checker->recentRead(); }));
    // Recording starts from nothing here, so states[0] belongs to the first check after opening
    // and not to an earlier Checker.
    states.clear();
    fractions.clear();
    QObject::connect(checker.get(), &Checker::stateChanged, checker.get(),
                     [this](const PanelState& state) { states.push_back(state); });
    checker->progress = [this](std::optional<double> fraction) { fractions.push_back(fraction); };
    return *checker;
  }

  // Checks `path` and waits for the panel to show the report of that check.
  const Report& checkAndWait(const std::string& path) {
    // The list may already hold a finished report from an earlier check, so the wait looks only at
    // states recorded from here on.
    const std::size_t from = states.size();
    checker->check(path);
    EXPECT_TRUE(waitFor([&] {
      return std::any_of(states.begin() + static_cast<std::ptrdiff_t>(from), states.end(),
                         [](const PanelState& state) { return state.done() != nullptr; });
    })) << path;
    // Refers into a report the Checker shares; copy what must outlive its last owner.
    return *checker->state().done();
  }

  std::string recentFile() const { return data + "/recent.json"; }

  TempDir disk;
  std::string data = disk / "Data/Vantrel";  // made by the first save
  std::unique_ptr<Background> background = std::make_unique<Background>();
  FakeDialogs dialogs;
  std::unique_ptr<Checker> checker;
  std::vector<PanelState> states;
  std::vector<std::optional<double>> fractions;
};

TEST_F(CheckerTest, ACheckShowsItsProgressInOrderThenItsReportAndIsKept) {
  const std::string folder = projectFolder(disk, "Jobs/Harbour Ad", 3);
  // check() publishes its first state before it returns; the others arrive while waitFor runs.
  open().check(folder);
  ASSERT_EQ(checker->checks(), 1);
  ASSERT_TRUE(waitFor([&] { return checker->state().done() != nullptr; }));

  // checking(title, "the folder", 0, 0), one step per project, the report being made,
  // then done.
  ASSERT_EQ(states.size(), 6u);
  ASSERT_NE(states[0].checking(), nullptr);
  EXPECT_EQ(*states[0].checking(),
            (PanelState::Checking{.name = "Harbour Ad", .now = "the folder", .done = 0, .of = 0}));
  // Projects may be read in any order, so their names are collected as a set while the counts are
  // checked in sequence.
  std::set<std::string> read;
  for (std::int64_t step = 0; step < 3; ++step) {
    const auto* checking = states[static_cast<std::size_t>(step) + 1].checking();
    ASSERT_NE(checking, nullptr) << step;
    EXPECT_EQ(checking->name, "Harbour Ad");
    // done counts the projects finished before this one: 0, 1 and 2 here, with 3 of 3 left for the
    // reporting state.
    EXPECT_EQ(checking->done, step);
    EXPECT_EQ(checking->of, 3);
    read.insert(checking->now);
  }
  EXPECT_EQ(read, (std::set<std::string>{"Edit 1.prproj", "Comp 2.aep", "Edit 3.prproj"}));
  ASSERT_NE(states[4].checking(), nullptr);
  EXPECT_EQ(*states[4].checking(),
            (PanelState::Checking{
                .name = "Harbour Ad", .now = states[3].checking()->now, .done = 3, .of = 3, .reporting = true}));
  const Report* report = states[5].done();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->root, canonicalPath(folder));
  EXPECT_EQ(report->projects, 3);
  EXPECT_EQ(report->files(Report::Standing::missing), 3);
  // One fraction for each of the six states: 0 of 0 gives 0.0, then 0/3, 1/3, 2/3 and 3/3, and no
  // value once the report is shown.
  EXPECT_EQ(fractions, (std::vector<std::optional<double>>{0.0, 0.0, 1.0 / 3, 2.0 / 3, 1.0, std::nullopt}));

  EXPECT_EQ(rootsOf(checker->recent()), std::vector<std::string>{report->root});
  EXPECT_EQ(checker->recent()[0].get(), report);  // one report, shared
  finishJobs(*background);                        // the stores are written in the background
  const auto stored = readJson(recentFile());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["checked"].get<double>(), report->checked);
  EXPECT_EQ(stored[0]["scan"]["root"], report->root);
  const auto checks = pastChecks(report->root, data);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].at, report->checked);
  EXPECT_EQ(checks[0].missing, 3);
}

TEST_F(CheckerTest, RecentKeepsTheLastFourNewestFirstAndReadsBackExactly) {
  open();
  std::vector<std::string> roots;
  for (int n = 1; n <= 5; ++n) {
    roots.push_back(checkAndWait(projectFolder(disk, "Jobs/Folder " + std::to_string(n), 1)).root);
  }
  EXPECT_EQ(rootsOf(checker->recent()), (std::vector<std::string>{roots[4], roots[3], roots[2], roots[1]}));
  finishJobs(*background);
  EXPECT_EQ(readJson(recentFile()).size(), 4u);

  // Checking a folder again moves it to the front, never twice in the list; the report
  // window's report of that folder follows.
  checker->setShown(checker->recent()[2]);
  // The list was folders 5, 4, 3, 2, so index 2, the shown report, is Folder 3. Checking it again
  // gives 3, 5, 4, 2, which is roots[2], roots[4], roots[3], roots[1].
  const Report& again = checkAndWait(disk / "Jobs/Folder 3");
  EXPECT_EQ(rootsOf(checker->recent()), (std::vector<std::string>{roots[2], roots[4], roots[3], roots[1]}));
  ASSERT_TRUE(checker->shown());
  EXPECT_EQ(checker->shown()->checked, again.checked);

  finishJobs(*background);
  const auto stored = readJson(recentFile());
  ASSERT_EQ(stored.size(), 4u);
  std::vector<double> dates;
  for (std::size_t at = 0; at < 4; ++at) {
    EXPECT_EQ(stored[at]["scan"]["root"], checker->recent()[at]->root);
    dates.push_back(stored[at]["checked"].get<double>());
    EXPECT_EQ(dates.back(), checker->recent()[at]->checked);
  }

  // A new Checker over the same data folder rebuilds the reports with the saved dates,
  // not the time of reading them.
  const Checker::Recent before = checker->recent();
  // No write may be pending when the next Checker reads the file. The copy in before shares
  // ownership of its reports, so they outlive the Checker that open() replaces.
  finishJobs(*background);
  open();
  ASSERT_EQ(rootsOf(checker->recent()), rootsOf(before));
  for (std::size_t at = 0; at < 4; ++at) {
    EXPECT_EQ(checker->recent()[at]->checked, dates[at]) << at;
    EXPECT_EQ(*checker->recent()[at]->scan, *before[at]->scan) << at;
    EXPECT_EQ(checker->recent()[at]->places, before[at]->places) << at;
  }
}

TEST_F(CheckerTest, TheRecentListIsReadInTheBackgroundAndASaveBeforeItArrivesKeepsIt) {
  open();
  for (const char* name : {"Jobs/Folder One", "Jobs/Folder Two"}) checkAndWait(projectFolder(disk, name, 1));
  finishJobs(*background);
  const std::string before = testing::readText(recentFile());

  // The new Checker is made without reading anything on this thread; a save asked for
  // before the list arrives waits for it instead of writing an empty list.
  checker = std::make_unique<Checker>(*background, dialogs, data);
  // The list arrives as a step on this thread, and no events have run since the constructor, so it
  // can't be here yet.
  EXPECT_FALSE(checker->recentRead());
  EXPECT_TRUE(checker->recent().empty());
  int arrivals = 0;
  QObject::connect(checker.get(), &Checker::recentChanged, checker.get(), [&] { ++arrivals; });
  checker->save();
  // Ends the reading job but leaves its step waiting, so the file must still be untouched.
  finishJobs(*background);
  EXPECT_EQ(testing::readText(recentFile()), before);
  // Delivers the list, which signals once and releases the waiting save; the next finishJobs waits
  // for that write.
  runSteps();
  ASSERT_TRUE(checker->recentRead());
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(checker->recent().size(), 2u);
  finishJobs(*background);
  EXPECT_EQ(readJson(recentFile()), json::parse(before));
}

TEST_F(CheckerTest, ARecentListThatDoesNotDecodeIsIgnoredWholeAndKeptAside) {
  open();
  checkAndWait(projectFolder(disk, "Jobs/Folder One", 1));
  checkAndWait(projectFolder(disk, "Jobs/Folder Two", 1));
  finishJobs(*background);
  auto stored = readJson(recentFile());
  // Only the second entry is broken. The first would still decode by itself, but the list is taken
  // whole or not at all.
  stored[1]["scan"].erase("links");
  disk.write("Data/Vantrel/recent.json", stored.dump());
  EXPECT_TRUE(open().recent().empty());
  EXPECT_TRUE(checker->old().empty());

  // The next check keeps the list that did not decode beside the new one.
  checkAndWait(projectFolder(disk, "Jobs/Folder Three", 1));
  finishJobs(*background);
  std::vector<std::string> aside;
  for (const auto& name : testing::namesIn(data)) {
    if (name.starts_with("recent.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::readText(data + "/" + aside[0]), stored.dump());
  EXPECT_EQ(readJson(recentFile()).size(), 1u);

  // A list that is there but cannot be read is never written over.
  std::filesystem::remove(recentFile());
  // A folder takes the file's name: it can't be read as a list, and the entry inside shows
  // afterwards whether it was removed or replaced.
  disk.folder("Data/Vantrel/recent.json/kept");
  EXPECT_TRUE(open().recent().empty());
  checkAndWait(projectFolder(disk, "Jobs/Folder Four", 1));
  finishJobs(*background);
  EXPECT_TRUE(std::filesystem::is_directory(data + "/recent.json/kept"));
  EXPECT_EQ(checker->recent().size(), 1u);
}

TEST_F(CheckerTest, AFolderDeletedDuringItsCheckIsShownButNotKept) {
  // With one worker, the Blocker below holds the check back until its scope ends.
  background = std::make_unique<Background>(1);
  open();
  const Report& kept = checkAndWait(projectFolder(disk, "Jobs/Kept Folder", 1));
  const std::string keptRoot = kept.root;
  finishJobs(*background);
  const std::string recentBefore = testing::readText(recentFile());
  const std::string historyBefore = testing::readText(data + "/history.json");

  const std::string folder = projectFolder(disk, "Jobs/Going Folder", 2);
  const std::string root = canonicalPath(folder);
  {
    Blocker blocker(*background);
    checker->check(folder);
    ASSERT_NE(checker->state().checking(), nullptr);
    // The check has been announced but its job hasn't started, so the scan will find the folder
    // gone.
    std::filesystem::remove_all(folder);
  }
  ASSERT_TRUE(waitFor([&] { return checker->state().done() != nullptr; }));
  EXPECT_EQ(checker->state().done()->root, root);
  EXPECT_EQ(rootsOf(checker->recent()), std::vector<std::string>{keptRoot});
  finishJobs(*background);
  EXPECT_EQ(testing::readText(recentFile()), recentBefore);
  EXPECT_EQ(testing::readText(data + "/history.json"), historyBefore);
  EXPECT_TRUE(pastChecks(root, data).empty());
}

TEST_F(CheckerTest, StopEmptiesThePanelAndTheStoppedCheckChangesNothingLater) {
  open();
  checker->check(projectFolder(disk, "Jobs/Harbour Ad", 3));
  // The scan ends and all its steps back wait; the user stops before they arrive.
  finishJobs(*background);
  checker->stop();
  EXPECT_TRUE(checker->state().empty());
  EXPECT_EQ(fractions.back(), std::nullopt);
  // Counted after stop() has published its own empty state and fraction, so anything the stopped
  // check still adds shows up as growth.
  const std::size_t published = states.size();
  const std::size_t reported = fractions.size();
  runSteps();
  EXPECT_EQ(states.size(), published);
  EXPECT_EQ(fractions.size(), reported);
  EXPECT_TRUE(checker->state().empty());
  EXPECT_TRUE(checker->recent().empty());
  EXPECT_FALSE(std::filesystem::exists(recentFile()));
}

TEST_F(CheckerTest, ANewerCheckOfAFolderWithTheSameTitleIsNotMovedByTheOlderOne) {
  background = std::make_unique<Background>(1);
  open();
  // Both folders have the title Spring Ad, so telling checks apart by title would let the older
  // one's steps pass for the newer one's.
  const std::string older = projectFolder(disk, "One/Spring Ad", 3);
  const std::string newer = projectFolder(disk, "Two/Spring Ad", 1);
  checker->check(older);
  finishJobs(*background);  // the older check's progress and report wait in the queue
  {
    Blocker blocker(*background);
    checker->check(newer);
    const PanelState::Checking started{.name = "Spring Ad", .now = "the folder", .done = 0, .of = 0};
    ASSERT_EQ(*checker->state().checking(), started);
    const std::size_t reported = fractions.size();
    // Runs the older check's waiting steps while the newer job is still blocked, so a change in
    // state or fractions could come only from the older one.
    runSteps();
    ASSERT_NE(checker->state().checking(), nullptr);
    EXPECT_EQ(*checker->state().checking(), started);
    EXPECT_EQ(fractions.size(), reported);
  }
  ASSERT_TRUE(waitFor([&] { return checker->state().done() != nullptr; }));
  EXPECT_EQ(checker->state().done()->root, canonicalPath(newer));
  EXPECT_EQ(rootsOf(checker->recent()), std::vector<std::string>{canonicalPath(newer)});
}

TEST_F(CheckerTest, WhatIsGivenDecidesTheFolderThatIsChecked) {
  const std::string folder = projectFolder(disk, "Jobs/Harbour Ad", 1);
  disk.folder("Links");
  std::filesystem::create_directory_symlink(folder, disk / "Links/To Folder");
  std::filesystem::create_symlink(folder + "/Edit 1.prproj", disk / "Links/To Project.prproj");
  // A folder stands for itself and a file for the folder it is in. Links are followed first: the
  // linked project leads to Harbour Ad, not to Links, where the link lies.
  struct Case {
    std::string given;
    std::string checked;
  } cases[] = {
      {folder, folder},
      {folder + "/Edit 1.prproj", folder},
      {folder + "/Footage/clip 1.mov", folder + "/Footage"},
      {disk / "Links/To Folder", folder},
      {disk / "Links/To Project.prproj", folder},
  };
  open();
  for (const auto& [given, checked] : cases) {
    EXPECT_EQ(checkAndWait(given).root, canonicalPath(checked)) << given;
  }
}

TEST_F(CheckerTest, ChooseAsksForAFolderAndChecksTheAnswer) {
  open();
  // No answer is set yet, as when the user closes the dialog: the question is asked but no check
  // begins.
  checker->choose();
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].first, "Check");
  EXPECT_EQ(checker->checks(), 0);
  EXPECT_TRUE(checker->state().empty());

  dialogs.answer = projectFolder(disk, "Jobs/Harbour Ad", 1);
  checker->choose();
  EXPECT_EQ(checker->checks(), 1);
  ASSERT_TRUE(waitFor([&] { return checker->state().done() != nullptr; }));
  EXPECT_EQ(checker->state().done()->root, canonicalPath(*dialogs.answer));
}

TEST_F(CheckerTest, AJobThatEndsAfterItsCheckerIsGoneTouchesNothing) {
  open().check(projectFolder(disk, "Jobs/Harbour Ad", 2));
  finishJobs(*background);
  checker.reset();
  runSteps();  // the steps of a gone Checker are dropped, not run
  // A check is kept by its step on the main thread, so a finished job alone leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(recentFile()));
}

}  // namespace
}  // namespace vantrel
