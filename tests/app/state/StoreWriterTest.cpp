/*
 * Drives StoreWriter's two outputs, the list in recent.json and the history of checks, against
 * real files in a temporary folder. The cases hand over reports, wait for the background to finish
 * and then read what is on disk. Writing the list also depends on setFound: a list handed over
 * before it is held back, and after Found::unreadable the existing one stays untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/state/HistoryStore.h"
#include "app/state/StoreWriter.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::Blocker;
using testing::projectFolder;
using testing::readJson;
using testing::TempDir;

class StoreWriterTest : public ::testing::Test {
 protected:
  SharedReport reportOf(const std::string& relative, Date checked) {
    Report report(Scan(projectFolder(disk, relative, 1)).run());
    report.checked = checked;
    return std::make_shared<const Report>(std::move(report));
  }

  TempDir disk;
  std::string data = disk / "Data/Vantrel";
  // Declared before the writer that is built on it, so it is destroyed after it. With a single
  // thread, one Blocker is enough to hold up every write.
  Background background{1};
  StoreWriter writer{background, data};
};

TEST_F(StoreWriterTest, WritesNothingToTheRecentListUntilItsReadingIsKnown) {
  writer.writeRecent({reportOf("Jobs/Spring", 100)});
  background.waitForDone();
  EXPECT_FALSE(std::filesystem::exists(data + "/recent.json"));

  // No second writeRecent is needed: the list held back until now is written.
  writer.setFound(stores::Found::nothing);
  background.waitForDone();
  const auto stored = readJson(data + "/recent.json");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["checked"].get<double>(), 100);
}

TEST_F(StoreWriterTest, ANewerListReplacesOneNotYetWrittenAndHistoryKeepsEveryCheckInOrder) {
  writer.setFound(stores::Found::nothing);
  const auto spring = reportOf("Jobs/Spring", 100);
  const auto autumn = reportOf("Jobs/Autumn", 200);
  // A changed copy, since shared reports are const. The root stays the same, so the history counts
  // it as another check of Spring.
  const auto springAgain = std::make_shared<const Report>([&] {
    Report again = *spring;
    again.checked = 300;
    return again;
  }());
  {
    // The only thread is busy: every write waits, and the lists pile up.
    Blocker blocker(background);
    writer.writeRecent({spring});
    writer.recordHistory(spring);
    writer.writeRecent({autumn, spring});
    writer.recordHistory(autumn);
    writer.writeRecent({springAgain, autumn});
    writer.recordHistory(springAgain);
  }
  background.waitForDone();
  const auto stored = readJson(data + "/recent.json");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["checked"].get<double>(), 300);
  EXPECT_EQ(stored[1]["checked"].get<double>(), 200);
  const auto checks = pastChecks(spring->root, data);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].at, 300);  // newest first
  EXPECT_EQ(checks[1].at, 100);
  EXPECT_EQ(pastChecks(autumn->root, data).size(), 1u);
}

TEST_F(StoreWriterTest, AListThatCouldNotBeReadIsNeverWrittenOver) {
  // A folder that is not empty, under the file's own name, can be neither read as a list nor
  // replaced by a file.
  disk.folder("Data/Vantrel/recent.json/kept");
  writer.setFound(stores::Found::unreadable);
  writer.writeRecent({reportOf("Jobs/Spring", 100)});
  background.waitForDone();
  EXPECT_TRUE(std::filesystem::is_directory(data + "/recent.json/kept"));
}

}  // namespace
}  // namespace vantrel
