/*
 * Exercises how files kept online are listed, sized, fetched and dropped, using temporary folders
 * and a fake Dropbox server instead of real services. Each test scripts the server's answers or
 * swaps a function in the shared Env, creates placeholder or dataless files, then calls Online and
 * compares the items, messages, requests and files on disk. Answers have to be scripted before the
 * call that uses them. The fixture installs the home folder, the Env and the server address before
 * a test body runs, and takes its process-wide settings back afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Dataless.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Volumes.h"
#include "core/platform/Xattr.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/FileTools.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using Online::Item;
using Online::Way;
using testing::FakeAnswer;
using testing::FakeDropbox;
using testing::ScopedEnv;
using testing::TempDir;

// A home folder with a Dropbox folder, a fake Dropbox on the loopback address, and a
// download cache of the test's own.
class OnlineTest : public ::testing::Test {
 protected:
  // The cache root is set before the Env comes into use, so no call can see it without one. The
  // token and account answers scripted here let a client become ready; tests that need a refusal
  // script the token again.
  void SetUp() override {
    Folders::setHome(home_.path());
    Dropbox::forgetTestServerForTesting();
    env_.cacheRoot = cache_ / "Online";
    in_.emplace(env_);
    // The division binds tighter than the plus signs, so the Dropbox path is built first and then
    // spliced into the JSON. It goes in unescaped, which needs a temporary path without quotes or
    // backslashes.
    home_.write(".dropbox/info.json", R"({"personal": {"path": ")" + home_ / "Dropbox" + R"("}})");
    home_.folder("Dropbox/Jobs");
    fake_.script("oauth2/token", {FakeDropbox::token("sl.first")});
    fake_.script("2/users/get_current_account", {FakeDropbox::account("ann@example.com")});
  }

  // Marks, home folder and Dropbox state outlast the fixture object, so each is undone here;
  // otherwise the next test would start with this one's folders, which are about to go.
  void TearDown() override {
    Dataless::clearMarks();
    in_.reset();
    Folders::setHome(std::nullopt);
    Dropbox::forgetTestServerForTesting();
  }

  std::unique_ptr<Dropbox> client() {
    DropboxSeams seams;
    // Returns at once, so waits cost the tests no time, but still throws on a cancelled token as a
    // real wait would have to.
    seams.sleep = [](std::chrono::duration<double>, const Cancel& cancel) { throwIfCancelled(cancel); };
    return Dropbox::pretend(seams);
  }

  // An empty file that the Dropbox application left as a placeholder.
  std::string placeholder(const std::string& relative) {
    const std::string path = home_.write(relative, "");
    EXPECT_TRUE(Xattr::write(path, Xattr::kPlaceholder, view(std::string("1"))));
    return path;
  }

  // A file provider's dataless file of `bytes` bytes.
  std::string dataless(const std::string& relative, std::size_t bytes) {
    const std::string path = home_.write(relative, std::string(bytes, 'x'));
    EXPECT_TRUE(Dataless::mark(path));
    return path;
  }

  TempDir home_;
  TempDir cache_;
  Env env_;  // the test thread's while a test runs; tests change it between calls
  // Optional so that the use can start in SetUp, once the Env is filled in, and end in TearDown
  // while the Env still exists.
  std::optional<Env::Use> in_;
  FakeDropbox fake_;
  // Declared after the fake server because its initializer asks that server for its address.
  // Members are destroyed in reverse, so the variable is restored before the server goes.
  ScopedEnv server_{"VANTREL_DROPBOX", fake_.base()};
};

TEST_F(OnlineTest, WaysHaveTheirRawValues) {
  EXPECT_EQ(Online::rawValue(Way::sync), "sync");
  EXPECT_EQ(Online::rawValue(Way::dropbox), "dropbox");
  EXPECT_EQ(Online::rawValue(Way::hand), "hand");
  // Names match exactly: a capital letter or an empty string gives no way at all rather than a
  // default.
  EXPECT_EQ(Online::wayNamed("dropbox"), Way::dropbox);
  EXPECT_EQ(Online::wayNamed("Dropbox"), std::nullopt);
  EXPECT_EQ(Online::wayNamed(""), std::nullopt);
}

TEST_F(OnlineTest, TheLookKeepsEachAwayFileOnceSortedByPath) {
  const std::string b = dataless("Work/b.mov", 12);
  const std::string a = dataless("Work/a.mov", 5);
  const std::string here = home_.write("Work/here.mov", "frames");
  const std::string cached = placeholder("Work/cached.mov");
  // The location is known before any copy exists. Writing a file there is enough to make the
  // placeholder count as present, but its folder must be made first, since a stream creates none.
  const auto copy = Online::cacheLocation(cached);
  ASSERT_TRUE(copy);
  std::filesystem::create_directories(std::filesystem::path(*copy).parent_path());
  std::ofstream(*copy) << "downloaded";
  const std::string hand = placeholder("Work/hand.mov");

  // Seven paths go in and three items come out: b is given twice and kept once, here.mov was never
  // away, cached.mov has its copy, and gone.mov doesn't exist, which is no error. A placeholder is
  // empty on disk, so without a client its size stays unknown.
  const auto items = Online::look({b, here, a, home_ / "Work/gone.mov", b, cached, hand}, nullptr);
  EXPECT_EQ(items, (std::vector<Item>{{a, 5, Way::sync}, {b, 12, Way::sync}, {hand, std::nullopt, Way::hand}}));
  EXPECT_TRUE(Online::away(hand));
  EXPECT_FALSE(Online::away(cached));
  EXPECT_EQ(Online::look({}, nullptr), std::vector<Item>{});
}

TEST_F(OnlineTest, TheClientIsMadeReadyFirstEvenForNoPaths) {
  auto dropbox = client();
  EXPECT_EQ(Online::look({}, dropbox.get()), std::vector<Item>{});
  EXPECT_EQ(fake_.requestsTo("2/users/get_current_account").size(), 1u);

  // A refused token has to fail the whole look before any file is asked about. That differs from
  // an error for a single file, which only changes how that file is listed.
  fake_.script("oauth2/token", {FakeAnswer::of(400, R"({"error": "invalid_grant"})")});
  const std::string file = placeholder("Dropbox/Jobs/a.mov");
  auto signedOut = client();
  EXPECT_EQ(testing::readFailure([&] { Online::look({file}, signedOut.get()); }), std::string(Dropbox::kSignedOut));
  EXPECT_TRUE(fake_.requestsTo("2/files/get_metadata").empty());
}

TEST_F(OnlineTest, DropboxSizesItsFilesAtMostEightAtATime) {
  // The delay keeps requests open long enough to overlap. With instant answers, each could finish
  // before the next began, and the lower bound below would depend on luck.
  fake_.script("2/files/get_metadata",
               {FakeAnswer::of(200, R"({".tag": "file", "size": 4096})").after(std::chrono::milliseconds(150))});
  std::vector<std::string> paths;
  std::vector<Item> expected;
  // Paths are added from shot21 down to shot10 while expected items go in at the front, so the
  // input is in reverse order and the expectation ascending. Starting at 10 keeps two digits in
  // every name, so text order equals number order.
  for (int i = 11; i >= 0; --i) {
    const std::string name = "Dropbox/Jobs/shot" + std::to_string(10 + i) + ".mov";
    paths.push_back(placeholder(name));
    expected.insert(expected.begin(), {home_ / name, 4096, Way::dropbox});
  }
  auto dropbox = client();
  EXPECT_EQ(Online::look(paths, dropbox.get()), expected);
  EXPECT_EQ(fake_.requestsTo("2/files/get_metadata").size(), 12u);
  // Twelve files exceed the limit of eight, so the upper bound is really tested; the lower one
  // shows that the requests don't simply run one after another.
  EXPECT_LE(fake_.mostAtOnce("2/files/get_metadata"), 8u);
  EXPECT_GE(fake_.mostAtOnce("2/files/get_metadata"), 2u);
}

TEST_F(OnlineTest, ADropboxErrorFallsBackToTheFileItself) {
  fake_.script("2/files/get_metadata", {FakeAnswer::of(409, R"({"error_summary": "path/not_found/"})")});
  const std::string synced = dataless("Dropbox/Jobs/synced.mov", 7);
  const std::string hand = placeholder("Dropbox/Jobs/hand.mov");
  const std::string outside = dataless("Work/outside.mov", 3);
  auto dropbox = client();
  // With every metadata request refused, the local state decides: the dataless file still reports
  // its own 7 bytes and goes by sync, while the placeholder has no size to offer and is left to
  // the user.
  EXPECT_EQ(Online::look({synced, hand, outside}, dropbox.get()),
            (std::vector<Item>{{hand, std::nullopt, Way::hand}, {synced, 7, Way::sync}, {outside, 3, Way::sync}}));
}

TEST_F(OnlineTest, RoomKeepsAGigabyteFreeOnEveryVolumeAsked) {
  std::vector<std::string> asked;
  std::map<std::string, std::optional<std::int64_t>> free;
  // The path is recorded before the answer is chosen, so unreachable volumes count as asked too.
  // Both locals are captured by reference, so giving free new contents below changes the answers
  // without installing another function.
  env_.volumes = [&](const std::string& path) -> std::optional<VolumeFacts> {
    asked.push_back(path);
    const auto found = free.find(path);
    if (found == free.end() || !found->second) return std::nullopt;
    VolumeFacts facts;
    facts.free = *found->second;
    return facts;
  };
  const std::string home = Folders::home();

  // No known sizes still need the margin.
  free = {{home, 999'999'999}};
  // One byte below the margin of 1,000,000,000 fails, although the message rounds it to 1 GB.
  // Exactly the margin passes, as the next check shows with an empty failure text.
  EXPECT_EQ(testing::readFailure([] { Online::room({}); }), "These need Zero KB, and this Mac has 1 GB free.");
  free = {{home, 1'000'000'000}};
  EXPECT_EQ(testing::readFailure([] { Online::room({}); }), "");

  // Unreachable and empty volumes are passed over; the first short one decides.
  const std::vector<Item> items = {{"/gone/a.mov", std::nullopt, Way::hand},
                                   {"/zero/b.mov", 2'000'000'000, Way::sync},
                                   {"/small/c.mov", 500'000'000, Way::dropbox},
                                   {"/smaller/d.mov", std::nullopt, Way::hand}};
  // The known sizes add up to 2,500,000,000 and the unknown ones add nothing; with the margin that
  // makes 3,500,000,000. The volume at /small has 3,000,000,000 and fails, though its own item and
  // the margin would fit: the full sum is held against each volume. The search stops there, so
  // /smaller is never asked.
  free = {{home, std::nullopt}, {"/zero/b.mov", 0}, {"/small/c.mov", 3'000'000'000}, {"/smaller/d.mov", 2'000'000}};
  asked.clear();
  EXPECT_EQ(testing::readFailure([&] { Online::room(items); }), "These need 2.5 GB, and this Mac has 3 GB free.");
  EXPECT_EQ(asked, (std::vector<std::string>{home, "/gone/a.mov", "/zero/b.mov", "/small/c.mov"}));

  // Every item is asked about, even on one volume: ten items, eleven questions.
  free = {{home, 10'000'000'000}};
  std::vector<Item> ten;
  for (int i = 0; i < 10; ++i) {
    ten.push_back({home + "/f" + std::to_string(i), 1, Way::sync});
    free[ten.back().id] = 10'000'000'000;
  }
  asked.clear();
  EXPECT_NO_THROW(Online::room(ten));
  EXPECT_EQ(asked.size(), 11u);
}

TEST_F(OnlineTest, GetByDropboxPutsTheCopyWhereReadsFindIt) {
  const std::string file = placeholder("Dropbox/Jobs/cut.mov");
  // Without a client the get fails before any download request is made.
  EXPECT_EQ(testing::readFailure([&] { Online::get({file, 10, Way::dropbox}, nullptr); }), "Connect Dropbox first.");
  EXPECT_TRUE(fake_.requestsTo("2/files/download").empty());

  fake_.script("2/files/download", {FakeDropbox::file(std::make_shared<const std::string>("new frames"))});
  auto dropbox = client();
  // Here the client is made ready by hand before the get; a look does that step itself.
  dropbox->ready();
  Online::get({file, 10, Way::dropbox}, dropbox.get());
  EXPECT_EQ(readablePath(file), Online::cacheLocation(file).value());
  EXPECT_EQ(testing::readText(readablePath(file)), "new frames");
  EXPECT_FALSE(Online::away(file));
  struct stat root {};
  ASSERT_EQ(::stat(Online::cacheRoot().c_str(), &root), 0);
  // The get created the cache root, and its permission bits must be exactly the owner's, with
  // nothing for group or others.
  EXPECT_EQ(root.st_mode & 0777, 0700u);
}

TEST_F(OnlineTest, GetByHandLeavesTheFileAlone) {
  const std::string file = placeholder("Work/hand.mov");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(testing::readFailure([&] {
              Online::get({file, std::nullopt, Way::hand}, nullptr);
            }),
            "Right-click it in the file manager and choose Make Available Offline.");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A read of the file could move its access time and a write its modification time, so both must
  // be unchanged after the refusal.
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(OnlineTest, GetBySyncAsksTheProviderAndLooksAgain) {
  const std::string file = dataless("Work/synced.mov", 9);
  std::vector<std::string> read;
  // This reader returns normally but leaves the dataless mark in place. The get must therefore
  // check the file again instead of taking a finished read as success, and it asks the provider
  // just once.
  env_.syncReader = [&](const std::string& path, const std::function<bool()>&) {
    read.push_back(path);  // a provider that doesn't fetch
  };
  EXPECT_EQ(testing::readFailure([&] {
              Online::get({file, 9, Way::sync}, nullptr);
            }),
            "synced.mov didn't download. Check that its sync app is running.");
  EXPECT_EQ(read, std::vector<std::string>{file});

  // Clearing the marks plays a provider that did fetch the file, so the second look finds it
  // present.
  env_.syncReader = [](const std::string&, const std::function<bool()>&) { Dataless::clearMarks(); };
  EXPECT_NO_THROW(Online::get({file, 9, Way::sync}, nullptr));

  // The real read goes through the whole file.
  env_.syncReader = nullptr;
  // The mark went with the previous call, so after the real read the file counts as present.
  EXPECT_NO_THROW(Online::get({file, 9, Way::sync}, nullptr));
}

TEST_F(OnlineTest, CancellingABlockedSyncReadReturnsAtOnce) {
  const std::string file = dataless("Work/stuck.mov", 9);
  struct Provider {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    bool sawAbandoned = false;
  };
  // Shared because the reader can outlive the get that started it: its lambda holds its own
  // reference, which keeps the lock and the condition valid until the read ends.
  auto provider = std::make_shared<Provider>();
  env_.syncReader = [provider](const std::string&, const std::function<bool()>& abandoned) {
    std::unique_lock held(provider->lock);
    provider->started = true;
    provider->changed.notify_all();
    provider->changed.wait(held, [&] { return provider->released; });
    provider->sawAbandoned = abandoned();
    provider->changed.notify_all();
  };
  std::stop_source stop;
  // Waits until the reader has started, so the stop meets a read in progress and not a get that
  // has yet to begin.
  std::thread canceller([&] {
    std::unique_lock held(provider->lock);
    provider->changed.wait(held, [&] { return provider->started; });
    stop.request_stop();
  });
  // The reader is freed only further down, so a get that waited for it would never return.
  EXPECT_THROW(Online::get({file, 9, Way::sync}, nullptr, stop.get_token()), Cancelled);
  canceller.join();
  std::unique_lock held(provider->lock);
  EXPECT_FALSE(provider->released);  // the read was still blocked when the get returned
  provider->released = true;
  provider->changed.notify_all();
  // Waiting gives up the lock, which the reader needs in order to wake. The wait ends once the
  // reader has been told that its read was abandoned, so the provider isn't left with the test's
  // thread gone.
  provider->changed.wait(held, [&] { return provider->sawAbandoned; });
}

TEST_F(OnlineTest, DropRemovesOnlyTheCopiesOfTheFilesGiven) {
  const std::string root = Online::makeCacheRoot();
  const std::string a = placeholder("Dropbox/Jobs/a.mov");
  const std::string b = placeholder("Dropbox/Jobs/b.mov");
  for (const auto& file : {a, b}) {
    const std::string copy = Online::cacheLocation(file).value();
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    std::ofstream(copy) << "downloaded";
  }
  // Each copy sits in a folder of its own under the root, so the one name left there shows that
  // a's whole folder went and b's stayed. The path without a copy is passed over without an error.
  const std::string keptFolder = std::filesystem::path(Online::cacheLocation(b).value()).parent_path();
  Online::drop({a, home_ / "Dropbox/Jobs/gone.mov"});
  EXPECT_EQ(testing::namesIn(root), std::vector<std::string>{std::filesystem::path(keptFolder).filename()});
  EXPECT_FALSE(Online::away(b));
  EXPECT_TRUE(Online::away(a));
}

TEST_F(OnlineTest, ClearRemovesOnlyOldCacheEntries) {
  const std::string root = Online::makeCacheRoot();
  const auto now = std::chrono::system_clock::now();
  // Makes an entry of a given age; a negative age lies in the future. The time is cut down to
  // whole microseconds, which can only make an entry older, so one of exactly 30 days still
  // reaches the limit.
  const auto entry = [&](const std::string& name, double daysOld, bool folder = true) {
    const std::string path = root + "/" + name;
    if (folder) {
      std::filesystem::create_directories(path);
      std::ofstream(path + "/a.mov") << "x";
    } else {
      std::ofstream(path) << "x";
    }
    const auto when = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(daysOld * 86'400));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const timeval times[2] = {{micros / 1'000'000, micros % 1'000'000}, {micros / 1'000'000, micros % 1'000'000}};
    // Set last, because creating a.mov inside a folder would move the folder's modification time
    // back to the present.
    EXPECT_EQ(::lutimes(path.c_str(), times), 0);
    return name;
  };
  const std::string hex(32, 'a');
  // Modification times can be set and birth times can't, so ages are first taken from the former.
  env_.birthTimes = false;
  // A name of 32 lowercase hex digits marks a cache entry. At a limit of 30 days, 29 stays and
  // exactly 30 goes.
  const std::string young = entry("0123456789abcdef0123456789abcde0", 29);
  entry("0123456789abcdef0123456789abcde1", 30);
  entry("0123456789abcdef0123456789abcde2", 400, false);  // a plain file goes as readily
  const std::string future = entry("0123456789abcdef0123456789abcde3", -2);
  // The next four are all well past the limit, so only their names save them: capitals, 31
  // characters, 33 characters, and a letter that isn't hex.
  const std::string upper = entry("0123456789ABCDEF0123456789ABCDE4", 90);
  const std::string shorter = entry("0123456789abcdef0123456789abcde", 90);
  const std::string longer = entry("0123456789abcdef0123456789abcdef5", 90);
  const std::string notHex = entry("0123456789abcdef0123456789abcdeg", 90);
  // A link goes, what it points at stays.
  const std::string outside = home_.folder("Keep");
  home_.write("Keep/precious.mov", "mine");
  ASSERT_EQ(::symlink(outside.c_str(), (root + "/" + hex).c_str()), 0);
  const timeval linkTimes[2] = {{0, 0}, {0, 0}};
  // Ages the link itself. A call that follows links would change the folder it points at and leave
  // the link young.
  ASSERT_EQ(::lutimes((root + "/" + hex).c_str(), linkTimes), 0);

  Online::clear(30, now);
  std::vector<std::string> kept = {young, future, upper, shorter, longer, notHex};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testing::namesIn(root), kept);
  EXPECT_EQ(testing::readText(home_ / "Keep/precious.mov"), "mine");

  // Birth times, where the file system keeps them, are a file's age; 0 days takes
  // everything up to now.
  env_.birthTimes = true;
  // The entries were really created moments ago, so their birth times fall before this slightly
  // later now, and even the one dated two days ahead is old enough.
  Online::clear(0, std::chrono::system_clock::now() + std::chrono::seconds(5));
  struct statx facts {};
  // The kernel reports in the mask which fields it filled in, which tells whether this file system
  // keeps birth times.
  ASSERT_EQ(::statx(AT_FDCWD, root.c_str(), 0, STATX_BTIME, &facts), 0);
  std::vector<std::string> left = {upper, shorter, longer, notHex};
  if (!(facts.stx_mask & STATX_BTIME)) left.push_back(future);  // aged by its modification time
  std::sort(left.begin(), left.end());
  EXPECT_EQ(testing::namesIn(root), left);
  EXPECT_TRUE(std::filesystem::is_directory(root));
}

TEST_F(OnlineTest, ClearWithoutACacheDoesNothing) {
  // Clearing must not create the cache root as a side effect.
  EXPECT_NO_THROW(Online::clear(30));
  EXPECT_FALSE(std::filesystem::exists(Online::cacheRoot()));
}

}  // namespace
}  // namespace vantrel
