/*
 * Drives a Fetcher through looking up online-only items, ticking them, downloading them and being
 * stopped, while the test plays the sync provider, the free disk space and the Dropbox server.
 * Each test writes placeholder files into a temporary folder, names them in a hand-built report
 * and passes that to the fetcher. Look-ups and downloads run as background jobs, so a test waits
 * for the state to change before it reads lists, ticks or results. A download starts only from the
 * ready state and is followed by a fresh look-up, which is why tests wait for "not busy" and
 * "ready" together.
 */
#include "app/state/Fetcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/state/Checker.h"
#include "core/files/OnlineCache.h"
#include "core/online/Dropbox.h"
#include "core/platform/Dataless.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Volumes.h"
#include "core/platform/Xattr.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/Founds.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Online::Item;
using Online::Way;
using testing::FakeDropbox;
using testing::GateAwake;
using testing::waitFor;

// Uses lstat, which looks at a symbolic link itself and not at its target, so even a dangling link
// counts as present.
bool presentAt(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// A checked folder "Job" whose online-only files are a file provider's dataless files
// (each `bytes` long), with the provider played by the test: reading a file through
// brings it down unless the test says it stays away.
class FetcherTest : public ::testing::Test {
 protected:
  // The home folder is a static setting that outlives the fixture, so the destructor has to reset
  // it, or later tests would work in a deleted folder.
  FetcherTest() { Folders::setHome(disk.path()); }
  ~FetcherTest() override {
    Dataless::clearMarks();
    Folders::setHome(std::nullopt);
  }

  // The drive's free space and the provider as the test plays them, for the jobs of the
  // controller and for the test's own thread.
  Env provider() {
    // Both lambdas capture the fixture and read freeBytes and stuck at each call, so a test can
    // change either one after the fetcher has been built and the next job sees the new value.
    Env env;
    env.volumes = [this](const std::string&) -> std::optional<VolumeFacts> {
      VolumeFacts facts;
      facts.free = freeBytes;
      return facts;
    };
    env.syncReader = [this](const std::string& path, const std::function<bool()>&) {
      // Returning without touching the file plays a failed download: no error is raised, and the
      // only sign is that the file is still marked as away.
      if (stuck.count(path) != 0) return;
      // Downloaded: a new file (a new inode, so without the mark) takes the placeholder's
      // place. The placeholder's inode stays taken, so that no later file reuses it.
      std::filesystem::create_hard_link(path, path + ".was");
      // The content is written under a second name and renamed over the path. Writing to the path
      // itself would keep the placeholder's inode, and with it the mark. The unnamed stream closes
      // at the end of its statement, so the content is complete before the rename.
      std::ofstream(path + ".down") << "frames";
      std::filesystem::rename(path + ".down", path);
    };
    return env;
  }

  // The byte count matters where a test compares item sizes or needs room on the drive: 40 here
  // becomes an item of size 40. The mark check is an EXPECT because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  std::string away(const std::string& relative, std::size_t bytes = 7) {
    const std::string path = disk.write(relative, std::string(bytes, 'x'));
    EXPECT_TRUE(Dataless::mark(path));
    return path;
  }

  // A report of "Job" with the given online-only projects and online-only links.
  Report report(const std::vector<std::string>& projects, const std::vector<std::string>& links) {
    // The two kinds travel differently: online-only projects are bare paths in the scan, while
    // online-only files are synced links of Edit.prproj with a flag set.
    Scan::Result scan;
    scan.root = disk / "Job";
    scan.onlineOnly = projects;
    for (const auto& link : links) {
      auto found = testing::found(disk / "Job/Edit.prproj", link, Standing::synced, link);
      found.onlineOnly = true;
      scan.links.push_back(found);
    }
    // A link that is on this computer is never looked up.
    scan.links.push_back(testing::found(disk / "Job/Edit.prproj", here, Standing::synced, here));
    return Report(std::move(scan));
  }

  // The callback records the root of each check the fetcher asks for, so tests can count the
  // checks that follow a run. The shared awake object lets them see the stated reasons and hold a
  // run in place.
  std::shared_ptr<Fetcher> make(const Report& r) {
    return makeOperation<Fetcher>(
        background, r, [this](const std::string& root) { checked.push_back(root); },
        Fetcher::Services{.awake = awake});
  }

  static bool ready(const Fetcher& fetcher) { return std::holds_alternative<Fetcher::Ready>(fetcher.state()); }
  static std::vector<std::string> ids(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
  }

  // The order of these members matters. The file behind `here` is written through `disk`,
  // `playing` and `background` both take `played`, and destruction in reverse order ends the
  // background before the environment and the folder it works with.
  testing::TempDir disk;
  const std::string here = disk.write("Media/here.mov", "frames");
  // Ample room, so that free space stops a run only where a test lowers this number.
  std::int64_t freeBytes = 100'000'000'000;
  std::set<std::string> stuck;  // files the provider never brings down
  std::shared_ptr<GateAwake> awake = std::make_shared<GateAwake>();
  std::vector<std::string> checked;
  Env played = provider();
  const Env::Use playing{played};
  Background background{2, nullptr, played};
};

