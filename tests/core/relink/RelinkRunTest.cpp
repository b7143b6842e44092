/*
 * Runs relink plans over small text projects and checks what gets written, in which order, and
 * what the result reports. A test lays out projects in the Job folder, makes a plan and then runs
 * it, sometimes changing the disk in between to see how the run copes. Progress calls are kept in
 * a shared list, which shows the order in which projects were taken, even those that were not
 * written. The last test checks the ordering rule by itself, without any files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <tuple>

#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/platform/Dataless.h"
#include "core/relink/Relink.h"
#include "tests/support/FileTools.h"
#include "tests/support/RelinkJob.h"
#include "tests/support/TextProject.h"

namespace vantrel {
namespace {

using testing::linkPaths;
using testing::media;
using Paths = std::vector<std::string>;
using CallRecord = std::tuple<int, int, std::string>;

// Puts three clips in Job/Media, so that a link to a missing "/Old/x.mov" has a file of the same
// name to be pointed at. A link straight into Media is already fine and gives a plan nothing to
// do.
class RelinkRun : public testing::RelinkJob {
 protected:
  void SetUp() override {
    RelinkJob::SetUp();
    for (const char* clip : {"x.mov", "y.mov", "z.mov"}) disk.file("Job/Media/" + std::string(clip));
  }

  // Runs the plan and notes each progress call.
  Relink::Done run(const Relink& plan, const std::function<void(int done)>& also = {}) {
    // Without this, a second run in the same test would add to the calls of the first.
    calls.clear();
    return plan.run([this, also](int done, int total, const std::string& name) {
      calls.emplace_back(done, total, name);
      if (also) also(done);
    });
  }

  // The written paths in the order of the records, which is the order of writing.
  std::vector<std::string> tos(const Relink::Done& done) const {
    std::vector<std::string> out;
    for (const auto& record : done.made) out.push_back(record.to);
    return out;
  }

  testing::StandInFormats formats{{"aep", "prproj"}};
  std::vector<CallRecord> calls;
};

// The project's only link works, so there is no copy to make and progress is not called even once.
TEST_F(RelinkRun, NothingToWriteIsAnEmptyResult) {
  disk.project("Job/a.aep", {media(root + "/Media/x.mov")});
  const auto done = run(plan());
  EXPECT_EQ(done, Relink::Done{});
  EXPECT_TRUE(calls.empty());
}

// By path a would come first, but it opens b, and its copy can point at b's copy only once that is
// written. The first number in a call counts the projects taken before the named one, so the calls
// run from 0 to 1 of 2.
TEST_F(RelinkRun, AProjectIsWrittenAfterTheOneItOpensAndOpensItsCopy) {
  const std::string a = disk.project("Job/a.aep", {media(root + "/b.aep"), media("/Old/x.mov")});
  const std::string b = disk.project("Job/b.aep", {media("/Old/y.mov")});
  const auto done = run(plan());
  EXPECT_EQ(calls, (std::vector<CallRecord>{{0, 2, "b.aep"}, {1, 2, "a.aep"}}));
  EXPECT_EQ(tos(done), (Paths{root + "/b_relinked.aep", root + "/a_relinked.aep"}));
  EXPECT_EQ(linkPaths(root + "/a_relinked.aep"), (Paths{root + "/b_relinked.aep", root + "/Media/x.mov"}));
  EXPECT_TRUE(done.gaps.empty());
  EXPECT_TRUE(done.failed.empty());
  EXPECT_FALSE(done.stopped);
  // The records carry the size the plan saw.
  EXPECT_EQ(done.made[0].bytes, *fileSize(b));
  EXPECT_EQ(done.made[1].bytes, *fileSize(a));
}

// c goes first because nothing holds it back, while a and b wait for each other. Taking a first
// breaks the circle: b has no copy yet, so a's copy keeps opening the original b.aep, and b's copy
// then opens a_relinked.aep. In the same way c's copy still opens the original c.aep.
TEST_F(RelinkRun, ACircleIsBrokenAtTheFirstInRunOrder) {
  disk.project("Job/a.aep", {media(root + "/b.aep"), media("/Old/x.mov")});
  disk.project("Job/b.aep", {media(root + "/a.aep"), media("/Old/y.mov")});
  // Opening itself holds nothing back.
  disk.project("Job/c.aep", {media(root + "/c.aep"), media("/Old/z.mov")});
  const auto done = run(plan());
  EXPECT_EQ(calls, (std::vector<CallRecord>{{0, 3, "c.aep"}, {1, 3, "a.aep"}, {2, 3, "b.aep"}}));
  EXPECT_EQ(linkPaths(root + "/a_relinked.aep"), (Paths{root + "/b.aep", root + "/Media/x.mov"}));
  EXPECT_EQ(linkPaths(root + "/b_relinked.aep"), (Paths{root + "/a_relinked.aep", root + "/Media/y.mov"}));
  EXPECT_EQ(linkPaths(root + "/c_relinked.aep"), (Paths{root + "/c.aep", root + "/Media/z.mov"}));
}

// Extensions compare as written and capitals sort before small letters, so AEP comes before aep
// and aep before prproj. By path alone x.prproj would be first.
TEST_F(RelinkRun, CapitalExtensionsComeFirst) {
  disk.project("Job/x.prproj", {media("/Old/x.mov")});
  disk.project("Job/y.AEP", {media("/Old/y.mov")});
  disk.project("Job/z.aep", {media("/Old/z.mov")});
  const auto done = run(plan());
  EXPECT_EQ(calls, (std::vector<CallRecord>{{0, 3, "y.AEP"}, {1, 3, "z.aep"}, {2, 3, "x.prproj"}}));
  EXPECT_EQ(done.made.size(), 3u);
}

TEST_F(RelinkRun, ARunStoppedDuringTheSecondOfThreeKeepsTheFirst) {
  disk.project("Job/a.aep", {media("/Old/x.mov")});
  disk.project("Job/b.aep", {media("/Old/y.mov")});
  disk.project("Job/c.aep", {media("/Old/z.mov")});
  std::stop_source stop;
  const Relink planned = plan();
  // The plan is run directly to pass the stop token, so the calls are cleared by hand.
  calls.clear();
  // The stop arrives once the second project has begun.
  const auto done = planned.run(
      [&](int taken, int total, const std::string& name) {
        calls.emplace_back(taken, total, name);
        // The call with 1 taken comes as b begins, before its copy is in place. b is then dropped
        // without counting as a failure, and c is never announced, which leaves two calls.
        if (taken == 1) stop.request_stop();
      },
      stop.get_token());
  EXPECT_TRUE(done.stopped);
  EXPECT_EQ(tos(done), (Paths{root + "/a_relinked.aep"}));
  EXPECT_TRUE(done.failed.empty());
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(root + "/b_relinked.aep"));
  EXPECT_FALSE(std::filesystem::exists(root + "/c_relinked.aep"));
}

TEST_F(RelinkRun, AFailureIsRecordedAndTheRunGoesOn) {
  const std::string a = disk.project("Job/a.aep", {media("/Old/x.mov")});
  const std::string b = disk.project("Job/b.aep", {media("/Old/y.mov")});
  const std::string c = disk.project("Job/c.aep", {media("/Old/z.mov")});
  // d follows b alone: it opens b and has nothing of its own to fix.
  disk.project("Job/d.aep", {media(root + "/b.aep")});
  const Relink planned = plan();
  // d counts as a write although none of its own links is broken, because it has to follow b's
  // copy.
  ASSERT_EQ(planned.writes().size(), 4u);
  // Both changes come after the plan, so the plan still lists all four projects and the trouble
  // shows only during the run.
  disk.project("Job/b.aep", {media("/Old/y.mov"), media("/Old/added.mov")});
  ASSERT_TRUE(Dataless::mark(a));
  const auto done = run(planned);
  EXPECT_EQ(done.failed, (std::map<std::string, std::string>{
                             {a, "This project is online only, so its contents aren't on this Mac."},
                             {b, "It was saved since it was checked. Check the folder again."},
                         }));
  // d is missing from both the written and the failed: without a copy of b it has nothing to
  // change. It was still taken, which is why there are four calls.
  EXPECT_EQ(tos(done), (Paths{root + "/c_relinked.aep"}));
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(root + "/d_relinked.aep"));
  EXPECT_FALSE(done.stopped);
}

// The counterpart to the failed case: once b's copy exists, d is written just to open it. With
// folder output both copies land in _relinked beside their originals.
TEST_F(RelinkRun, AFollowerOfAWrittenProjectIsWritten) {
  disk.project("Job/b.aep", {media("/Old/y.mov")});
  disk.project("Job/d.aep", {media(root + "/b.aep")});
  const auto done = run(plan(Relink::Output::folder()));
  EXPECT_EQ(tos(done), (Paths{root + "/_relinked/b_relinked.aep", root + "/_relinked/d_relinked.aep"}));
  EXPECT_EQ(linkPaths(root + "/_relinked/d_relinked.aep"), (Paths{root + "/_relinked/b_relinked.aep"}));
  EXPECT_TRUE(done.gaps.empty());
}

// The extension decides first and the path only breaks ties: /z/a.aep comes before /a/a.ai because
// "aep" sorts before "ai". No extension counts as empty and comes before the rest.
TEST(RelinkRunOrder, ByExtensionAsWrittenThenByPath) {
  const auto project = [](std::string from) { return Relink::Project{.from = std::move(from)}; };
  EXPECT_TRUE(Relink::runOrder(project("/f/y.AEP"), project("/f/x.aep")));
  EXPECT_TRUE(Relink::runOrder(project("/z/a.aep"), project("/a/a.ai")));
  EXPECT_TRUE(Relink::runOrder(project("/f/a.c4d"), project("/f/a.prproj")));
  EXPECT_TRUE(Relink::runOrder(project("/f/noext"), project("/f/a.aep")));
  EXPECT_TRUE(Relink::runOrder(project("/a/x.psd"), project("/b/x.psd")));
  // A project never comes before itself, as sorting with this comparison requires.
  EXPECT_FALSE(Relink::runOrder(project("/a/x.psd"), project("/a/x.psd")));
  // Canonically equivalent paths are one.
  EXPECT_FALSE(Relink::runOrder(project("/f/\xC3\xA9.aep"), project("/f/e\xCC\x81.aep")));
  // The same accented letter, once as a single character and once as e plus a combining accent.
  // False both ways round means that neither path comes first.
  EXPECT_FALSE(Relink::runOrder(project("/f/e\xCC\x81.aep"), project("/f/\xC3\xA9.aep")));
}

}  // namespace
}  // namespace vantrel
