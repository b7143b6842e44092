#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/state/Wording.h"
#include "core/check/Others.h"
#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/collect/Collect.h"
#include "core/collect/CollectOffered.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Lookup.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// The self-check's fixture as its generator makes it, held to what the moves and collect
// phases of the run count on: a change to any phase's part that breaks them shows here,
// without running the application.
class SelfCheckFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    holder = disk / "Dropbox";
    scratch = disk.folder("scratch");
    QProcess generator;
    // A home of the run's own beside the holder, as scripts/selfcheck gives the run: the
    // fixture names its Dropbox folder there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(disk.folder("home/ann")));
    generator.setProcessEnvironment(environment);
    generator.start(QStringLiteral(VANTREL_FIXTURE_PROGRAM),
                    {QString::fromStdString(holder), QString::fromStdString(scratch)});
    ASSERT_TRUE(generator.waitForFinished(120000));
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    folder = QString::fromUtf8(generator.readAllStandardOutput()).trimmed().toStdString();
    ASSERT_EQ(folder, holder + "/fixture");
  }

  TempDir disk;
  std::string holder;
  std::string scratch;
  std::string folder;
};

TEST_F(SelfCheckFixtureTest, itsAnswerCallsOutFourFilesOnlyOnThisMachineAndNothingWorse) {
  const Report report(Scan(folder).run());
  EXPECT_EQ(report.files(Standing::thisMac), 4);
  EXPECT_EQ(report.files(Standing::missing), 0);
  EXPECT_EQ(summaryLine(report), QStringLiteral("4 linked files only on this Mac."));
}

TEST_F(SelfCheckFixtureTest, aNewNameBreaksExactlyTheFourLinksOfOtherAep) {
  Others index;
  index.add(holder);
  index.search();
  const Scan::Result checked = Scan(folder).run();
  const Moves rename({{folder, folder + " renamed"}}, Moves::Arrival::withThisMachine);
  ASSERT_FALSE(rename.problem());
  const auto lost = index.broken(rename, checked).links;
  ASSERT_EQ(lost.size(), 4u);
  for (const auto& link : lost) EXPECT_TRUE(std::string(link.project).ends_with("/Other.aep")) << link.project;
  // A move to the same place is refused before it is checked.
  EXPECT_TRUE(Moves({{folder, folder}}, Moves::Arrival::withThisMachine).problem());
}

TEST_F(SelfCheckFixtureTest, bothCollectPlansCanRunAndTheCopyToTheScratchDriveHasNothingToDownloadFirst) {
  const Scan::Result scan = Scan(folder).run();
  // Beside each project: copies and project copies, the opener's among them.
  const Collect beside(scan, CollectOffered::ready(scan, CollectOffered::HandOff::no), {});
  EXPECT_FALSE(beside.copies.empty());
  ASSERT_FALSE(beside.projects.empty());
  EXPECT_TRUE(std::any_of(beside.projects.begin(), beside.projects.end(), [this](const Collect::Project& project) {
    return project.from == folder + "/ae/Opener.aep";
  }));
  EXPECT_TRUE(beside.stops.empty());
  EXPECT_TRUE(beside.online.empty());
  // To the scratch folder, every project ticked: the page's main button is "Collect" only
  // while nothing of the plan is online only (else it offers the download first).
  const Collect away(scan, CollectOffered::ready(scan, CollectOffered::HandOff::yes), {.folder = scratch});
  EXPECT_FALSE(away.copies.empty());
  EXPECT_TRUE(away.stops.empty());
  EXPECT_TRUE(away.online.empty()) << away.online.front();
}

TEST_F(SelfCheckFixtureTest, theScratchFileNamesTheEmptyScratchFolderAsItStands) {
  EXPECT_EQ(testing::readText(folder + "/.vantrel-scratch"), scratch);
  std::vector<std::string> visible;
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    if (!entry.path().filename().string().starts_with('.')) visible.push_back(entry.path().string());
  }
  EXPECT_TRUE(visible.empty());
}

TEST_F(SelfCheckFixtureTest, theLaterSaveOfTheOpenerLinksTheFillTestThatIsThereAndTheRelinksLostFile) {
  const auto names = [](const std::vector<Link>& links) {
    std::vector<std::string> paths;
    for (const auto& link : links) paths.push_back(link.path);
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const auto before = names(ProjectFile::links(folder + "/ae/Opener.aep"));
  // ".newer" has no project extension (so no check reads it): read as the project it replaces.
  const std::string newer = disk / "Opener.aep";
  std::filesystem::copy_file(folder + "/.newer", newer);
  const auto after = names(ProjectFile::links(newer));
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(added.front().ends_with("/later/fill_test.png"));
  EXPECT_TRUE(Lookup::exists(added.front()));
  EXPECT_EQ(added.back(), fixture::laterLost({.holder = holder, .folder = folder, .scratch = scratch}));
  EXPECT_FALSE(Lookup::exists(added.back()));
}

}  // namespace
}  // namespace vantrel
