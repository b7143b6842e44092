/*
 * Checks the sign-in half of Dropbox: making a verifier, its challenge, the browser address and
 * the trade of the returned code for a refresh token. The functions are static, so a caller must
 * carry the verifier and the redirect address from page() to finish() itself. The trade runs
 * against a FakeDropbox named by VANTREL_DROPBOX. Dropbox keeps its decision about that server, so
 * the tests make it forget before and after using the variable.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/files/ReadError.h"
#include "core/online/Dropbox.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeDropbox.h"

namespace vantrel {
namespace {

using testing::FakeAnswer;
using testing::FakeDropbox;
using testing::ScopedEnv;

const std::string kRedirect = "http://127.0.0.1:53682/dropbox";

TEST(DropboxAuthorizeTest, SecretsAreFreshVerifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string secret = Dropbox::secret();
    // The proof-key standard allows 43 to 128 characters of a small set; 64 upper-case hex digits
    // fit both limits and need no percent-encoding.
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789ABCDEF"), std::string::npos) << secret;
    seen.insert(secret);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(DropboxAuthorizeTest, TheChallengeIsTheProofKeyOfItsVerifier) {
  // The worked example of the proof-key standard.
  EXPECT_EQ(Dropbox::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(DropboxAuthorizeTest, ThePageHasItsEightFieldsSortedByName) {
  ScopedEnv server("VANTREL_DROPBOX", "http://127.0.0.1:9/");
  Dropbox::forgetTestServerForTesting();
  const std::string proof = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // The page stays on the public address although VANTREL_DROPBOX names a loopback server. The
  // redirect keeps its slashes here, while formBody() sends them as %2F.
  EXPECT_EQ(Dropbox::page("abc123", proof, "5TATE", kRedirect),
            "https://www.dropbox.com/oauth2/authorize"
            "?client_id=abc123"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
            "&code_challenge_method=S256"
            "&redirect_uri=http://127.0.0.1:53682/dropbox"
            "&response_type=code"
            "&scope=account_info.read%20files.metadata.read%20files.content.read"
            "&state=5TATE"
            "&token_access_type=offline");
  // Outside input can't add fields.
  EXPECT_NE(Dropbox::page("k&scope=all", proof, "s#x", kRedirect).find("client_id=k%26scope%3Dall&"),
            std::string::npos);
  Dropbox::forgetTestServerForTesting();
}

class DropboxFinishTest : public ::testing::Test {
 protected:
  void SetUp() override { Dropbox::forgetTestServerForTesting(); }
  void TearDown() override { Dropbox::forgetTestServerForTesting(); }

  FakeDropbox fake_;
  // Must follow fake_, since members are built in order and this one reads fake_.base().
  ScopedEnv server_{"VANTREL_DROPBOX", fake_.base()};
};

TEST_F(DropboxFinishTest, TradesTheCodeForTheRefreshToken) {
  fake_.script(
      "oauth2/token",
      {FakeAnswer::of(200, R"({"access_token": "sl.a", "refresh_token": "long-lived", "expires_in": 14400})")});
  EXPECT_EQ(Dropbox::finish("abc123", "the-code", "verifier", kRedirect), "long-lived");
  const auto sent = fake_.requestsTo("oauth2/token").at(0);
  // formBody() gives "r=" and the encoded address; substr(2) drops the "r=" so that only the value
  // is compared.
  EXPECT_EQ(sent.body,
            "grant_type=authorization_code&code=the-code&client_id=abc123&code_verifier=verifier"
            "&redirect_uri=" +
                Dropbox::formBody({{"r", kRedirect}}).substr(2));
  EXPECT_EQ(sent.header("authorization"), "");
}

TEST_F(DropboxFinishTest, AnAnswerWithoutARefreshTokenFails) {
  // Not JSON, no refresh token, and one that is a number: even with status 200 these must end in a
  // refusal and not in an empty token.
  for (const auto& body : {std::string("<html>busy</html>"), std::string(R"({"access_token": "sl.a"})"),
                           std::string(R"({"refresh_token": 7})")}) {
    SCOPED_TRACE(body);
    fake_.script("oauth2/token", {FakeAnswer::of(200, body)});
    try {
      Dropbox::finish("abc123", "the-code", "verifier", kRedirect);
      ADD_FAILURE() << "no refusal";
    } catch (const ReadError& refused) {
      EXPECT_STREQ(refused.what(), "Dropbox didn't finish the sign-in. Try again.");
    }
  }
}

}  // namespace
}  // namespace vantrel
