#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/platform/Env.h"
#include "core/relink/Relink.h"
#include "tests/support/CheckFolder.h"
#include "tests/support/Founds.h"

namespace vantrel {
namespace {

using testing::CheckFolder;

// A checked folder of Premiere projects whose missing clips turn up again: those of the
// third reel all in "Moved", the even ones in "Recovered" inside the folder, every third
// one also in "Elsewhere" beside it (so a guess has more than one candidate), the rest
// nowhere. Master projects open the cuts and each other in a chain, so copies follow
// over several passes.
struct MovedFolder {
  std::unique_ptr<CheckFolder> folder;
  Scan::Result scan;
  Relink::Places places;
};

const MovedFolder& movedFolder() {
  static const std::unique_ptr<MovedFolder> made = [] {
    auto out = std::make_unique<MovedFolder>();
    const CheckFolder::Shape shape{.projects = 48, .links = 30, .reels = 4, .clipsPerReel = 30, .missingPercent = 35};
    out->folder = CheckFolder::make(shape);
    auto& disk = out->folder->disk;
    for (int clip = 0; clip < shape.reels * shape.clipsPerReel; ++clip) {
      const std::string gone = CheckFolder::clipPath(clip, shape, true);
      if (clip % 2 == 0) disk.file("Job/Recovered/" + gone, "found again");
      if (clip % 3 == 0) disk.file("Elsewhere/" + gone, "found again");
      if (clip / shape.clipsPerReel == 2) disk.file("Moved/" + gone, "found again");
    }
    out->scan = Scan(out->folder->root).run();
    const std::string masters = out->folder->root + "/Masters/";
    for (int at = 0; at < 6; ++at) {
      const std::string master = disk.file("Job/Masters/master " + std::to_string(at) + ".aep");
      out->scan.projects.push_back(master);
      const std::string& cut = out->folder->projects[static_cast<std::size_t>(at * 7)];
      out->scan.links.push_back(
          testing::found(master, "../Projects/" + cut.substr(cut.rfind('/') + 1), Standing::inside, cut));
      if (at > 0) {
        const std::string before = masters + "master " + std::to_string(at - 1) + ".aep";
        out->scan.links.push_back(testing::found(master, before, Standing::inside, before));
      }
    }
    for (const auto& place : {out->folder->root, disk / "Elsewhere"}) {
      for (auto& [name, paths] : Relink::look(place, out->scan)) {
        auto& known = out->places[name];
        known.insert(known.end(), paths.begin(), paths.end());
      }
    }
    return out;
  }();
  return *made;
}

void expectSamePlan(const Relink& one, const Relink& many) {
  EXPECT_EQ(one.root, many.root);
  EXPECT_EQ(one.output, many.output);
  EXPECT_EQ(one.files, many.files);
  ASSERT_EQ(one.groups.size(), many.groups.size());
  for (std::size_t at = 0; at < one.groups.size(); ++at) {
    EXPECT_EQ(one.groups[at], many.groups[at]) << "group " << at << ": " << one.groups[at].id();
  }
  ASSERT_EQ(one.projects.size(), many.projects.size());
  for (std::size_t at = 0; at < one.projects.size(); ++at) {
    EXPECT_EQ(one.projects[at], many.projects[at]) << "project " << at << ": " << one.projects[at].from;
  }
  EXPECT_EQ(one.lost, many.lost);
}

// A plan made on several threads is the plan made on one, element for element and in
// the same order, whatever the options ask of it.
TEST(RelinkPlanThreads, SamePlanOnAnyNumberOfThreads) {
  const MovedFolder& moved = movedFolder();
  const auto& disk = moved.folder->disk;
  const std::string drive = "/Volumes/Old Drive";
  struct Case {
    const char* name;
    std::function<void(Relink::Options&)> choose;
  };
  const Case cases[] = {
      {"guesses from a look", [](Relink::Options&) {}},
      {"fresh and kept rules, one missing files of its folder",
       [&](Relink::Options& options) {
         options.rules.push_back({drive + "/Footage/Reel 01", disk / "Job/Recovered/Footage/Reel 01"});
         options.rules.push_back({drive, disk / "Elsewhere"});
         options.kept = {options.rules.back()};
       }},
      {"picks, and projects ticked off and on",
       [&](Relink::Options& options) {
         options.picks[drive + "/" + CheckFolder::clipPath(1, {.reels = 4, .clipsPerReel = 30}, true)] =
             moved.folder->media.front();
         options.ticks[moved.folder->projects[0]] = false;
         options.ticks[moved.folder->projects[5]] = false;
         options.ticks[moved.folder->projects[6]] = true;
       }},
      {"copies in _relinked folders", [](Relink::Options& options) { options.output = Relink::Output::folder(); }},
      {"originals replaced",
       [&](Relink::Options& options) { options.output = Relink::Output::replace(disk / "Backups"); }},
  };
  bool guessed = false, ruled = false, shortRule = false, lost = false, followed = false;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relink::Options options;
    options.places = moved.places;
    // A rule that finds every file it moves: its group is ticked, so copies are written.
    options.rules = {{drive + "/Footage/Reel 02", disk / "Moved/Footage/Reel 02"}};
    each.choose(options);
    Env env;
    options.env = &env;
    env.threads = 1;
    const Relink one(moved.scan, options);
    for (const unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      env.threads = threads;
      expectSamePlan(one, Relink(moved.scan, options));
    }
    for (const auto& group : one.groups) {
      guessed |= group.way == Relink::Way::guess;
      ruled |= group.way == Relink::Way::rule;
      shortRule |= !group.short_.empty();
    }
    lost |= !one.lost.empty();
    followed |= std::any_of(one.projects.begin(), one.projects.end(), [](const auto& p) { return p.follows; });
  }
  // The folder shows every part of a plan that the threads share out.
  EXPECT_TRUE(guessed);
  EXPECT_TRUE(ruled);
  EXPECT_TRUE(shortRule);
  EXPECT_TRUE(lost);
  EXPECT_TRUE(followed);
}

}  // namespace
}  // namespace vantrel