TEST_F(FetcherTest, LooksUpProjectsAndLinkedFilesAndTicksAsAsked) {
  const std::string project = away("Job/Cloud.aep", 40);
  const std::string clip = away("Media/a.mov", 5);
  const std::string wanted = away("Media/wanted.mov", 9);
  const std::string gone = disk.write("Media/down.mov", "here again");  // came down since the check
  const Report r = report({project}, {clip, gone});
  const auto fetcher = make(r);
  EXPECT_TRUE(std::holds_alternative<Fetcher::Looking>(fetcher->state()));  // until the page asks

  fetcher->update(r, nullptr);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  // The sizes are those of the placeholders on disk, 40 and 5 bytes. The file that came down since
  // the check carries no mark, so it is dropped although the report still lists it as online-only.
  EXPECT_EQ(fetcher->projects(), (std::vector<Item>{{project, 40, Way::sync}}));
  EXPECT_EQ(fetcher->files(), (std::vector<Item>{{clip, 5, Way::sync}}));
  EXPECT_EQ(fetcher->on(), (std::set<std::string>{project}));  // projects only
  EXPECT_FALSE(fetcher->problem());

  // Wanted paths join the files (a wanted project stays a project) and are the only ticks.
  fetcher->want = {wanted, project};
  // With something wanted, the default of ticking the projects no longer applies: the project
  // stays ticked only because it is in `want` itself. The wanted file is in no report, yet it is
  // looked up and listed, while the clip stays listed without a tick.
  fetcher->update(r, nullptr);
  EXPECT_TRUE(std::holds_alternative<Fetcher::Looking>(fetcher->state()));
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  EXPECT_EQ(ids(fetcher->projects()), (std::vector<std::string>{project}));
  EXPECT_EQ(ids(fetcher->files()), (std::vector<std::string>{clip, wanted}));
  EXPECT_EQ(fetcher->on(), (std::set<std::string>{wanted, project}));

  // A report without a scan is only kept.
  Report canned("Job", "", 0, {}, {}, false);
  // Without a scan there is nothing to look up, so the state stays ready with no wait, and the
  // lists of the previous look-up remain.
  fetcher->update(canned, nullptr);
  EXPECT_TRUE(ready(*fetcher));
  EXPECT_EQ(fetcher->report().scan, nullptr);
  EXPECT_EQ(ids(fetcher->files()), (std::vector<std::string>{clip, wanted}));
}

