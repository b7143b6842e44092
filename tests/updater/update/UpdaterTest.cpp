/*
 * Runs the updater end to end: a flow test lays a build 1 folder in a temporary directory, serves
 * a feed and an archive from a local server, and follows the result through a recording delegate,
 * a fake window layer and the folders on disk. The usual path is serve, startUpdater, a check,
 * then installNow or a user's choice, with the event loop turning inside the wait helpers. A
 * started program leaves its build in a launch log, which is how a test learns that the new
 * version ran. Two tests without the fixture look at the process check and the staging sweep
 * alone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/platform/SafeFiles.h"
#include "tests/support/Child.h"
#include "tests/support/TempDir.h"
#include "tests/updater/update/UpdateFixtures.h"
#include "updater/update/HostInfo.h"
#include "updater/update/Staging.h"
#include "updater/update/Swap.h"
#include "updater/update/Updater.h"

namespace vantrel::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::FeedItem;
using Kind = ArchiveEntry::Kind;

// Written into the Info.json of the installed folder and of the updates; the expected sentence for
// another identifier spells it out too, so the two have to change together.
constexpr const char* kIdentifier = "app.vantrel.Vantrel";

// Member order matters: the paths are built from root, and updater comes last so that it is
// destroyed first, while the delegate, the ui and the appRunning flag it refers to still exist.
class UpdaterFlow : public ::testing::Test {
 protected:
  testing::TempDir root;
  const std::string apps = root.folder("Apps");
  const std::string host = apps + "/Vantrel";
  const std::string launchLog = root / "launches";
  const testing::KeyPair keys = testing::KeyPair::make();
  testing::FeedServer server;
  testing::RecordingDelegate delegate;
  testing::FakeUi ui;
  // Read through the hostRunning callback, so a test can end the application by clearing it while
  // an install waits.
  std::atomic<bool> appRunning{false};
  std::unique_ptr<Updater> updater;

  void SetUp() override { testing::writeFolder(host, entries("1")); }

  // Identifier, feed address and key are the same for every build, so an update made here belongs
  // to the installed copy. The broken-update cases count on the order: Info.json at index 0, the
  // program at index 1.
  std::vector<ArchiveEntry> entries(const std::string& build) const {
    return testing::appEntries(kIdentifier, build, server.address("/feed.json"), keys.publicBase64(), launchLog);
  }
  Updater::Options options() {
    Updater::Options made;
    made.hostRunning = [this] { return appRunning.load(); };
    // Short, so that a waiting install notices soon after appRunning is cleared.
    made.hostPollMs = 5;
    return made;
  }
  void startUpdater(Updater::Options made) {
    updater = std::make_unique<Updater>(host, delegate, ui, std::move(made));
    // A failed ASSERT leaves this helper, not the test that called it. The sentence in failure is
    // read only when the assertion fails, where it holds a value.
    const auto failure = updater->start();
    ASSERT_EQ(failure, std::nullopt) << *failure;
  }
  void startUpdater() { startUpdater(options()); }
  // Serves `archive` as build `build` alone in the feed, with its item changed by `change`.
  FeedItem serve(const std::string& archive, const std::string& build,
                 const std::function<void(FeedItem&)>& change = {}) {
    // Build "2" is served at /Vantrel-2.tar.gz, and the feed item gets the same name without its
    // leading slash.
    const std::string path = "/Vantrel-" + build + ".tar.gz";
    server.put(path, archive);
    FeedItem item = testing::itemOf(archive, keys, build, path.substr(1));
    // Applied after itemOf has described the archive, so a change can make the item disagree with
    // the bytes being served.
    if (change) change(item);
    server.put("/feed.json", testing::feedOf({item}));
    return item;
  }
  // Reads the folder on disk, so it tells what is installed and not what the updater believes.
  std::string installedBuild() const { return readInfoKeys(host).build.value_or("none"); }
  std::string launches() const { return fs::exists(launchLog) ? testing::readText(launchLog) : ""; }
  // Turns the event loop until done holds and gives up after 20 seconds; a plain sleep would keep
  // the updater's queued results from arriving.
  static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }
  bool waitForEvent(const std::string& event) {
    return waitFor([&] { return delegate.has(event); });
  }
  bool waitForError() {
    return waitFor([&] { return delegate.error.has_value(); });
  }
  // The background check found build `build` and holds it.
  void holdBuild(const std::string& build) {
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForEvent("hold " + build)) << ::testing::PrintToString(delegate.events);
  }
};

TEST_F(UpdaterFlow, HoldsAnUpdateThenSwapsItInAndStartsTheNewVersion) {
  auto newer = entries("2");
  // Mode 06755 is 0755 with both the set-user-ID and the set-group-ID bit; the checks below expect
  // 0755 to be left.
  newer.push_back({"Helpers/setid", Kind::file, "x", "", 06755});
  // Links that stay inside are kept as they are.
  newer.push_back({"Helpers/words", Kind::symlink, "", "../Resources/words.txt", 0777});
  // A hard link's target is given from the archive's top, not from the link's own folder. The
  // leading ./ in the name must still lead into Resources.
  newer.push_back({"./Resources/same.txt", Kind::hardlink, "", "Resources/words.txt"});
  serve(testing::tarGz(newer), "2");
  startUpdater();
  // Attached after the start, so it counts the changes of the check alone.
  QSignalSpy canCheck(updater.get(), &Updater::canCheckChanged);
  holdBuild("2");
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"found 2", "downloaded 2", "hold 2"}));
  EXPECT_EQ(canCheck.size(), 2);  // false while it worked, true once it held the update
  EXPECT_TRUE(updater->canCheck());
  // Held, not installed: the installed folder is still build 1, the update waits beside it.
  EXPECT_EQ(installedBuild(), "1");
  ASSERT_EQ(testing::hiddenNames(apps).size(), 1u);
  EXPECT_TRUE(testing::hiddenNames(apps)[0].starts_with(".Vantrel.update-"));

  // The announcement and the closed canCheck are tested with no wait in between, so both must
  // happen inside this call; the swap itself may come later.
  delegate.installNow();
  EXPECT_TRUE(delegate.has("install 2"));
  EXPECT_FALSE(updater->canCheck());
  ASSERT_TRUE(waitFor([&] { return launches() == "2\n"; })) << launches();
  EXPECT_EQ(installedBuild(), "2");
  EXPECT_EQ(testing::readText(host + "/Helpers/Vantrel Updater"), "helper 2\n");
  // Set-id bits never survive the unpacking.
  struct stat status {};
  ASSERT_EQ(::lstat((host + "/Helpers/setid").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID), 0u);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
  // The link text is kept as packed. Being relative, it leads to the new build's words.txt once
  // the folder is in place.
  EXPECT_EQ(fs::read_symlink(host + "/Helpers/words"), "../Resources/words.txt");
  EXPECT_EQ(testing::readText(host + "/Helpers/words"), "build 2\n");
  // Both names must be one file on disk, which a copy with equal content would not satisfy.
  EXPECT_TRUE(fs::equivalent(host + "/Resources/same.txt", host + "/Resources/words.txt"));
  // The old version went with its staging folder once the new one had started.
  EXPECT_TRUE(waitFor([&] { return testing::hiddenNames(apps).empty(); }));
  EXPECT_FALSE(delegate.error.has_value());
}

TEST_F(UpdaterFlow, WaitsForTheApplicationToEndBeforeTheSwap) {
  serve(testing::tarGz(entries("2")), "2");
  appRunning = true;
  startUpdater();
  holdBuild("2");
  delegate.installNow();
  // Long enough for up to 60 looks at hostRunning with the 5 ms poll.
  QTest::qWait(300);
  EXPECT_EQ(installedBuild(), "1");
  EXPECT_EQ(launches(), "");
  // Asked again while it waits: the install is announced again, still one wait.
  delegate.installNow();
  // Two announcements, yet the log below must hold a single line, so the new version was started
  // once.
  EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "install 2"), 2);
  appRunning = false;
  ASSERT_TRUE(waitFor([&] { return launches() == "2\n"; })) << launches();
  EXPECT_EQ(installedBuild(), "2");
}

TEST_F(UpdaterFlow, SwapsByTwoMovesWhereTheFileSystemCannotExchange) {
  serve(testing::tarGz(entries("2")), "2");
  startUpdater();
  holdBuild("2");
  // The setting is static and belongs to no single updater, so it reaches the swap that installNow
  // begins.
  SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::unsupported);
  delegate.installNow();
  // Kept in a variable so that the exchange way is restored before the ASSERT, which would
  // otherwise leave the test on failure and hand the setting on to later tests.
  const bool launched = waitFor([&] { return launches() == "2\n"; });
  SafeFiles::setExchangeWay(SafeFiles::ExchangeWay::best);
  ASSERT_TRUE(launched);
  EXPECT_EQ(installedBuild(), "2");
  EXPECT_TRUE(waitFor([&] { return testing::hiddenNames(apps).empty(); }));
}

TEST_F(UpdaterFlow, ADestroyedUpdaterCutsItsDownloadShortAndLeavesNothing) {
  const std::string archive = testing::tarGz(entries("2"));
  FeedItem item = testing::itemOf(archive, keys, "2", "slow.tar.gz");
  // The item states the same 1 << 20 = 1048576 bytes that stall is given, so that a size mismatch
  // is not what ends the download.
  item.size = 1 << 20;
  server.stall("/slow.tar.gz", item.size);
  server.put("/feed.json", testing::feedOf({item}));
  startUpdater();
  updater->checkForUpdatesInBackground();
  // Makes sure the download is under way, since destroying the updater sooner would not test a
  // transfer being cut.
  ASSERT_TRUE(waitFor([&] { return server.requests("/slow.tar.gz") > 0; }));
  const auto before = std::chrono::steady_clock::now();
  // The destructor runs here, inside the timed span, and has to return without waiting for the
  // stalled transfer.
  updater.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(delegate.events, std::vector<std::string>{"found 2"});
  EXPECT_EQ(installedBuild(), "1");
  EXPECT_TRUE(testing::hiddenNames(apps).empty());
}

TEST_F(UpdaterFlow, AUserCheckWithAHeldUpdateAsksAtOnce) {
  serve(testing::tarGz(entries("2")), "2");
  startUpdater();
  holdBuild("2");
  const int feedReads = server.requests("/feed.json");
  ui.choice = Ui::Choice::installAndRelaunch;
  updater->checkForUpdates();
  // Checked without waiting, so the question must be asked inside checkForUpdates.
  EXPECT_EQ(ui.shown, std::vector<std::string>{"found 2 Notes of build 2."});
  // The count stands still because the question is about the update already held, not about a
  // fresh reading of the feed.
  EXPECT_EQ(server.requests("/feed.json"), feedReads);
  ASSERT_TRUE(waitFor([&] { return launches() == "2\n"; }));
  EXPECT_EQ(installedBuild(), "2");
}

TEST_F(UpdaterFlow, SwapsOneAtATimeWithAnotherUpdaterOfTheSameFolder) {
  serve(testing::tarGz(entries("2")), "2");
  startUpdater();
  holdBuild("2");
  // Another updater is in the middle of its swap.
  const int other = ::open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  delegate.installNow();
  QTest::qWait(300);
  EXPECT_EQ(installedBuild(), "1");
  ::close(other);
  // Closing the descriptor dropped the lock, which lets the waiting swap go on.
  ASSERT_TRUE(waitFor([&] { return launches() == "2\n"; }));
  EXPECT_EQ(installedBuild(), "2");
}

TEST_F(UpdaterFlow, InstallsAHeldUpdateWhenTheHelperEndsAfterTheApplicationQuit) {
  serve(testing::tarGz(entries("2")), "2");
  startUpdater();
  holdBuild("2");
  // The swap must be finished when this returns: the checks that follow do not wait, as a helper
  // that is ending may get no further turn of its event loop.
  updater->applicationWillTerminate();
  EXPECT_EQ(installedBuild(), "2");
  EXPECT_EQ(launches(), "");  // it quit on its own: nothing starts it again
  EXPECT_TRUE(testing::hiddenNames(apps).empty());
  // Nothing more to do afterwards.
  delegate.installNow();
  updater->applicationWillTerminate();
  // An install made while terminating gives no "install 2" event, and the late installNow does not
  // add one.
  EXPECT_FALSE(delegate.has("install 2"));
}

TEST_F(UpdaterFlow, NeverSwapsUnderARunningApplicationWhenTheHelperEnds) {
  serve(testing::tarGz(entries("2")), "2");
  appRunning = true;
  startUpdater();
  holdBuild("2");
  // appRunning is what differs from the test above, so the answer of hostRunning decides between
  // swapping and keeping build 1.
  updater->applicationWillTerminate();
  EXPECT_EQ(installedBuild(), "1");
}

TEST_F(UpdaterFlow, PutsTheOldVersionBackWhenTheNewOneCannotStart) {
  auto broken = entries("2");
  broken[1].data = "#!/nonexistent/interpreter\n";  // executable, but it cannot run
  serve(testing::tarGz(broken), "2");
  // Compared after the failure: the folder has to come back as it was, not just with the right
  // build number.
  const auto before = testing::snapshot(host);
  startUpdater();
  holdBuild("2");
  delegate.installNow();
  ASSERT_TRUE(waitForError());
  EXPECT_EQ(delegate.error->refusal, Refusal::swapFailed);
  // The kernel reports a missing interpreter as a missing file (ENOENT), hence this text although
  // the program itself is there.
  EXPECT_EQ(delegate.error->sentence,
            "The update could not replace the installed version (the new version could not be started: "
            "No such file or directory); the installed version was kept.");
  EXPECT_EQ(testing::snapshot(host), before);
  EXPECT_TRUE(testing::hiddenNames(apps).empty());
  EXPECT_TRUE(updater->canCheck());
}

TEST_F(UpdaterFlow, RefusesAnUpdateThatIsNoLongerNewerWhenItsInstallBegins) {
  serve(testing::tarGz(entries("2")), "2");
  startUpdater();
  holdBuild("2");
  // Another copy of the updater installed build 3 meanwhile.
  testing::writeFolder(host,
                       {{"Info.json", Kind::file,
                         testing::infoJson(kIdentifier, "3", server.address("/feed.json"), keys.publicBase64())}});
  // Taken after build 3 was written, so it shows that the refused install leaves the newer copy in
  // place.
  const auto before = testing::snapshot(host);
  delegate.installNow();
  ASSERT_TRUE(waitForError());
  // Build 2 was newer than 1 when it was held; compared again as the install begins, 2 against 3
  // is refused.
  EXPECT_EQ(delegate.error->refusal, Refusal::notNewer);
  EXPECT_EQ(delegate.error->sentence, "The update (build 2) is not newer than the installed build 3.");
  EXPECT_EQ(testing::snapshot(host), before);
  EXPECT_TRUE(testing::hiddenNames(apps).empty());
}

TEST_F(UpdaterFlow, OffersNoDowngradeNorTheSameBuild) {
  const std::string older = testing::tarGz(entries("1"));
  server.put("/old.tar.gz", older);
  // Both items describe the archive correctly, so the build number is the reason to pass them
  // over: neither 1 nor 0 is above the installed 1.
  FeedItem same = testing::itemOf(older, keys, "1", "old.tar.gz");
  FeedItem lower = testing::itemOf(older, keys, "0", "old.tar.gz");
  server.put("/feed.json", testing::feedOf({same, lower}));
  // Covers the folder around the installed one too, so a leftover staging folder would show.
  const auto before = testing::snapshot(apps);
  startUpdater();
  updater->checkForUpdatesInBackground();
  ASSERT_TRUE(waitForEvent("none"));
  EXPECT_EQ(server.requests("/old.tar.gz"), 0);
  EXPECT_EQ(testing::snapshot(apps), before);
}

TEST_F(UpdaterFlow, TakesTheCanaryChannelOnlyWhenAllowed) {
  const std::string two = testing::tarGz(entries("2"));
  const std::string three = testing::tarGz(entries("3"));
  server.put("/Vantrel-2.tar.gz", two);
  server.put("/Vantrel-3.tar.gz", three);
  FeedItem canary = testing::itemOf(three, keys, "3", "Vantrel-3.tar.gz");
  // Build 3 is the higher number, yet the first check must settle for build 2 while the delegate
  // allows no channel.
  canary.channel = "canary";
  server.put("/feed.json", testing::feedOf({testing::itemOf(two, keys, "2", "Vantrel-2.tar.gz"), canary}));
  startUpdater();
  holdBuild("2");
  EXPECT_EQ(server.requests("/Vantrel-3.tar.gz"), 0);
  // Allowed now: the next check stages build 3 in place of build 2.
  delegate.channels = {"canary"};
  holdBuild("3");
  // One folder means that build 2's staging folder went when build 3 took its place.
  ASSERT_EQ(testing::hiddenNames(apps).size(), 1u);
  // The delegate now has the callback of the second hold, so this installs build 3.
  delegate.installNow();
  ASSERT_TRUE(waitFor([&] { return launches() == "3\n"; }));
  EXPECT_EQ(installedBuild(), "3");
}

TEST_F(UpdaterFlow, AUserCheckAsksBeforeItDownloads) {
  const std::string archive = testing::tarGz(entries("2"));
  serve(archive, "2");
  startUpdater();
  // Turning the offer down must cost no download and leave the updater ready for another check.
  ui.choice = Ui::Choice::later;
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return !ui.shown.empty(); }));
  EXPECT_EQ(ui.shown, std::vector<std::string>{"found 2 Notes of build 2."});
  EXPECT_EQ(server.requests("/Vantrel-2.tar.gz"), 0);
  EXPECT_TRUE(updater->canCheck());

  ui.choice = Ui::Choice::installAndRelaunch;
  // Answering later does not rule build 2 out: the next check can still install it.
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return launches() == "2\n"; }));
  EXPECT_EQ(installedBuild(), "2");
  // The user chose: nothing is held for later.
  EXPECT_FALSE(delegate.has("hold 2"));
  EXPECT_TRUE(delegate.has("install 2"));
}

TEST_F(UpdaterFlow, AUserCheckShowsWhenNothingIsNewerOrTheFeedFails) {
  // An empty list is a valid feed, so the check ends with nothing found and not with an error. The
  // window is given the version, 1.0, not the build number.
  server.put("/feed.json", R"({"items": []})");
  startUpdater();
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return !ui.shown.empty(); }));
  EXPECT_EQ(ui.shown, std::vector<std::string>{"up to date 1.0"});
  EXPECT_EQ(delegate.events, std::vector<std::string>{"none"});

  server.put("/feed.json", "");
  // Emptied before the second check because the wait below ends as soon as something is shown.
  ui.shown.clear();
  server.put("/feed.json", "not json");
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return !ui.shown.empty(); }));
  EXPECT_EQ(ui.shown, std::vector<std::string>{"error The update feed is not a feed of updates."});
  EXPECT_EQ(delegate.error->refusal, Refusal::badFeed);
}

TEST_F(UpdaterFlow, ABackgroundCheckShowsNoWindow) {
  startUpdater();
  updater->checkForUpdatesInBackground();  // no feed at all: 404
  ASSERT_TRUE(waitForError());
  EXPECT_EQ(delegate.error->refusal, Refusal::feedUnreachable);
  EXPECT_EQ(delegate.error->sentence, "The update feed answered with HTTP status 404.");
  // A user's check shows its failure in a window; in the background the delegate alone hears of
  // it.
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(updater->canCheck());
}

// Each harmful or broken update is refused before anything is installed: the installed
// folder is unchanged, no staging folder is left, nothing is written outside.
struct BrokenUpdate {
  std::string name;
  // Runs on the entries before they are packed, so the feed item describes the altered archive and
  // the contents alone are at fault. Left empty, it changes nothing.
  std::function<void(std::vector<ArchiveEntry>&, const std::string& root)> breakArchive;
  // Runs on the finished feed item, after the archive has been packed and described.
  std::function<void(FeedItem&)> breakItem;
  Refusal refusal;
  std::string sentence;  // "" when it names a path of the test's own
};

TEST_F(UpdaterFlow, RefusesEveryBrokenOrHarmfulUpdateAndKeepsTheInstalledFolder) {
  // A valid key pair, but not the one that the installed Info.json names.
  const auto other = testing::KeyPair::make();
  // A row breaks either the archive or the feed item, so the refusal can be traced to one cause.
  // In the size rows an archive of 1000 bytes would be stated as 1001 and end one byte short, or
  // as 999 and run one byte over. The SHA-256 row turns a first digit 0 into 1 and another digit
  // into 0, so the checksum is certain to differ.
  const std::vector<BrokenUpdate> cases = {
      {"bad signature",
       {},
       [&](FeedItem& item) { item.signature = other.sign("something else"); },
       Refusal::badSignature,
       "The downloaded update's signature is not valid."},
      {"signed by another key",
       {},
       [&](FeedItem& item) {
         // The right bytes, the wrong signer: only the installed key counts.
         item.signature = other.sign(testing::tarGz({}));
       },
       Refusal::badSignature,
       "The downloaded update's signature is not valid."},
      {"shorter than stated", {}, [](FeedItem& item) { item.size += 1; }, Refusal::wrongSize, ""},
      {"longer than stated",
       {},
       [](FeedItem& item) { item.size -= 1; },
       Refusal::wrongSize,
       "The downloaded update is larger than its feed states."},
      {"archive over plain HTTP",
       {},
       [](FeedItem& item) { item.url = "http://updates.example.com/Vantrel-2.tar.gz"; },
       Refusal::downloadFailed,
       "The update's address must be an HTTPS address."},
      {"wrong SHA-256",
       {},
       [](FeedItem& item) { item.sha256[0] = item.sha256[0] == '0' ? '1' : '0'; },
       Refusal::wrongSha256,
       "The downloaded update does not match its SHA-256 checksum."},
      {"dot-dot path",
       [](auto& entries, auto&) {
         // Resources goes one level down, the first .. returns to the top and the second leaves
         // it, so the file would land beside the update's folder.
         entries.push_back({"Resources/../../escaped", Kind::file, "x"});
       },
       {},
       Refusal::pathOutside,
       "The update holds a path that leaves its folder: Resources/../../escaped."},
      {"absolute path",
       [](auto& entries, const std::string& top) {
         // Points into the test's own root, so a file written there would show in the snapshot
         // taken after the check.
         entries.push_back({top + "/absolute", Kind::file, "x"});
       },
       {},
       Refusal::absolutePath,
       ""},
      {"link leaving by dot-dot",
       [](auto& entries, auto&) {
         // Seen from Resources, the first .. reaches the update's top folder and the other two
         // climb out of it.
         entries.push_back({"Resources/out", Kind::symlink, "", "../../..", 0777});
       },
       {},
       Refusal::linkOutside,
       "The update holds a link that leaves its folder: Resources/out."},
      {"absolute link",
       [](auto& entries, auto&) {
         entries.push_back({"etc", Kind::symlink, "", "/etc", 0777});
       },
       {},
       Refusal::linkOutside,
       "The update holds a link that leaves its folder: etc."},
      {"link through a link",
       [](auto& entries, auto&) {
         // Read as text "here/../outside" stays in Resources; "here" is the folder above it.
         entries.push_back({"Resources/here", Kind::symlink, "", "..", 0777});
         // Followed step by step, here is the top folder and the .. after it goes one above, so
         // outside lies beside the update's folder. Checking the text without resolving the first
         // link would miss that.
         entries.push_back({"Resources/up", Kind::symlink, "", "here/../outside", 0777});
       },
       {},
       Refusal::linkOutside,
       "The update holds a link that leaves its folder: Resources/up."},
      {"hard link outside",
       [](auto& entries, auto&) {
         // Counted from the archive's top, as hard link targets are, the first .. already leaves
         // the folder.
         entries.push_back({"Resources/hard", Kind::hardlink, "", "../outside"});
       },
       {},
       Refusal::linkOutside,
       "The update holds a link that leaves its folder: Resources/hard."},
      {"hard link to a link",
       [](auto& entries, auto&) {
         entries.push_back({"Resources/deep", Kind::folder, "", "", 0755});
         entries.push_back({"Resources/deep/info", Kind::symlink, "", "../../Info.json", 0777});
         // From Resources/deep the text ../../Info.json ends at the top folder's Info.json, which
         // is inside. The hard link gives the same symlink a second name at the top, where those
         // two steps up would lead outside.
         entries.push_back({"top", Kind::hardlink, "", "Resources/deep/info"});
       },
       {},
       Refusal::linkOutside,
       "The update holds a link that leaves its folder: top."},
      {"device node",
       [](auto& entries, auto&) {
         entries.push_back({"Resources/null", Kind::charDevice});
       },
       {},
       Refusal::specialFile,
       "The update holds a device, FIFO or socket: Resources/null."},
      {"FIFO",
       [](auto& entries, auto&) {
         entries.push_back({"Resources/pipe", Kind::fifo});
       },
       {},
       Refusal::specialFile,
       "The update holds a device, FIFO or socket: Resources/pipe."},
      {"another identifier",
       [&](auto& entries, auto&) {
         // Build, feed address and key stay right, so the identifier is the one thing that does
         // not fit.
         entries[0].data =
             testing::infoJson("com.example.Other", "2", server.address("/feed.json"), keys.publicBase64());
       },
       {},
       Refusal::otherIdentifier,
       "The update is for another application (com.example.Other), not app.vantrel.Vantrel."},
      {"another build inside",
       [&](auto& entries, auto&) {
         // The feed says build 2 and the signed contents say 1. Comparing the feed's number alone
         // would let an old build in under a higher one.
         entries[0].data = testing::infoJson(kIdentifier, "1", server.address("/feed.json"), keys.publicBase64());
       },
       {},
       Refusal::wrongBuild,
       "The update's Info.json names build 1, not the build 2 its feed states."},
      {"no program",
       [](auto& entries, auto&) { entries.erase(entries.begin() + 1); },
       {},
       Refusal::noProgram,
       "The update does not hold the program its Info.json names."},
      {"program not executable",
       [](auto& entries, auto&) { entries[1].mode = 0644; },
       {},
       Refusal::noProgram,
       "The update does not hold the program its Info.json names."},
      {"a folder inside",
       [](auto& entries, auto&) {
         // Info.json becomes Vantrel/Info.json, so the top level has none; that counts as a wrong
         // identifier and not as a bad archive.
         for (auto& entry : entries) entry.name = "Vantrel/" + entry.name;
       },
       {},
       Refusal::otherIdentifier,
       "The update holds no Info.json with an identifier at its top level."},
      {"not an archive", [](auto& entries, auto&) { entries.clear(); }, {}, Refusal::badArchive, ""},
  };
  // One updater goes through the whole list, so a refusal must also leave it able to run the next
  // check.
  startUpdater();
  // Taken of the whole root after the start, so it covers the installed folder, its siblings and
  // paths outside both.
  const auto before = testing::snapshot(root.path());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The local name hides the method, hence this->. A fresh copy keeps one case's changes out of
    // the next.
    auto entries = this->entries("2");
    if (test.breakArchive) test.breakArchive(entries, root.path());
    // The row that clears its entries gets plain text instead. The feed item is made from that
    // same text, so unpacking is the step that fails.
    const std::string archive = entries.empty() ? std::string("plain text, no tar") : testing::tarGz(entries);
    serve(archive, "2", test.breakItem);
    delegate.events.clear();
    // waitForError would return at once on the error of the previous case.
    delegate.error.reset();
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForError());
    EXPECT_EQ(delegate.error->refusal, test.refusal) << delegate.error->sentence;
    // The refusal is compared for every row; an empty sentence skips the comparison of the text
    // alone.
    if (!test.sentence.empty()) {
      EXPECT_EQ(delegate.error->sentence, test.sentence);
    }
    EXPECT_FALSE(delegate.has("hold 2"));
    EXPECT_TRUE(updater->canCheck());
    EXPECT_EQ(installedBuild(), "1");
    EXPECT_TRUE(testing::hiddenNames(apps).empty());
    // Nothing installed, nothing written anywhere in the test's folder.
    EXPECT_EQ(testing::snapshot(root.path()), before);
  }
}

TEST_F(UpdaterFlow, RefusesAStagingFolderOnAnotherDrive) {
  const std::string shm = "/dev/shm";
  struct stat there {};
  struct stat here {};
  // A rename cannot cross file systems, so a staging folder elsewhere could not be swapped in.
  // With one device for both folders the case cannot be set up, and the test is skipped.
  if (::stat(shm.c_str(), &there) != 0 || ::stat(apps.c_str(), &here) != 0 || there.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char pattern[] = "/dev/shm/vantrel-staging-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string elsewhere = pattern;
  serve(testing::tarGz(entries("2")), "2");
  const auto before = testing::snapshot(host);
  auto made = options();
  made.stagingParent = elsewhere;
  startUpdater(std::move(made));
  updater->checkForUpdatesInBackground();
  ASSERT_TRUE(waitForError());
  EXPECT_EQ(delegate.error->refusal, Refusal::otherDrive);
  EXPECT_EQ(delegate.error->sentence, "The update's staging folder is on another drive than the application.");
  EXPECT_EQ(testing::snapshot(host), before);
  // Whatever the updater made in the other place before refusing must be gone as well.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // This folder lies outside root, so it is removed here.
  fs::remove_all(elsewhere);
}

TEST_F(UpdaterFlow, StartRemovesStagingFoldersNoLiveUpdaterHolds) {
  // A helper killed in the middle of an update.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The child makes a real staging folder and reports its name. SIGKILL then ends it without
  // running destructors, so the folder stays behind while the kernel drops the locks the child
  // held.
  const pid_t child = ::fork();
  if (child == 0) {
    Staging staging = Staging::make(apps, "Vantrel");
    fs::create_directories(staging.folder() / "Vantrel/Resources");
    const std::string name = staging.folder().filename().string() + "\n";
    (void)!::write(report[1], name.data(), name.size());
    ::pause();
    ::_exit(0);
  }
  char name[64] = {};
  // Blocks until the child has written, so the folder exists before the kill. One byte less than
  // the buffer is read, which keeps the closing zero.
  ASSERT_GT(::read(report[0], name, sizeof name - 1), 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // One left after a swap (the old version), one a live updater holds, and names that are
  // not staging folders.
  fs::create_directories(apps + "/.Vantrel.update-a1B2c3/Vantrel/Helpers");
  testing::writeFolder(apps + "/.Vantrel.update-a1B2c3/Vantrel", entries("0"));
  fs::create_directories(apps + "/.Vantrel.update-HELD00");
  const int held = ::open((apps + "/.Vantrel.update-HELD00").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A lock on the staging folder itself marks it as in use. LOCK_NB makes a conflict fail the test
  // rather than hang it.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  fs::create_directories(apps + "/.Vantrel.keep");
  // Its name fits the pattern of a staging folder, but it is a link: the sweep must neither remove
  // it nor empty the folder it leads to.
  fs::create_directory_symlink(root.folder("target"), apps + "/.Vantrel.update-LINK00");
  testing::writeFolder(root / "target", {{"keep.txt", Kind::file, "kept"}});

  startUpdater();
  // Compared with no wait, so the sweep is done inside start. The killed child's folder and a1B2c3
  // are gone; the held folder, the link and the name without "update-" remain.
  EXPECT_EQ(testing::hiddenNames(apps),
            (std::vector<std::string>{".Vantrel.keep", ".Vantrel.update-HELD00", ".Vantrel.update-LINK00"}));
  EXPECT_EQ(testing::readText(root / "target/keep.txt"), "kept");
  EXPECT_EQ(installedBuild(), "1");
  ::close(held);
}

TEST(UpdateSwap, TellsWhetherAnotherProcessRunsTheProgram) {
  testing::TempDir folder;
  const std::string program = folder / "sleeper";
  // A private copy of sleep, so that another sleep on the machine cannot be taken for this
  // program.
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_FALSE(programRuns(program));
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // fork returns before the child has called execl, and until then the child still runs the test's
  // own program, so the answer needs a wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return programRuns(program); }, 10000));
  EXPECT_FALSE(programRuns(folder / "other"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been killed and reaped by now, so not even a zombie of it is left.
  EXPECT_FALSE(programRuns(program));
}

TEST(UpdateStaging, TheSweepRemovesFoldersTheirOwnerCannotWriteIn) {
  // An unprivileged user's staging folder holding an old version with read-only folders.
  char pattern[] = "/tmp/vantrel-sweep-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string parent = pattern;
  ::chmod(parent.c_str(), 0777);
  // Root is not bound by permission bits, so the sweep has to run as an ordinary user for them to
  // matter. The parent folder was opened to 0777 because mkdtemp makes it for its owner alone.
  const int status = testing::runAsNobody([&] {
    const std::string old = parent + "/.Vantrel.update-OLD000/Vantrel";
    fs::create_directories(old + "/Resources/locked");
    std::ofstream(old + "/Resources/locked/file") << "x";
    ::chmod((old + "/Resources/locked").c_str(), 0555);
    ::chmod((old + "/Resources").c_str(), 0500);
    // The result tells failures apart: 1 for a wrong count of swept folders, 2 for a folder still
    // there, 0 for success. Mode 0555 forbids removing the file in locked, and 0500 forbids
    // removing locked itself, until the sweep restores write permission.
    if (sweepStaging(parent, "Vantrel") != 1) return 1;
    return fs::exists(parent + "/.Vantrel.update-OLD000") ? 2 : 0;
  });
  fs::remove_all(parent);
  EXPECT_EQ(status, 0);
}

TEST_F(UpdaterFlow, StartsOnlyWithAUsableInfoJson) {
  struct Case {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::string sentence;
  };
  // Each case changes one field of a valid Info.json, so the expected sentence belongs to that
  // field.
  const Case cases[] = {
      {"no feed", [](auto& info) { info.erase("feed"); }, "This copy's Info.json has no update feed."},
      {"plain http feed", [](auto& info) { info["feed"] = "http://updates.example.com/feed.json"; },
       "The update feed's address must be an HTTPS address."},
      {"no key", [](auto& info) { info.erase("publicKey"); }, "This copy's Info.json has no update key."},
      {"short key", [](auto& info) { info["publicKey"] = "AAAA"; },
       "This copy's update key is not an Ed25519 public key."},
      {"build not a number", [](auto& info) { info["build"] = "1.2"; },
       "This copy's build number \"1.2\" is not a number."},
      {"no identifier", [](auto& info) { info.erase("identifier"); }, "This copy's Info.json has no identifier."},
      {"program in a folder", [](auto& info) { info["executable"] = "bin/vantrel"; },
       "This copy's Info.json has no program name."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto info =
        nlohmann::json::parse(testing::infoJson(kIdentifier, "1", server.address("/feed.json"), keys.publicBase64()));
    test.change(info);
    testing::writeFolder(host, {{"Info.json", Kind::file, info.dump()}});
    // Made here and not by startUpdater, which asserts that the start succeeds.
    Updater failing(host, delegate, ui, options());
    // An unexpected success would return nullopt, which does not equal the sentence.
    EXPECT_EQ(failing.start(), test.sentence);
    EXPECT_FALSE(failing.canCheck());
  }
}

TEST_F(UpdaterFlow, TheSigningScriptMakesAnUpdateTheLayerInstalls) {
  const std::string built = root / "built/Vantrel";
  testing::writeFolder(built, entries("2"));
  // A link to a folder has to pass through the script's packing and the updater's unpacking as a
  // link.
  fs::create_directory_symlink("Resources", built + "/Shortcut");
  const std::string secret = root.write("keys/secret.b64", keys.secretBase64() + "\n");
  const std::string out = root / "out";
  const std::string command = std::string(VANTREL_SOURCE_DIR) + "/scripts/sign-update '" + built + "' '" + secret +
                              "' '" + out + "' --feed '" + out + "/feed.json' --notes 'Faster.' > '" + root.path() +
                              "/item.json'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The script's archive and feed are served unchanged, so the script and the updater must agree
  // on names, checksum and signature.
  server.put("/Vantrel-2.tar.gz", testing::readText(out + "/Vantrel-2.tar.gz"));
  server.put("/feed.json", testing::readText(out + "/feed.json"));
  // The secret key is in no file the script made.
  EXPECT_EQ(testing::readText(out + "/feed.json").find(keys.secretBase64()), std::string::npos);
  startUpdater();
  ui.choice = Ui::Choice::installAndRelaunch;
  updater->checkForUpdates();
  ASSERT_TRUE(waitFor([&] { return launches() == "2\n"; })) << ::testing::PrintToString(ui.shown);
  EXPECT_EQ(ui.shown, std::vector<std::string>{"found 2 Faster."});
  EXPECT_EQ(installedBuild(), "2");
  EXPECT_EQ(fs::read_symlink(host + "/Shortcut"), "Resources");

  // A key that is not the one the folder names is refused by the script.
  const std::string wrong = root.write("keys/wrong.b64", testing::KeyPair::make().secretBase64());
  const std::string refused = std::string(VANTREL_SOURCE_DIR) + "/scripts/sign-update '" + built + "' '" + wrong +
                              "' '" + out + "' > /dev/null 2>&1";
  EXPECT_NE(std::system(refused.c_str()), 0);
}

}  // namespace
}  // namespace vantrel::update
