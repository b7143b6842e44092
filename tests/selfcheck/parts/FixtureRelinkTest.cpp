// The relink part of the self-check's fixture against what the relink and clean-up steps
// need of it, through the core alone: nothing missing in the answer, a missing file once the
// collect phase's later save is in place, a first plan that finds nothing, and the move of
// ".vantrel-relink" that finds every lost file and relinks the three projects cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/check/Report.h"
#include "core/check/Scan.h"
#include "core/collect/CollectOffered.h"
#include "core/relink/Relink.h"
#include "tests/selfcheck/Fixture.h"
#include "tests/selfcheck/parts/FixtureFolder.h"

namespace vantrel::fixture {
namespace {

struct RelinkFixtureTest : FixtureFolder {
  void SetUp() override { makeWhole(); }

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

TEST_F(RelinkFixtureTest, TheAnswerWarnsOfADriveThatIsOffAndOffersNoRelinkProjectToCollect) {
  const Scan::Result result = Scan(fixture.folder).run();
  const Report report(result);
  EXPECT_EQ(report.files(Standing::driveOff), 1);
  EXPECT_EQ(report.files(Standing::missing), 0);
  for (const auto& offered : CollectOffered::offered(result, CollectOffered::HandOff::no)) {
    EXPECT_EQ(offered.path.find("/relink/"), std::string::npos) << offered.path;
  }
}

TEST_F(RelinkFixtureTest, AfterTheLaterSaveOnlyTheMoveFindsTheLostFilesAndAllThreeAreRelinked) {
  // The collect phase puts the later save in place of "ae/Opener.aep".
  std::filesystem::remove(fixture.folder + "/ae/Opener.aep");
  std::filesystem::rename(fixture.folder + "/.newer", fixture.folder + "/ae/Opener.aep");
  const Scan::Result result = Scan(fixture.folder).run();
  const Report later(result);
  EXPECT_EQ(later.files(Standing::missing), 1);
  EXPECT_EQ(later.files(Standing::driveOff), 1);

  Relink::Options options;
  options.places = Relink::look(fixture.folder, result);
  const Relink first(result, options);
  EXPECT_EQ(first.lost.size(), 2u);  // the Premiere projects' one clip and the later save's file
  EXPECT_TRUE(first.writes().empty());

  const Relink::Rule rule = move();
  EXPECT_EQ(rule.from, relinkFrom(fixture));
  EXPECT_EQ(rule.to, relinkTo(fixture));
  options.rules = {rule};
  const Relink found(result, options);
  EXPECT_TRUE(found.lost.empty());
  ASSERT_EQ(found.writes().size(), 3u);

  const Relink::Done done = found.run();
  EXPECT_EQ(done.made.size(), 3u);
  EXPECT_TRUE(done.gaps.empty());
  EXPECT_TRUE(done.failed.empty());
  const Report after(Scan(fixture.folder).run());
  EXPECT_EQ(after.files(Standing::missing) + after.files(Standing::oneMac), 0);
}

}  // namespace
}  // namespace vantrel::fixture
