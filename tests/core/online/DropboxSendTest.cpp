/*
 * Pins down how DropboxSend turns one request into a body, a saved file or a sentence for the
 * user. A request goes to a FakeDropbox that plays scripted answers; after a busy answer or a lost
 * connection the send calls the given Sleeper and tries again, and a final refusal becomes a
 * ReadError with a sentence. Waits takes the Sleeper's place, so planned waits are compared
 * without spending the time. The cancellation test uses the real sleepFor(), since there the wait
 * itself must end early.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "core/files/ReadError.h"
#include "core/online/DropboxSend.h"
#include "tests/support/FakeDropbox.h"
#include "tests/support/FileTools.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::FakeAnswer;
using testing::FakeDropbox;
using testing::TempDir;

// Records each wait and returns at once.
struct Waits {
  std::vector<double> seconds;
  // The returned function holds this, so Waits must outlive the send that uses it. Cancel is
  // checked after recording, so a cancelled wait still shows up in seconds.
  Sleeper sleeper() {
    return [this](std::chrono::duration<double> wait, const Cancel& cancel) {
      seconds.push_back(wait.count());
      throwIfCancelled(cancel);
    };
  }
};

DropboxRequest post(const std::string& url) {
  DropboxRequest request;
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = "null";
  return request;
}

// The refusal's sentence, or the body when the send passed.
std::string outcome(const DropboxRequest& request, const Sleeper& sleep) {
  try {
    return DropboxSend::send(request, {}, sleep);
  } catch (const ReadError& refused) {
    return refused.what();
  }
}

const std::string kUnreachable(DropboxSend::kUnreachable);

// The repeats of one send share one counter. Statuses 429, 500 and 503 may use five repeats, that
// is six requests; a lost connection gives up once three are spent, whatever spent them. Without a
// usable Retry-After the wait doubles with that counter: 1, 2, 4, 8, 16 s.
TEST(DropboxSend, RepeatsWithWaitsFromOneBudget) {
  const auto times = [](int count, FakeAnswer answer) { return std::vector<FakeAnswer>(count, answer); };
  const auto then = [](std::vector<FakeAnswer> first, std::vector<FakeAnswer> rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const FakeAnswer ok = FakeAnswer::of(200, "{\"ok\": 1}");
  const FakeAnswer busy = FakeAnswer::of(503, "busy");
  struct Case {
    const char* name;
    std::vector<FakeAnswer> answers;
    std::vector<double> waits;
    std::size_t requests;
    std::string result;
  };
  // Retry-After counts only if the whole value is a number: 1.5 is taken, "3 s" and a date fall
  // back to doubling, 120 becomes 60, and 0 repeats without calling the Sleeper. In the mixed case
  // two 503 use the waits 1 and 2, the first hang-up uses 4, and the second finds three repeats
  // spent, so the fifth scripted answer is never asked for.
  const std::vector<Case> cases = {
      {"429 without Retry-After",
       times(6, FakeAnswer::of(429, "")),
       {1, 2, 4, 8, 16},
       6,
       "Dropbox refused that (429). Try again later."},
      {"429 after 2 s",
       times(6, FakeAnswer::of(429, "", {{"Retry-After", "2"}})),
       {2, 2, 2, 2, 2},
       6,
       "Dropbox refused that (429). Try again later."},
      {"429 after 120 s is capped",
       times(6, FakeAnswer::of(429, "", {{"Retry-After", "120"}})),
       {60, 60, 60, 60, 60},
       6,
       "Dropbox refused that (429). Try again later."},
      {"429 with a date",
       times(6, FakeAnswer::of(429, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}})),
       {1, 2, 4, 8, 16},
       6,
       "Dropbox refused that (429). Try again later."},
      {"429 with a number and more",
       times(6, FakeAnswer::of(429, "", {{"Retry-After", "3 s"}})),
       {1, 2, 4, 8, 16},
       6,
       "Dropbox refused that (429). Try again later."},
      {"429 after 0 s", then(times(2, FakeAnswer::of(429, "", {{"Retry-After", "0"}})), {ok}), {}, 3, "{\"ok\": 1}"},
      {"429 after 1.5 s",
       then(times(1, FakeAnswer::of(429, "", {{"Retry-After", "1.5"}})), {ok}),
       {1.5},
       2,
       "{\"ok\": 1}"},
      {"five 503 then 200", then(times(5, busy), {ok}), {1, 2, 4, 8, 16}, 6, "{\"ok\": 1}"},
      {"six 503", times(6, busy), {1, 2, 4, 8, 16}, 6, "Dropbox refused that (503). Try again later."},
      {"six 500 naming a scope",
       times(6, FakeAnswer::of(500, "{\"error\": \"missing_scope\"}")),
       {1, 2, 4, 8, 16},
       6,
       "That Dropbox app isn't allowed to read files. Turn on its three read permissions, then connect again."},
      {"closed without an answer", times(4, FakeAnswer::hangUp()), {1, 2, 4}, 4, kUnreachable},
      {"closed, then an answer", then(times(3, FakeAnswer::hangUp()), {ok}), {1, 2, 4}, 4, "{\"ok\": 1}"},
      {"two 503 leave one more repetition for a lost request",
       then(times(2, busy), times(3, FakeAnswer::hangUp())),
       {1, 2, 4},
       4,
       kUnreachable},
      {"a lost request counts towards 503",
       then(then({FakeAnswer::hangUp()}, times(5, busy)), {ok}),
       {1, 2, 4, 8, 16},
       6,
       "Dropbox refused that (503). Try again later."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new server for each case starts the request log at zero, so its size is the number of
    // attempts.
    FakeDropbox server;
    server.script("2/check", test.answers);
    Waits waits;
    EXPECT_EQ(outcome(post(server.base() + "2/check"), waits.sleeper()), test.result);
    EXPECT_EQ(waits.seconds, test.waits);
    EXPECT_EQ(server.requests().size(), test.requests);
  }
}

TEST(DropboxSend, NetworkDownIsTriedFourTimes) {
  Waits waits;
  // A connection refused by a closed port takes the same path as one closed without an answer. No
  // server can count the attempts here, so the three waits stand for them.
  const std::string url = "http://127.0.0.1:" + std::to_string(FakeDropbox::closedPort()) + "/2/check";
  EXPECT_EQ(outcome(post(url), waits.sleeper()), kUnreachable);
  EXPECT_EQ(waits.seconds, (std::vector<double>{1, 2, 4}));
}

TEST(DropboxSend, OnlyTwoHundredPasses) {
  struct Case {
    int status;
    std::string body;
    std::string result;
  };
  // A body that says not_found passes with 200, because the status decides first. A refusal is
  // searched as plain bytes, so the match works even between bytes that aren't UTF-8. After 2000
  // spaces not_found begins at byte 2001 and goes unseen.
  const std::vector<Case> cases = {
      {200, "{\"error\": \"not_found\"}", "{\"error\": \"not_found\"}"},
      {204, "", "Dropbox refused that (204). Try again later."},
      {206, "part", "Dropbox refused that (206). Try again later."},
      {401, "{\"error\": \"expired_access_token\"}", "Dropbox signed Vantrel out. Connect it again."},
      {400, "{\"error\": \"invalid_client\"}", "Dropbox doesn't know that app key. Check it and connect again."},
      {409, "{\"error\": {\".tag\": \"path\", \"path\": {\".tag\": \"not_found\"}}}",
       "Dropbox doesn't have this file any more."},
      {409, "\xff\xfe{\"error\": \"restricted_content\"}\xc3", "Dropbox won't let this file be downloaded."},
      // Only the first 2000 bytes of a refusal are read.
      {409, std::string(2000, ' ') + "not_found", "Dropbox refused that (409). Try again later."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.status);
    FakeDropbox server;
    server.script("2/check", {FakeAnswer::of(test.status, test.body)});
    Waits waits;
    EXPECT_EQ(outcome(post(server.base() + "2/check"), waits.sleeper()), test.result);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(DropboxSend, MessageTakesTheFirstMatchingRow) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const std::string scope =
      "That Dropbox app isn't allowed to read files. Turn on its three read permissions, then connect again.";
  const std::string gone = "Dropbox doesn't have this file any more.";
  const std::string restricted = "Dropbox won't let this file be downloaded.";
  const std::string key = "Dropbox doesn't know that app key. Check it and connect again.";
  const std::string out = "Dropbox signed Vantrel out. Connect it again.";
  // The first three bodies fit two rows each, and the earlier row wins: scope, gone, restricted,
  // app key, then signed out. So 401 with client_id blames the key, while 401 alone means signed
  // out. Matching is case-sensitive, which leaves NOT_FOUND to the general sentence.
  const std::vector<Case> cases = {
      {401, "missing_scope not_found", scope},
      {409, "not_found restricted_content", gone},
      {409, "restricted_content invalid_client", restricted},
      {400, "invalid_client", key},
      {401, "bad client_id", key},
      {401, "", out},
      {400, "{\"error\": \"invalid_grant\"}", out},
      {400, "NOT_FOUND", "Dropbox refused that (400). Try again later."},
      {503, "", "Dropbox refused that (503). Try again later."},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DropboxSend::message(test.status, test.body), test.message) << test.body;
  }
}

TEST(DropboxSend, HeaderJsonIsPlainAscii) {
  struct Case {
    std::map<std::string, std::string> fields;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{{"path", "/Jobs/a b.mov"}}, R"({"path":"/Jobs/a b.mov"})"},
      {{{"root", "123"}, {".tag", "root"}}, R"({".tag":"root","root":"123"})"},
      {{{"path", "/Caf\xc3\xa9.psd"}}, R"({"path":"/Caf\u00e9.psd"})"},
      {{{"path", "/\xf0\x9f\x8e\xac.mov"}}, R"({"path":"/\ud83c\udfac.mov"})"},
      {{{"path", "/a\"b\\c~\x7f"}}, R"({"path":"/a\"b\\c~\u007f"})"},
      {{{"path", "/bad\xff"}}, ""},
  };
  for (const auto& test : cases) EXPECT_EQ(DropboxSend::headerJSON(test.fields), test.json);
  EXPECT_EQ(DropboxSend::headerEscape(u'~'), "~");
  EXPECT_EQ(DropboxSend::headerEscape(u'\u00e9'), "\\u00e9");
  EXPECT_EQ(DropboxSend::headerEscape(u'\uffff'), "\\uffff");
}

TEST(DropboxSend, CancellationEndsASendAtAnyPoint) {
  FakeDropbox server;
  server.script("2/slow", {FakeAnswer::of(200, "late").after(std::chrono::seconds(30))});
  server.script("2/patience", {FakeAnswer::of(429, "", {{"Retry-After", "30"}})});
  for (const std::string path : {"2/slow", "2/patience"}) {
    SCOPED_TRACE(path);
    std::stop_source stop;
    // Waits until the request has reached the server, then 50 ms more, so that for 2/patience the
    // 429 has time to arrive and the cancel falls into the 30 s wait and not into the request.
    std::thread canceller([&] {
      while (server.requestsTo(path).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
    });
    EXPECT_THROW(DropboxSend::send(post(server.base() + path), stop.get_token(), DropboxSend::sleepFor), Cancelled);
    canceller.join();
    EXPECT_EQ(server.requestsTo(path).size(), 1u);
  }
  std::stop_source stopped;
  stopped.request_stop();
  // A send cancelled beforehand must not reach the server: the count below stays at the one
  // request of the loop.
  EXPECT_THROW(DropboxSend::send(post(server.base() + "2/slow"), stopped.get_token(), DropboxSend::sleepFor),
               Cancelled);
  EXPECT_EQ(server.requestsTo("2/slow").size(), 1u);
}

TEST(DropboxSend, DownloadFormLeavesNoFileWhenRefused) {
  TempDir dir;
  FakeDropbox server;
  const auto body = std::make_shared<const std::string>("clip bytes");
  server.script("2/files/download", {FakeAnswer::of(503, ""), FakeDropbox::file(body)});
  Waits waits;
  // The 503 is repeated as in the form that returns a body, and the file then holds only the bytes
  // of the 200.
  const DropboxReply reply =
      DropboxSend::send(post(server.base() + "2/files/download"), dir / ".part", {}, waits.sleeper());
  EXPECT_EQ(testing::readText(dir / ".part"), "clip bytes");
  // header() gives null for a missing header, hence the ASSERT before it is dereferenced.
  ASSERT_NE(reply.header("dropbox-api-result"), nullptr);
  EXPECT_NE(reply.header("dropbox-api-result")->find(FakeDropbox::contentHashOf(*body)), std::string::npos);
  ::unlink((dir / ".part").c_str());

  struct Case {
    std::vector<FakeAnswer> answers;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{FakeAnswer::of(409, "{\"error\": {\"path\": \"not_found\"}}")}, "Dropbox doesn't have this file any more."},
      {{FakeAnswer::of(409, "{\"error\": \"restricted_content\"}")}, "Dropbox won't let this file be downloaded."},
      {{FakeAnswer::hangUp()}, kUnreachable},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    server.script("2/files/download", test.answers);
    try {
      DropboxSend::send(post(server.base() + "2/files/download"), dir / ".part", {}, waits.sleeper());
      ADD_FAILURE() << "the download passed";
    } catch (const ReadError& refused) {
      EXPECT_EQ(std::string(refused.what()), test.message);
    }
    // The file of the successful download was unlinked above, so an empty folder here means that
    // the refused send left nothing.
    EXPECT_TRUE(testing::namesIn(dir.path()).empty());
  }
}

TEST(DropboxSend, PlainHttpGoesOnlyToTheLoopbackAddress) {
  // localhost is turned down too, because what a name resolves to isn't fixed, and ftp because of
  // its scheme. These are caller mistakes: they raise std::invalid_argument, which outcome()
  // wouldn't turn into a sentence, and they cause no wait.
  for (const std::string url : {"http://localhost:1/2/x", "http://10.1.2.3/2/x", "ftp://127.0.0.1/2/x", "not a url"}) {
    Waits waits;
    EXPECT_THROW(DropboxSend::send(post(url), {}, waits.sleeper()), std::invalid_argument) << url;
    EXPECT_TRUE(waits.seconds.empty());
  }
}

}  // namespace
}  // namespace vantrel
