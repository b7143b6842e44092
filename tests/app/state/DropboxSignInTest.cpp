#include "app/state/DropboxSignIn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state/SecretService.h"
#include "core/files/OnlineCache.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"
#include "core/platform/Env.h"
#include "core/platform/Folders.h"
#include "core/platform/Xattr.h"
#include "tests/app/AppFixtures.h"
#include "tests/app/SignInFixtures.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeAnswer;
using testing::FakeDropbox;
using testing::MemoryKeychain;
using testing::TestBrowser;
using testing::waitFor;

constexpr const char* kToken = "rt.Qm9vay1zZWNyZXQtcmVmcmVzaA";

bool signInFileThere(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Every regular file under `folder` whose bytes hold `text`.
std::vector<std::string> filesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream file(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

// The sign-in against the loopback Dropbox, with a home that has a Dropbox folder, a
// download cache and a data folder of its own. The keychain is the desktop's Secret
// Service where the test program runs with one (a private bus and keyring), else one in
// memory.
class DropboxSignInTest : public ::testing::Test {
 protected:
  DropboxSignInTest() {
    Folders::setHome(disk.path());
    Dropbox::forgetTestServerForTesting();
    disk.write(".dropbox/info.json", R"({"personal": {"path": ")" + disk / "Dropbox" + R"("}})");
    fake.script("oauth2/token", {FakeAnswer::of(200, std::string(R"({"access_token": "sl.a", "expires_in": 14400,)") +
                                                          R"( "refresh_token": ")" + kToken + R"("})")});
    fake.script("2/users/get_current_account", {FakeDropbox::account("ann@example.com")});
    fake.script("2/auth/token/revoke", {FakeAnswer::of(200, "null")});
#ifdef VANTREL_SECRET_SERVICE
    keychain = std::make_shared<SecretService>();
#else
    keychain = memory;
#endif
  }
  ~DropboxSignInTest() override {
    Dropbox::forgetTestServerForTesting();
    Folders::setHome(std::nullopt);
  }

  std::unique_ptr<DropboxSignIn> make(std::function<bool(const std::string&)> browser,
                                      std::chrono::milliseconds life = RedirectListener::kLife) {
    return std::make_unique<DropboxSignIn>(
        background, data, DropboxSignIn::Services{.keychain = keychain, .browser = std::move(browser), .redirectLife = life});
  }
  std::string keyFile() const { return data + "/dropbox-app-key.txt"; }

  testing::TempDir disk;
  const std::string data = disk / "data/Vantrel";
  FakeDropbox fake;
  testing::ScopedEnv server{"VANTREL_DROPBOX", fake.base()};
  testing::ScopedCacheRoot cacheRoot{disk / "cache/Vantrel/Online"};
  std::shared_ptr<MemoryKeychain> memory = std::make_shared<MemoryKeychain>();
  std::shared_ptr<Keychain> keychain;
  // Its jobs work with the test's cache, never the user's.
  Background background{2, nullptr, Env::current()};
};

TEST_F(DropboxSignInTest, SignsInThroughTheBrowserKeepsTheTokenOnlyInTheKeychainAndForgetsIt) {
  TestBrowser browser;
  auto signIn = make(browser.opener());
  signIn->setKey("  abcd1234efgh\n");
  signIn->connect();
  EXPECT_FALSE(signIn->problem());
  ASSERT_TRUE(signIn->waiting());

  // The page asks for this sign-in's own redirect, on the loopback address only.
  const std::string page = browser.page();
  const std::string redirect = testing::queryField(page, "redirect_uri");
  EXPECT_TRUE(redirect.starts_with("http://127.0.0.1:")) << redirect;
  EXPECT_EQ(testing::queryField(page, "client_id"), "abcd1234efgh");
  EXPECT_EQ(testing::queryField(page, "code_challenge_method"), "S256");

  ASSERT_TRUE(waitFor([&] { return signIn->who().has_value() && browser.statuses().has_value(); }));
  // Another state is refused and the listener waits on; after the right one it is gone.
  EXPECT_EQ(*browser.statuses(), (std::vector<int>{400, 200, -1}));
  EXPECT_FALSE(signIn->waiting());
  EXPECT_EQ(signIn->who(), "ann@example.com");
  EXPECT_FALSE(signIn->problem());
  EXPECT_EQ(signIn->key(), "abcd1234efgh");
  ASSERT_NE(signIn->box(), nullptr);

  // The code went to the token endpoint with the same redirect and the proof.
  const auto exchanges = fake.requestsTo("oauth2/token");
  ASSERT_FALSE(exchanges.empty());
  const std::string& body = exchanges.front().body;
  EXPECT_NE(body.find("grant_type=authorization_code"), std::string::npos) << body;
  EXPECT_NE(body.find("code=the-code"), std::string::npos) << body;
  EXPECT_NE(body.find("code_verifier="), std::string::npos) << body;

  // The token is in the keychain item and in no file of ours.
  EXPECT_EQ(keychain->read("Vantrel Dropbox", "abcd1234efgh"), kToken);
  EXPECT_EQ(testing::readText(keyFile()), "abcd1234efgh");
  for (const char* place : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    EXPECT_TRUE(filesHolding(std::getenv(place), kToken).empty()) << place;
  }
  EXPECT_TRUE(filesHolding(disk.path(), kToken).empty());

  // A file in the connected Dropbox comes down into the download cache.
  const std::string clip = disk.write("Dropbox/Jobs/clip.mov", "");
  ASSERT_TRUE(Xattr::write(clip, Xattr::kPlaceholder, view(std::string("1"))));
  const auto frames = std::make_shared<const std::string>("frames of the clip");
  fake.script("2/files/download", {FakeDropbox::file(frames)});
  Online::get({clip, 18, Online::Way::dropbox}, signIn->box().get());
  const std::string copy = Online::cacheLocation(clip).value();
  EXPECT_EQ(readablePath(clip), copy);
  EXPECT_EQ(testing::readText(copy), "frames of the clip");

  // Disconnecting revokes the token and forgets it, the key file and the copies.
  bool left = false;
  signIn->disconnect([&] { left = true; });
  ASSERT_TRUE(waitFor([&] { return left; }));
  EXPECT_EQ(fake.requestsTo("2/auth/token/revoke").size(), 1u);
  EXPECT_FALSE(signIn->who());
  EXPECT_EQ(signIn->box(), nullptr);
  EXPECT_EQ(signIn->key(), "abcd1234efgh");  // the field still shows it
  EXPECT_FALSE(keychain->read("Vantrel Dropbox", "abcd1234efgh"));
  EXPECT_FALSE(signInFileThere(keyFile()));
  EXPECT_FALSE(signInFileThere(copy));
}

#ifndef VANTREL_SECRET_SERVICE

TEST_F(DropboxSignInTest, OnlyLettersAndDigitsMakeAKey) {
  struct Case {
    std::string typed;
    bool taken;
  };
  const Case cases[] = {
      {" key42 ", true}, {"key42\n", true},   {"ke y42", false},   {"key-42", false},
      {"key_42", false}, {"k\xc3\xa9y42", false}, {"", false},         {"   ", false},
  };
  for (const auto& test : cases) {
    std::vector<std::string> opened;
    auto signIn = make([&](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    signIn->setKey(test.typed);
    signIn->connect();
    EXPECT_EQ(opened.size(), test.taken ? 1u : 0u) << test.typed;
    EXPECT_EQ(signIn->problem(), test.taken ? std::nullopt : std::optional<std::string>(DropboxSignIn::kNotAKey))
        << test.typed;
    EXPECT_EQ(signIn->key(), test.typed);  // left as typed
    EXPECT_EQ(signIn->waiting(), test.taken);
  }
}

TEST_F(DropboxSignInTest, WithoutAKeyringTheSignInSaysSoAndStoresNothing) {
  memory->refuses = true;
  TestBrowser browser;
  auto signIn = make(browser.opener());
  signIn->setKey("abcd1234");
  signIn->connect();
  ASSERT_TRUE(waitFor([&] { return signIn->who().has_value(); }));
  EXPECT_EQ(signIn->problem(), DropboxSignIn::kNoKeyring);
  EXPECT_NE(signIn->box(), nullptr);  // for this run
  EXPECT_EQ(memory->size(), 0u);
  EXPECT_FALSE(signInFileThere(keyFile()));
  EXPECT_TRUE(filesHolding(disk.path(), kToken).empty());
}

TEST_F(DropboxSignInTest, AReturnWithoutCodeOrPastItsTimeEndsTheWait) {
  // No code: the sign-in did not finish; refused in the browser: nothing to say.
  struct Case {
    std::string query;
    std::optional<std::string> problem;
  };
  const Case cases[] = {{"", DropboxSignIn::kUnfinished}, {"&error=access_denied", std::nullopt}};
  for (const auto& test : cases) {
    std::string page;
    auto signIn = make([&](const std::string& url) {
      page = url;
      return true;
    });
    signIn->setKey("abcd1234");
    signIn->connect();
    std::atomic<int> status{0};
    // The answer comes from the main thread, so the test waits for it with the events running.
    std::thread back([&] {
      status = testing::loopbackGet(testing::queryField(page, "redirect_uri") +
                                    "?state=" + testing::queryField(page, "state") + test.query);
    });
    EXPECT_TRUE(waitFor([&] { return !signIn->waiting() && status != 0; }));
    back.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(signIn->problem(), test.problem);
    EXPECT_TRUE(fake.requestsTo("oauth2/token").empty());
  }

  // Nobody comes back: the listener closes by itself, silently.
  std::string page;
  auto signIn = make(
      [&](const std::string& url) {
        page = url;
        return true;
      },
      std::chrono::milliseconds(50));
  signIn->setKey("abcd1234");
  signIn->connect();
  ASSERT_TRUE(waitFor([&] { return !signIn->waiting(); }));
  EXPECT_FALSE(signIn->problem());
  EXPECT_EQ(testing::loopbackGet(testing::queryField(page, "redirect_uri")), -1);

  // No browser to open: said, and nothing waits.
  auto lost = make([](const std::string&) { return false; });
  lost->setKey("abcd1234");
  lost->connect();
  EXPECT_EQ(lost->problem(), DropboxSignIn::kNoBrowser);
  EXPECT_FALSE(lost->waiting());
}

TEST_F(DropboxSignInTest, OpenRestoresTheStoredKeyOncePerRun) {
  // Away from the loopback server: the stores are read.
  testing::ScopedEnv real{"VANTREL_DROPBOX", std::nullopt};
  Dropbox::forgetTestServerForTesting();
  disk.write("data/Vantrel/dropbox-app-key.txt", "storedkey1");
  auto signIn = make({});
  int opened = 0;
  signIn->open([&] { ++opened; });
  signIn->open([&] { ++opened; });
  ASSERT_TRUE(waitFor([&] { return opened == 2; }));
  // A key without a keychain item: the field shows it, and nothing is connected or said.
  EXPECT_EQ(signIn->key(), "storedkey1");
  EXPECT_FALSE(signIn->who());
  EXPECT_FALSE(signIn->problem());
  EXPECT_EQ(signIn->box(), nullptr);

  // Later opens read nothing again.
  disk.write("data/Vantrel/dropbox-app-key.txt", "otherkey2");
  signIn->open([&] { ++opened; });
  ASSERT_TRUE(waitFor([&] { return opened == 3; }));
  EXPECT_EQ(signIn->key(), "storedkey1");
}

#endif

}  // namespace
}  // namespace vantrel