TEST_F(FetcherTest, TicksIgnoreFilesOnlyTheUserCanBringDown) {
  const std::string a = away("Job/a.aep");
  const std::string b = away("Job/b.aep");
  // An empty file with the placeholder attribute, looked up without a connected Dropbox, comes out
  // as an item to bring down by hand. The two marked files beside it can be fetched by the
  // provider.
  const std::string byHand = disk.write("Job/hand.aep", "");
  ASSERT_TRUE(Xattr::write(byHand, Xattr::kPlaceholder, view(std::string("1"))));
  const Report r = report({a, b, byHand}, {});
  const auto fetcher = make(r);
  fetcher->update(r, nullptr);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  ASSERT_EQ(fetcher->projects().size(), 3u);
  EXPECT_EQ(fetcher->projects()[2].way, Way::hand);
  const std::vector<Item> handOnly = {fetcher->projects()[2]};

  struct Case {
    const char* what;
    std::function<void()> act;
    std::set<std::string> on;
  };
  // The cases run in order on one fetcher, each starting from the ticks the one before left, so
  // they cannot be reordered. Whether "all are on" is judged by the items that can be fetched:
  // with b off and the hand item ticked, toggling all turns b on again.
  const Case cases[] = {
      {"all were on: all off", [&] { fetcher->toggleAll(fetcher->projects()); }, {byHand}},
      {"none on: all on", [&] { fetcher->toggleAll(fetcher->projects()); }, {a, b, byHand}},
      {"one off", [&] { fetcher->toggle(b); }, {a, byHand}},
      {"any off: all on", [&] { fetcher->toggleAll(fetcher->projects()); }, {a, b, byHand}},
      {"a list of hand items changes nothing", [&] { fetcher->toggleAll(handOnly); }, {a, b, byHand}},
  };
  for (const auto& test : cases) {
    test.act();
    EXPECT_EQ(fetcher->on(), test.on) << test.what;
    EXPECT_FALSE(fetcher->last()) << test.what;
  }
  // The hand item is ticked, yet never chosen.
  EXPECT_EQ(ids(fetcher->chosen()), (std::vector<std::string>{a, b}));
}

TEST_F(FetcherTest, ARunFetchesTheChosenOneByOneAndChecksAgain) {
  const std::string project = away("Job/Cloud.aep");
  const std::string clip = away("Media/a.mov");
  const std::string stays = away("Media/b.mov");
  stuck = {stays};
  const Report r = report({project}, {clip, stays});
  const auto fetcher = make(r);
  // Wanting all three paths gets the two files ticked as well; by default only the project would
  // be.
  fetcher->want = {clip, stays, project};
  fetcher->update(r, nullptr);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));

  std::vector<Fetcher::Getting> seen;
  // The signal may arrive more than once for the same progress, so a state is recorded only when
  // it differs from the last one. Passing the fetcher as context ends the connection together with
  // it.
  QObject::connect(fetcher.get(), &Fetcher::changed, fetcher.get(), [&] {
    if (const auto* getting = std::get_if<Fetcher::Getting>(&fetcher->state())) {
      if (seen.empty() || !(seen.back() == *getting)) seen.push_back(*getting);
    }
  });
  fetcher->fetch(nullptr);
  EXPECT_TRUE(fetcher->busy());
  // After the last file the fetcher looks everything up again. Waiting for both conditions makes
  // sure that the lists read below come from that look-up.
  ASSERT_TRUE(waitFor([&] { return !fetcher->busy() && ready(*fetcher); }));

  // Projects first, then the files, each sorted by path.
  EXPECT_EQ(seen, (std::vector<Fetcher::Getting>{
                      {0, 3, "Cloud.aep"}, {1, 3, "a.mov"}, {2, 3, "b.mov"}}));
  // Two of the three came down, and the stuck file is reported with its path and a message that
  // names only the file.
  EXPECT_EQ(fetcher->last(),
            (Fetcher::Last{2, {{stays, "b.mov didn't download. Check that its sync app is running."}}}));
  // Two downloads still lead to a single check of the report's root, not one for each file.
  EXPECT_EQ(checked, (std::vector<std::string>{disk / "Job"}));
  // What came down leaves `want` and what failed stays in it. The look-up after the run therefore
  // ticks b.mov again, so the next fetch tries it once more.
  EXPECT_EQ(fetcher->want, (std::set<std::string>{stays}));
  // One entry for three files: the computer is kept awake once for the whole run.
  EXPECT_EQ(awake->reasons(), (std::vector<std::string>{"Downloading online-only files"}));
  // The run's own look-up: what came down has left the lists, the result stays.
  EXPECT_TRUE(fetcher->projects().empty());
  EXPECT_EQ(ids(fetcher->files()), (std::vector<std::string>{stays}));
  EXPECT_EQ(fetcher->on(), (std::set<std::string>{stays}));
  EXPECT_TRUE(fetcher->last());

  // Nothing down: no check.
  fetcher->fetch(nullptr);
  ASSERT_TRUE(waitFor([&] { return !fetcher->busy() && ready(*fetcher); }));
  EXPECT_EQ(fetcher->last()->got, 0);
  EXPECT_EQ(fetcher->last()->failed.size(), 1u);
  EXPECT_EQ(checked.size(), 1u);
}

