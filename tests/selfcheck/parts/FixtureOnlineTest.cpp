// The online part of the self-check's fixture against what the online steps need of it,
// through the core and the loopback Dropbox the run uses: one online-only project and one
// online-only linked file that nothing else of the run trips over, a project that comes
// down through Dropbox into the cache and then links exactly one missing file, and a home
// that is the run's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/cleanup/CleanUp.h"
#include "core/collect/CollectOffered.h"
#include "core/files/Cloud.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Folders.h"
#include "core/relink/Relink.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/selfcheck/dropbox/DropboxCopy.h"
#include "tests/selfcheck/parts/FixtureFolder.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/TempDir.h"

namespace vantrel::fixture {
namespace {

struct OnlineFixtureTest : FixtureFolder {
  std::string project = fixture.folder + "/online/Opening_collected.c4d";
  std::string aerial = fixture.folder + "/online/Footage/Aerial.mov";
};

TEST_F(OnlineFixtureTest, OneOnlineProjectAndOneOnlineFileAndNothingElseToWarnOf) {
  onlineFixture(fixture);
  const Scan::Result result = Scan(fixture.folder).run();
  EXPECT_EQ(result.onlineOnly, std::vector<std::string>{project});
  std::vector<std::string> online;
  for (const auto& found : result.links) {
    if (found.onlineOnly && found.actual) online.push_back(found.actual.str());
    // Inside the folder, where Relink has nothing to find.
    EXPECT_EQ(found.standing, Standing::inside);
    EXPECT_FALSE(Relink::needsFix(found));
  }
  EXPECT_EQ(online, std::vector<std::string>{aerial});
  const Report report(result);
  EXPECT_EQ(report.projects, 3);
  EXPECT_EQ(report.files(Standing::inside), 1);
  // Collect offers none of them for copies beside the projects, and for copies elsewhere
  // ticks only the original, which nothing online keeps from being copied.
  EXPECT_TRUE(CollectOffered::offered(result, CollectOffered::HandOff::no).empty());
  EXPECT_EQ(
      CollectOffered::ready(result, CollectOffered::HandOff::yes),
      (std::vector<std::string>{fixture.folder + "/online/Opening.c4d", fixture.folder + "/online/Rough Cut.prproj"}));

  EXPECT_EQ(Dropbox::dropboxFolder(Dropbox::Account::personal), fixture.holder);
  EXPECT_TRUE(Cloud::isOnlineOnly(project));
  EXPECT_TRUE(Cloud::isOnlineOnly(aerial));
  // The whole text is the number.
  const std::string row = testing::readText(fixture.folder + "/.vantrel-online");
  EXPECT_FALSE(row.empty());
  EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](char c) { return c >= '0' && c <= '9'; })) << row;
}

TEST_F(OnlineFixtureTest, TheProjectComesDownThroughDropboxAndThenMissesOneFile) {
  onlineFixture(fixture);
  testing::FakeDropbox server;
  const auto copy = std::make_shared<const std::string>(testing::readText(home + "/dropbox-copy.bin"));
  serveCopy(server, copy);
  testing::ScopedEnv address("VANTREL_DROPBOX", server.base());
  testing::ScopedCacheRoot cache(disk / "cache");
  Dropbox::forgetTestServerForTesting();
  const std::unique_ptr<Dropbox> box = Dropbox::pretend();
  ASSERT_NE(box, nullptr);

  const auto items = Online::look({project, aerial}, box.get());
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.way, Online::Way::dropbox) << item.id;
    EXPECT_GT(item.bytes.value_or(0), 0) << item.id;
  }
  const auto down = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == project; });
  ASSERT_NE(down, items.end());
  Online::get(*down, box.get());
  EXPECT_FALSE(Online::away(project));
  EXPECT_TRUE(Cloud::isOnlineOnly(project));  // the download went to the cache

  const Report after(Scan(fixture.folder).run());
  ASSERT_TRUE(after.scan);
  EXPECT_TRUE(after.scan->onlineOnly.empty());
  EXPECT_EQ(after.files(Standing::missing), 1);
  Dropbox::forgetTestServerForTesting();
}

TEST_F(OnlineFixtureTest, NeverWritesIntoAHomeThatIsNotTheRunsOwn) {
  const testing::TempDir elsewhere;
  Folders::setHome(elsewhere.path());
  EXPECT_THROW(onlineFixture(fixture), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / ".dropbox"));
}

// With every phase's part in the folder, the earlier phases leave the online files alone:
// Collect ticks neither them nor a project that links them when the copies go elsewhere
// (a ticked online-only file stops a copy), Relink has none of them to find, and Clean Up
// knows that the unread project uses none of the projects it puts away.
TEST_F(OnlineFixtureTest, TheEarlierPhasesLeaveTheOnlineFilesAlone) {
  makeWhole();
  const Scan::Result result = Scan(fixture.folder).run();
  EXPECT_EQ(result.onlineOnly, std::vector<std::string>{project});

  const auto ready = CollectOffered::ready(result, CollectOffered::HandOff::yes);
  const std::set<std::string> ticked(ready.begin(), ready.end());
  EXPECT_FALSE(ticked.contains(project));
  for (const auto& found : result.links) {
    if (found.onlineOnly) {
      EXPECT_FALSE(ticked.contains(found.project.str())) << found.project.str();
    }
  }

  Relink::Options options;
  options.places = Relink::look(fixture.folder, result);
  const Relink first(result, options);
  for (const auto& fix : first.lost) EXPECT_NE(fix.from, aerial);
  for (const auto& old : first.projects) EXPECT_FALSE(CleanUp::canUse(project, old.from)) << old.from;
  EXPECT_FALSE(CleanUp::canUse(project, fixture.folder + "/Edit.prproj"));
  EXPECT_FALSE(CleanUp::canUse(project, fixture.folder + "/Comp.aep"));
}

}  // namespace
}  // namespace vantrel::fixture
