/*
 * Drives the Dropbox client against a scripted loopback server and a temporary home folder. A
 * client trades its refresh token for an access token, looks up the account once, and lets the
 * account's type choose which folder of .dropbox/info.json local paths are measured against.
 * size() and download() send the path mapped that way, and a download must match its content hash
 * before it replaces the cached copy. The clock moves only when a test adds to it, so a token runs
 * out exactly when the test says so.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Folders.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/FileTools.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeAnswer;
using testing::FakeDropbox;
using testing::ScopedCacheRoot;
using testing::ScopedEnv;
using testing::TempDir;

const std::string kSignedOut(Dropbox::kSignedOut);

// A home folder with a Dropbox, a fake Dropbox on the loopback address named by
// VANTREL_DROPBOX, a clock the test moves and waits that are only recorded.
class DropboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folders::setHome(home_.path());
    Dropbox::forgetTestServerForTesting();
    // The business entry has both path and root_path, and the client must prefer root_path, where
    // the Studio files lie. operator/ binds tighter than +, so each folder is joined to the home
    // path before the JSON is put around it.
    writeInfo(R"({"personal": {"path": ")" + home_ / "Dropbox" + R"(", "host": 1},
                  "business": {"path": "/elsewhere", "root_path": ")" +
              home_ / "Dropbox (Studio)" + R"("}})");
    home_.folder("Dropbox/Jobs");
    home_.folder("Dropbox (Studio)/Jobs");
    fake_.script("oauth2/token", {FakeDropbox::token("sl.first")});
    fake_.script("2/users/get_current_account", {FakeDropbox::account("ann@example.com")});
  }

  void TearDown() override {
    Folders::setHome(std::nullopt);
    Dropbox::forgetTestServerForTesting();
  }

  void writeInfo(const std::string& json) { home_.write(".dropbox/info.json", json); }

  // Makes a client that holds no access token yet, so each new one has to refresh for itself. Both
  // seams hold the fixture, so the client must not outlive it. EXPECT_NE is used because ASSERT_NE
  // would need a void function.
  std::unique_ptr<Dropbox> client() {
    DropboxSeams seams;
    seams.sleep = [this](std::chrono::duration<double> wait, const Cancel& cancel) {
      waits_.push_back(wait.count());
      throwIfCancelled(cancel);
    };
    seams.now = [this] { return now_; };
    auto made = Dropbox::pretend(seams);
    EXPECT_NE(made, nullptr);
    return made;
  }

  TempDir home_;
  FakeDropbox fake_;
  // Built after fake_, whose address it needs, and destroyed before it.
  ScopedEnv server_{"VANTREL_DROPBOX", fake_.base()};
  Dropbox::Clock::time_point now_ = Dropbox::Clock::time_point(std::chrono::hours(1000));
  std::vector<double> waits_;
};

TEST_F(DropboxTest, TestServerIsOnlyTheLoopbackAddress) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> server;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"http://127.0.0.1:8080/dropbox/", "http://127.0.0.1:8080/dropbox/"},
      {"http://localhost:8080/", std::nullopt},
      {"http://127.0.0.2:8080/", std::nullopt},
      {"http://[::1]:8080/", std::nullopt},
      {"http://127.0.0.1.example.com/", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value.value_or("(unset)"));
    ScopedEnv value("VANTREL_DROPBOX", test.value);
    // Dropbox may still hold its decision about the previous value, so it has to forget before
    // each look.
    Dropbox::forgetTestServerForTesting();
    EXPECT_EQ(Dropbox::testServer(), test.server);
    EXPECT_EQ(Dropbox::pretend() != nullptr, test.server.has_value());
    EXPECT_EQ(Dropbox::baseURLs().api, test.server.value_or("https://api.dropboxapi.com/"));
    EXPECT_EQ(Dropbox::baseURLs().files, test.server.value_or("https://content.dropboxapi.com/"));
  }
}

TEST_F(DropboxTest, ARefusedTestServerIsNeverUsed) {
  ASSERT_EQ(Dropbox::testServer(), fake_.base());
  Dropbox::refuseTestServer();
  EXPECT_EQ(Dropbox::testServer(), std::nullopt);
  EXPECT_EQ(Dropbox::pretend(), nullptr);
  EXPECT_EQ(Dropbox::baseURLs().api, "https://api.dropboxapi.com/");
  // Not even when the environment names a server afterwards.
  ScopedEnv later("VANTREL_DROPBOX", fake_.base());
  EXPECT_EQ(Dropbox::testServer(), std::nullopt);
  // Forgetting lifts the refusal as well, so TearDown() keeps it from spreading to later tests.
  Dropbox::forgetTestServerForTesting();
  EXPECT_EQ(Dropbox::testServer(), fake_.base());
}

TEST_F(DropboxTest, RealCredentialsNeverGoToTheTestServer) {
  ASSERT_EQ(Dropbox::testServer(), fake_.base());
  // The test server is set and accepted at this point. A client built from a key and a refresh
  // token must still keep the public addresses, while one from pretend() uses the test server.
  const Dropbox real("appkey", "refresh-token");
  EXPECT_EQ(real.api(), "https://api.dropboxapi.com/");
  EXPECT_EQ(real.files(), "https://content.dropboxapi.com/");
  EXPECT_EQ(client()->api(), fake_.base());
}

TEST_F(DropboxTest, RefreshesWhenLessThanAMinuteIsLeft) {
  // The 120 s count from the refresh: after 59 s there are 61 left and the token stays, after 61 s
  // there are 59 left and it is replaced. leave() then shows that the second token is the one in
  // use.
  fake_.script("oauth2/token", {FakeDropbox::token("sl.first", 120), FakeDropbox::token("sl.second", 120)});
  auto dropbox = client();
  dropbox->ready();
  ASSERT_EQ(fake_.requestsTo("oauth2/token").size(), 1u);
  const auto refresh = fake_.requestsTo("oauth2/token")[0];
  EXPECT_EQ(refresh.body, "grant_type=refresh_token&refresh_token=fake&client_id=fake");
  EXPECT_EQ(refresh.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(refresh.header("authorization"), "");

  now_ += std::chrono::seconds(59);  // 61 s left
  dropbox->ready();
  EXPECT_EQ(fake_.requestsTo("oauth2/token").size(), 1u);
  now_ += std::chrono::seconds(2);  // 59 s left
  dropbox->ready();
  EXPECT_EQ(fake_.requestsTo("oauth2/token").size(), 2u);
  dropbox->leave();
  EXPECT_EQ(fake_.requestsTo("2/auth/token/revoke").back().header("authorization"), "Bearer sl.second");
}

TEST_F(DropboxTest, ATokenWithoutLifetimeLastsAnHour) {
  fake_.script("oauth2/token", {FakeDropbox::token("sl.first", std::nullopt)});
  auto dropbox = client();
  dropbox->ready();
  // Moves to 3539 s, with 61 of the assumed 3600 left; the 2 s below leave 59, which is under the
  // minute.
  now_ += std::chrono::seconds(3600 - 61);
  dropbox->ready();
  EXPECT_EQ(fake_.requestsTo("oauth2/token").size(), 1u);
  now_ += std::chrono::seconds(2);
  dropbox->ready();
  EXPECT_EQ(fake_.requestsTo("oauth2/token").size(), 2u);
}

TEST_F(DropboxTest, ARefreshWithoutTokenSignsOut) {
  // Status 200 isn't enough: the body must be a JSON object with access_token as a string. A 400
  // with invalid_grant ends in the same sentence.
  for (const auto& answer : {FakeAnswer::of(200, "{}"), FakeAnswer::of(200, "<html>not json</html>"),
                             FakeAnswer::of(200, "[\"access_token\"]"), FakeAnswer::of(200, "{\"access_token\": 7}"),
                             FakeAnswer::of(400, "{\"error\": \"invalid_grant\"}")}) {
    fake_.script("oauth2/token", {answer});
    EXPECT_EQ(testing::readFailure([&] { client()->ready(); }), kSignedOut) << *answer.body;
  }
  EXPECT_TRUE(fake_.requestsTo("2/users/get_current_account").empty());
}

TEST_F(DropboxTest, TheAccountIsLookedUpOnce) {
  fake_.script("2/files/get_metadata", {FakeAnswer::of(200, R"({".tag": "file", "size": 1234})")});
  auto dropbox = client();
  EXPECT_EQ(dropbox->name(), "ann@example.com");
  // a.mov and b.mov were never written to disk, only their folder was made, so mapping a path must
  // not need the file itself.
  EXPECT_EQ(dropbox->size(home_ / "Dropbox/Jobs/a.mov"), 1234);
  EXPECT_EQ(dropbox->size(home_ / "Dropbox/Jobs/b.mov"), 1234);
  EXPECT_EQ(fake_.requestsTo("2/users/get_current_account").size(), 1u);
  for (const auto& request : fake_.requestsTo("2/files/get_metadata")) {
    EXPECT_EQ(request.header("authorization"), "Bearer sl.first");
    EXPECT_EQ(request.header("dropbox-api-path-root"), "");  // no root_info in the answer
  }
  EXPECT_EQ(fake_.requestsTo("2/files/get_metadata")[0].body, R"({"path":"/Jobs/a.mov"})");
  EXPECT_EQ(fake_.requestsTo("2/users/get_current_account")[0].body, "null");
}

TEST_F(DropboxTest, PersonalOrBusinessFolder) {
  struct Case {
    const char* name;
    // nullopt keeps the information file of SetUp(), an empty string deletes it, and other text
    // replaces it.
    std::optional<std::string> info;
    FakeDropbox::Team team;
    std::optional<std::string> rootNamespace;
    std::string local;
    std::optional<std::string> path;
  };
  const std::string business = R"({"business": {"root_path": ")" + home_ / "Dropbox (Studio)" + R"("}})";
  // A team member's files are matched against the business entry, other accounts' against the
  // personal one, and a file in the wrong folder has no path. In the last case the personal
  // folder's name is the beginning of "Dropbox (Studio)", but a space follows it and not a slash,
  // so the file lies outside.
  const std::vector<Case> cases = {
      {"personal", std::nullopt, FakeDropbox::Team::none, std::nullopt, "Dropbox/Jobs/a.mov", "/Jobs/a.mov"},
      {"business", std::nullopt, FakeDropbox::Team::member, "4242", "Dropbox (Studio)/Jobs/a.mov", "/Jobs/a.mov"},
      {"business, personal file", std::nullopt, FakeDropbox::Team::member, "4242", "Dropbox/Jobs/a.mov", std::nullopt},
      {"no information file", "", FakeDropbox::Team::none, std::nullopt, "Dropbox/Jobs/a.mov", std::nullopt},
      {"not an object of objects", R"({"personal": "x"})", FakeDropbox::Team::none, std::nullopt, "Dropbox/Jobs/a.mov",
       std::nullopt},
      {"no personal entry", business, FakeDropbox::Team::none, std::nullopt, "Dropbox/Jobs/a.mov", std::nullopt},
      {"the folder itself", std::nullopt, FakeDropbox::Team::none, std::nullopt, "Dropbox", std::nullopt},
      {"a folder that only begins alike", std::nullopt, FakeDropbox::Team::none, std::nullopt,
       "Dropbox (Studio)/Jobs/a.mov", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.info) {
      if (test.info->empty()) {
        ::unlink((home_ / ".dropbox/info.json").c_str());
      } else {
        writeInfo(*test.info);
      }
    }
    fake_.script("2/users/get_current_account",
                 {FakeDropbox::account("ann@example.com", test.team, test.rootNamespace)});
    fake_.script("2/files/get_metadata", {FakeAnswer::of(200, R"({"size": 5})")});
    auto dropbox = client();
    dropbox->ready();
    EXPECT_EQ(dropbox->dropboxPath(home_ / test.local), test.path);
    // The log of fake_ runs on through the cases, so only its growth is compared: one more request
    // for a mapped file, none for the others, whose size() gives nullopt without asking.
    const std::size_t asked = fake_.requestsTo("2/files/get_metadata").size();
    EXPECT_EQ(dropbox->size(home_ / test.local), test.path ? std::optional<std::int64_t>(5) : std::nullopt);
    ASSERT_EQ(fake_.requestsTo("2/files/get_metadata").size(), asked + (test.path ? 1 : 0));
    if (test.path) {
      EXPECT_EQ(fake_.requestsTo("2/files/get_metadata").back().header("dropbox-api-path-root"),
                test.rootNamespace ? R"({".tag":"root","root":"4242"})" : "");
    }
    // Puts the information file back, which the next case with nullopt relies on.
    SetUp();
  }
}

TEST_F(DropboxTest, ADecomposedPathMapsToComposedForm) {
  // The names spell their accents as e and a combining mark. Dropbox must be asked for the
  // composed form: 65 cc 81 becomes c3 a9, and 65 cc 80 becomes c3 a8.
  const std::string decomposed = home_.write("Dropbox/Jobs/Cafe\xcc\x81/Cre\xcc\x80me.mov", "x");
  auto dropbox = client();
  dropbox->ready();
  EXPECT_EQ(dropbox->dropboxPath(decomposed), "/Jobs/Caf\xc3\xa9/Cr\xc3\xa8me.mov");
  // The link lies beside the Dropbox folder but leads into it, so links must be resolved before
  // the path is compared. a.mov doesn't exist, so resolving has to cope with a missing last part.
  ASSERT_EQ(::symlink((home_ / "Dropbox/Jobs").c_str(), (home_ / "Jobs link").c_str()), 0);
  EXPECT_EQ(dropbox->dropboxPath(home_ / "Jobs link/a.mov"), "/Jobs/a.mov");
}

TEST_F(DropboxTest, SizeOnlyFromANumber) {
  struct Case {
    FakeAnswer answer;
    std::optional<std::int64_t> size;
  };
  // 9876543210 is above 4294967295, so a 32-bit size would lose bits. A size given as text isn't
  // converted, and a folder has none: both give nullopt. The refusal below throws instead.
  const std::vector<Case> cases = {
      {FakeAnswer::of(200, R"({".tag": "file", "size": 9876543210})"), 9876543210},
      {FakeAnswer::of(200, R"({".tag": "folder", "name": "Jobs"})"), std::nullopt},
      {FakeAnswer::of(200, R"({"size": "12"})"), std::nullopt},
      {FakeAnswer::of(200, "not json"), std::nullopt},
  };
  auto dropbox = client();
  for (const auto& test : cases) {
    fake_.script("2/files/get_metadata", {test.answer});
    EXPECT_EQ(dropbox->size(home_ / "Dropbox/Jobs/a.mov"), test.size) << *test.answer.body;
  }
  fake_.script("2/files/get_metadata", {FakeAnswer::of(409, R"({"error_summary": "path/not_found/"})")});
  EXPECT_EQ(testing::readFailure([&] { dropbox->size(home_ / "Dropbox/Jobs/a.mov"); }),
            "Dropbox doesn't have this file any more.");
}

TEST_F(DropboxTest, FormValuesArePercentEncoded) {
  struct Case {
    std::string value;
    std::string sent;
  };
  // A space becomes %20, not +. Letters, digits and combining marks go out as raw UTF-8, while the
  // euro sign is a symbol and is encoded byte by byte. Invalid UTF-8 leaves the field in place
  // with an empty value. The literals are split because e and 4 are hex digits and would otherwise
  // be read as part of the \x escape before them.
  const std::vector<Case> cases = {
      {"a&b=c+d/e f", "a%26b%3Dc%2Bd%2Fe%20f"},
      {"-._~", "-._~"},
      {"Zo\xc3\xab\xe6\x97\xa5\xe6\x9c\xac"
       "e\xcc\x81"
       "42",
       "Zo\xc3\xab\xe6\x97\xa5\xe6\x9c\xac"
       "e\xcc\x81"
       "42"},
      {"?#%\xe2\x82\xac", "%3F%23%25%E2%82%AC"},
      {"bad\xff", ""},
  };
  for (const auto& test : cases) {
    fake_.script("oauth2/token", {FakeDropbox::token("sl.x")});
    const auto answer =
        Dropbox::tokenRequest({{"code", test.value}, {"grant_type", "authorization_code"}}, {}, fake_.base());
    EXPECT_EQ(answer.value("access_token", ""), "sl.x");
    EXPECT_EQ(fake_.requestsTo("oauth2/token").back().body, "code=" + test.sent + "&grant_type=authorization_code");
  }
  fake_.script("oauth2/token", {FakeAnswer::of(200, "[1, 2]")});
  EXPECT_TRUE(Dropbox::tokenRequest({{"code", "x"}}, {}, fake_.base()).empty());
}

class DropboxDownloadTest : public DropboxTest {
 protected:
  void SetUp() override {
    DropboxTest::SetUp();
    local_ = home_.write("Dropbox/Jobs/cut.mov", "");
    const auto location = Online::cacheLocation(local_);
    ASSERT_TRUE(location);
    destination_ = *location;
  }

  std::string folder() const { return destination_.substr(0, destination_.rfind('/')); }

  TempDir cache_;
  ScopedCacheRoot root_{cache_ / "Online"};
  std::string local_;
  std::string destination_;
  std::shared_ptr<const std::string> bytes_ = std::make_shared<const std::string>("new frames");
};

TEST_F(DropboxDownloadTest, AGoodHashReplacesTheCachedCopy) {
  fake_.script("2/files/download", {FakeDropbox::file(bytes_)});
  auto dropbox = client();
  dropbox->download(local_, destination_);
  EXPECT_EQ(testing::readText(destination_), "new frames");
  struct stat made {};
  ASSERT_EQ(::stat(folder().c_str(), &made), 0);
  // The mask leaves only the permission bits: the folder may be opened by its owner alone.
  EXPECT_EQ(made.st_mode & 0777, 0700u);

  const auto request = fake_.requestsTo("2/files/download").at(0);
  // A download names its path in this header, so the request has neither a body nor a content
  // type.
  EXPECT_EQ(request.header("dropbox-api-arg"), R"({"path":"/Jobs/cut.mov"})");
  EXPECT_EQ(request.header("authorization"), "Bearer sl.first");
  EXPECT_EQ(request.header("content-type"), "");
  EXPECT_EQ(request.body, "");

  // The older text has 13 characters against 10, so writing over it in place without cutting it
  // would leave "new framesopy".
  std::ofstream(destination_) << "an older copy";
  dropbox->download(local_, destination_);
  EXPECT_EQ(testing::readText(destination_), "new frames");
  EXPECT_EQ(testing::namesIn(folder()), std::vector<std::string>{"cut.mov"});
}

TEST_F(DropboxDownloadTest, AFailureLeavesTheCachedCopyAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::vector<FakeAnswer> answers;
    std::string message;
  };
  const std::string wrong = "cut.mov didn't download correctly. Try again.";
  // Starts without the header, so that the one added below is the only Dropbox-API-Result.
  auto badResult = FakeDropbox::file(bytes_, FakeDropbox::Hash::missing);
  badResult.headers.emplace_back("Dropbox-API-Result", "{\"name\": \"cut.mov\"}");
  auto notJson = FakeDropbox::file(bytes_, FakeDropbox::Hash::missing);
  notJson.headers.emplace_back("Dropbox-API-Result", "content_hash");
  const std::vector<Case> cases = {
      {"wrong hash", {FakeDropbox::file(bytes_, FakeDropbox::Hash::wrong)}, wrong},
      {"no result", {FakeDropbox::file(bytes_, FakeDropbox::Hash::missing)}, wrong},
      {"no hash in the result", {badResult}, wrong},
      {"a result that is not JSON", {notJson}, wrong},
      {"gone",
       {FakeAnswer::of(409, R"({"error_summary": "path/not_found/."})")},
       "Dropbox doesn't have this file any more."},
      {"restricted",
       {FakeAnswer::of(409, R"({"error_summary": "path/restricted_content/"})")},
       "Dropbox won't let this file be downloaded."},
      {"busy", {FakeAnswer::of(503, "")}, "Dropbox refused that (503). Try again later."},
      {"lost", {FakeAnswer::hangUp()}, std::string(DropboxSend::kUnreachable)},
  };
  auto dropbox = client();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::create_directories(folder());
    std::ofstream(destination_) << "an older copy";
    fake_.script("2/files/download", test.answers);
    EXPECT_EQ(testing::readFailure([&] { dropbox->download(local_, destination_); }), test.message);
    EXPECT_EQ(testing::readText(destination_), "an older copy");
    EXPECT_EQ(testing::namesIn(folder()), std::vector<std::string>{"cut.mov"});
  }
  const std::string outside = home_.write("Desktop/cut.mov", "");
  // size() gives nullopt for a file outside Dropbox, but a download of one has to fail.
  EXPECT_EQ(testing::readFailure([&] { dropbox->download(outside, destination_); }),
            std::string(Dropbox::kNotInDropbox));
}

TEST_F(DropboxDownloadTest, CancellingInFlightLeavesNothing) {
  fake_.script("2/files/download", {FakeDropbox::file(bytes_).after(std::chrono::seconds(30))});
  auto dropbox = client();
  // Gets the token and the account beforehand, so that the cancel can only meet the download
  // itself.
  dropbox->ready();
  std::stop_source stop;
  std::thread canceller([&] {
    while (fake_.requestsTo("2/files/download").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  EXPECT_THROW(dropbox->download(local_, destination_, stop.get_token()), Cancelled);
  canceller.join();
  EXPECT_TRUE(testing::namesIn(folder()).empty());
}

TEST_F(DropboxTest, ContentHashOfBlocks) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::string hash;
  };
  // The hash works on blocks of 4 MiB, so the sizes lie at that border and just past it; 9 MiB and
  // 17 bytes make two full blocks and a partial one. An empty hash here means that FakeDropbox
  // works out the expected value.
  const std::vector<Case> cases = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1, ""},
      {4 * 1024 * 1024, ""},
      {4 * 1024 * 1024 + 1, ""},
      {9 * 1024 * 1024 + 17, ""},
  };
  for (const auto& test : cases) {
    std::string bytes(test.size, '\0');
    // 251 is prime and doesn't divide 4 MiB, so the blocks differ: the first begins with 0, the
    // second, at byte 4194304, with 15. Blocks taken twice or in the wrong order would change the
    // hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const std::string file = dir.write("f" + std::to_string(test.size), bytes);
    const std::string expected = test.hash.empty() ? FakeDropbox::contentHashOf(bytes) : test.hash;
    EXPECT_EQ(Dropbox::contentHash(file), expected) << test.size;
  }
  EXPECT_NE(FakeDropbox::contentHashOf(std::string(4 * 1024 * 1024 + 1, 'a')),
            FakeDropbox::contentHashOf(std::string(4 * 1024 * 1024, 'a')));
}

TEST_F(DropboxTest, LeaveRevokesAndNeverFails) {
  fake_.script("2/auth/token/revoke", {FakeAnswer::of(200, "null")});
  auto dropbox = client();
  // ready() wasn't called, so leave() has to fetch the token that it then revokes.
  dropbox->leave();
  const auto revokes = fake_.requestsTo("2/auth/token/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].body, "null");
  EXPECT_EQ(revokes[0].header("authorization"), "Bearer sl.first");

  // From here on an exception is what would fail the test: a refused revoke, a refused refresh and
  // a Cancel requested beforehand must not come out of leave(). The last two need new clients,
  // because dropbox already holds a token.
  fake_.script("2/auth/token/revoke", {FakeAnswer::of(500, "")});
  dropbox->leave();
  fake_.script("oauth2/token", {FakeAnswer::of(400, "invalid_grant")});
  client()->leave();
  std::stop_source stopped;
  stopped.request_stop();
  client()->leave(stopped.get_token());
}

TEST_F(DropboxTest, ARequestInFlightDoesNotHoldTheClient) {
  fake_.script("2/files/get_metadata", {FakeAnswer::of(200, R"({"size": 1})").after(std::chrono::seconds(30)),
                                        FakeAnswer::of(200, R"({"size": 2})")});
  auto dropbox = client();
  // With token and account in place, each size() needs only its own request. The loop below then
  // makes sure that the slow thread has taken the first answer, which hangs for 30 s.
  dropbox->ready();
  std::stop_source stop;
  std::atomic<bool> slowEnded = false;
  std::thread slow([&] {
    EXPECT_THROW(dropbox->size(home_ / "Dropbox/Jobs/a.mov", stop.get_token()), Cancelled);
    slowEnded = true;
  });
  while (fake_.requestsTo("2/files/get_metadata").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Must return while the first request still waits. If the client held a lock during a request,
  // this call would block behind the slow one.
  EXPECT_EQ(dropbox->size(home_ / "Dropbox/Jobs/b.mov"), 2);
  EXPECT_FALSE(slowEnded);
  // Without the stop, join() would wait out the slow answer.
  stop.request_stop();
  slow.join();
}

}  // namespace
}  // namespace vantrel
