// The relink part of the self-check's fixture against what the relink and clean-up steps
// need of it, through the core alone: a check that warns only of a drive that is off, a
// first plan that finds nothing, and the move of ".vantrel-relink" that finds everything
// and relinks both projects cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/collect/CollectOffered.h"
#include "core/relink/Relink.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/support/TempDir.h"

namespace vantrel::fixture {
namespace {

struct RelinkFixtureTest : ::testing::Test {
  testing::TempDir disk;
  Fixture fixture{.holder = disk.path(), .folder = disk.folder("fixture"), .scratch = disk.folder("scratch")};

  void SetUp() override {
    relinkFixture(fixture);
    cleanUpFixture(fixture);
  }

  // The two lines of ".vantrel-relink" as the rule they name.
  Relink::Rule move() const {
    std::ifstream in(fixture.folder + "/.vantrel-relink");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), 2u);
    return lines.size() == 2 ? Relink::Rule{lines[0], lines[1]} : Relink::Rule{};
  }
};

TEST_F(RelinkFixtureTest, WarnsOnlyOfADriveThatIsOffAndOffersNothingToCollect) {
  const Scan::Result result = Scan(fixture.folder).run();
  const Report report(result);
  EXPECT_EQ(report.projects, 2);
  EXPECT_EQ(report.files(Standing::driveOff), 1);
  EXPECT_EQ(report.places.size(), 1u);
  // The headline of the whole answer stays with the other parts' files.
  for (const Standing standing :
       {Standing::missing, Standing::synced, Standing::possible, Standing::oneMac, Standing::thisMac}) {
    EXPECT_EQ(report.files(standing), 0) << static_cast<int>(standing);
  }
  EXPECT_TRUE(CollectOffered::offered(result, CollectOffered::HandOff::no).empty());
  EXPECT_TRUE(std::filesystem::is_directory(fixture.folder + "/ae"));
}

TEST_F(RelinkFixtureTest, OnlyTheMoveFindsTheFilesAndBothProjectsAreRelinkedCleanly) {
  const Scan::Result result = Scan(fixture.folder).run();
  Relink::Options options;
  options.places = Relink::look(fixture.folder, result);
  const Relink first(result, options);
  EXPECT_EQ(first.lost.size(), 1u);
  EXPECT_TRUE(first.writes().empty());

  const Relink::Rule rule = move();
  EXPECT_EQ(rule.to, fixture.holder + "/Footage now");
  options.rules = {rule};
  const Relink found(result, options);
  EXPECT_TRUE(found.lost.empty());
  EXPECT_EQ(found.files, 1);
  ASSERT_EQ(found.writes().size(), 2u);

  const Relink::Done done = found.run();
  EXPECT_EQ(done.made.size(), 2u);
  EXPECT_TRUE(done.gaps.empty());
  EXPECT_TRUE(done.failed.empty());
  const Report after(Scan(fixture.folder).run());
  EXPECT_EQ(after.files(Standing::missing) + after.files(Standing::oneMac) + after.files(Standing::driveOff), 0);
}

}  // namespace
}  // namespace vantrel::fixture