TEST_F(FetcherTest, ARunStartsOnlyWhenReadyWithAChoiceAndRoom) {
  const std::string project = away("Job/Cloud.aep", 2000);
  const Report r = report({project}, {});
  const auto fetcher = make(r);
  fetcher->fetch(nullptr);  // still looking
  EXPECT_FALSE(fetcher->busy());
  fetcher->update(r, nullptr);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));

  // Unticking the only project leaves nothing chosen, and a fetch then does nothing, without
  // reporting a problem.
  fetcher->toggle(project);
  fetcher->fetch(nullptr);  // nothing chosen
  EXPECT_FALSE(fetcher->busy());
  EXPECT_FALSE(fetcher->problem());

  fetcher->toggle(project);
  // The 2,000 bytes would fit and leave 999,998,500 free, yet the run is refused, so the fetcher
  // wants room to spare beyond the files themselves. The message counts in decimal units, 2 KB and
  // 1 GB.
  freeBytes = 1'000'000'500;
  fetcher->fetch(nullptr);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  EXPECT_EQ(fetcher->problem(), "These need 2 KB, and this Mac has 1 GB free.");
  EXPECT_FALSE(fetcher->last());
  EXPECT_TRUE(Online::away(project));
  EXPECT_TRUE(awake->reasons().empty());
}

TEST_F(FetcherTest, AnUpdateDuringARunKeepsTheRunAndTheLists) {
  const std::string project = away("Job/Cloud.aep");
  const Report r = report({project}, {});
  const auto fetcher = make(r);
  fetcher->update(r, nullptr);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  // The closed gate holds the run where it asks to stay awake, so the update below is certain to
  // arrive in the middle of the run and not before or after it.
  awake->gate();
  fetcher->fetch(nullptr);
  ASSERT_TRUE(waitFor([&] { return awake->held(); }));

  // A later check of the same folder. The fetcher takes over the new report at once but starts no
  // look-up, which would replace the lists the run is working from.
  Report newer = r;
  newer.checked += 60;
  fetcher->update(newer, nullptr);
  EXPECT_TRUE(fetcher->getting());
  EXPECT_EQ(fetcher->report().checked, newer.checked);
  EXPECT_EQ(ids(fetcher->projects()), (std::vector<std::string>{project}));
  awake->open();
  ASSERT_TRUE(waitFor([&] { return !fetcher->busy() && ready(*fetcher); }));
  EXPECT_EQ(fetcher->last(), (Fetcher::Last{1, {}}));
}

TEST_F(FetcherTest, KeptByTheCheckerAcrossReportsWithWhatWasWanted) {
  testing::FakeDialogs dialogs;
  // Two reports of one folder that differ only in their time must get the same fetcher; a new one
  // would lose the wanted paths.
  Checker checker(background, dialogs, disk / "data");
  const Report first = report({}, {});
  Report newer = first;
  newer.checked += 100;
  const auto fetcher = checker.fetcher(first);
  fetcher->want = {here};
  EXPECT_EQ(checker.fetcher(newer), fetcher);
  EXPECT_EQ(checker.fetcher(newer)->want, (std::set<std::string>{here}));
}

// Against the loopback Dropbox: a file in the connected Dropbox comes down into the
// download cache; a stop in the middle leaves nothing at the copy's place.
class FetcherDropboxTest : public FetcherTest {
 protected:
  // Members are built before this body, so the fake server and its address already exist here. The
  // info file names the local Dropbox folder, which is how files below it are recognised. The
  // placeholders are empty on disk, so the size of 10 in the tests comes from the scripted
  // metadata.
  FetcherDropboxTest() {
    Dropbox::forgetTestServerForTesting();
    disk.write(".dropbox/info.json", R"({"personal": {"path": ")" + disk / "Dropbox" + R"("}})");
    fake.script("oauth2/token", {FakeDropbox::token("sl.first")});
    fake.script("2/users/get_current_account", {FakeDropbox::account("ann@example.com")});
    fake.script("2/files/get_metadata", {testing::FakeAnswer::of(200, R"({".tag": "file", "size": 10})")});
    // The controller's jobs work in the test's environment, with the test's cache.
    played.cacheRoot = disk / "cache/Online";
  }
  ~FetcherDropboxTest() override { Dropbox::forgetTestServerForTesting(); }

  std::string placeholder(const std::string& relative) {
    const std::string path = disk.write(relative, "");
    EXPECT_TRUE(Xattr::write(path, Xattr::kPlaceholder, view(std::string("1"))));
    return path;
  }

  FakeDropbox fake;
  // Takes its value from `fake`, which therefore has to be declared first.
  testing::ScopedEnv server{"VANTREL_DROPBOX", fake.base()};
  // Serves calls made by the test itself, such as Online::cacheLocation. It must name the same
  // folder as the cache root given to the jobs, or the test would look for copies in the wrong
  // place.
  testing::ScopedCacheRoot cacheRoot{disk / "cache/Online"};
};

TEST_F(FetcherDropboxTest, DownloadsIntoTheCacheAndAStopLeavesNoPartialCopy) {
  const std::string slow = placeholder("Dropbox/Jobs/a.mov");
  const std::string quick = placeholder("Dropbox/Jobs/b.mov");
  const Report r = report({}, {slow, quick});
  const std::shared_ptr<Dropbox> box = Dropbox::pretend();
  ASSERT_NE(box, nullptr);
  const auto fetcher = make(r);
  fetcher->update(r, box);
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  ASSERT_EQ(fetcher->files(), (std::vector<Item>{{slow, 10, Way::dropbox}, {quick, 10, Way::dropbox}}));

  const auto frames = std::make_shared<const std::string>("0123456789");
  // The long delay keeps the download unfinished until the stop. Waiting for the request to reach
  // the server proves that the stop comes during a download, not before it.
  fake.script("2/files/download", {FakeDropbox::file(frames).after(std::chrono::seconds(30))});
  fetcher->toggleAll(fetcher->files());
  fetcher->fetch(box);
  ASSERT_TRUE(waitFor([&] { return !fake.requestsTo("2/files/download").empty(); }));
  bool stopped = false;
  fetcher->stop([&] { stopped = true; });
  ASSERT_TRUE(waitFor([&] { return stopped; }));
  // The look-up after the run may or may not be done by the time the stop is reported, so either
  // state is right.
  EXPECT_TRUE(ready(*fetcher) || std::holds_alternative<Fetcher::Looking>(fetcher->state()));
  EXPECT_EQ(fetcher->last(), (Fetcher::Last{0, {}}));  // a stop is no failure
  EXPECT_TRUE(checked.empty());
  const std::string copy = Online::cacheLocation(slow).value();
  EXPECT_FALSE(presentAt(copy));
  const auto folder = copy.substr(0, copy.rfind('/'));
  // The folder for the copy may have been created before the stop. If so, it has to be empty.
  if (presentAt(folder)) {
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a temporary file was left";
  }

  // The prompt answer takes the place of the delayed one before the second run asks for the files
  // again.
  fake.script("2/files/download", {FakeDropbox::file(frames)});
  ASSERT_TRUE(waitFor([&] { return ready(*fetcher); }));
  // The run's own look-up ticks afresh: files start unticked.
  EXPECT_TRUE(fetcher->chosen().empty());
  fetcher->toggleAll(fetcher->files());
  fetcher->fetch(box);
  ASSERT_TRUE(waitFor([&] { return !fetcher->busy() && ready(*fetcher); }));
  EXPECT_EQ(fetcher->last(), (Fetcher::Last{2, {}}));
  EXPECT_EQ(testing::readText(readablePath(slow)), "0123456789");
  EXPECT_EQ(readablePath(quick), Online::cacheLocation(quick).value());
  EXPECT_TRUE(Online::away(slow) == false);
  EXPECT_TRUE(fetcher->files().empty());  // copies in the cache are no longer away
}

}  // namespace
}  // namespace vantrel
