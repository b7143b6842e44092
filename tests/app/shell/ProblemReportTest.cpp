/*
 * Follows a problem report through its stages: masking of home folders and names, the payload
 * built from Facts, the address derived from the feed, and the sending. Sending runs against
 * ReportServer, which answers from a thread of its own and lets the test read back the request it
 * received. The last test starts the real program beside an Info.json written for it and checks
 * its output, error text and exit status.
 */
#include "app/state/ProblemReport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// The words are masked on their own, apart from the home folder;
// MasksHomesDrivesAndNamesAsWholeParts replaces only the home.
ProblemReport::Names editorNames() { return {.home = "/Users/editor", .words = {"editor", "Eda Tor"}}; }

TEST(ProblemReportMask, MasksHomesDrivesAndNamesAsWholeParts) {
  struct MaskCase {
    std::string home;
    std::string in;
    std::string out;
  };
  // Under /Users and /home any folder counts as a home, so /Users/editor2 becomes "~" although the
  // user is editor. Outside those roots only the exact home does, so /srv/people/editor2 stays.
  // The match respects case and needs a name after the root: /users/guest and a bare /Users/ are
  // left alone.
  const MaskCase cases[] = {
      // Mac-written paths
      {"/Users/editor", "open /Users/editor/a.prproj", "open ~/a.prproj"},
      {"/Users/editor", "footage in /Users/guest/Footage and", "footage in ~/Footage and"},
      {"/Users/editor", "/Users/editor2/a.mov", "~/a.mov"},
      {"/Users/editor", "/users/guest/a.mov", "/users/guest/a.mov"},
      {"/Users/editor", "/Users/ and /Users/\"x\"", "/Users/ and /Users/\"x\""},
      {"/Users/editor", "\"/Users/guest\"", "\"~\""},
      {"/Users/editor", "/Volumes/Raid/c.aep", "/Volumes/~/c.aep"},
      // Linux paths
      {"/home/editor", "saved in /home/editor/cut.psd", "saved in ~/cut.psd"},
      {"/home/editor", "/home/editorial/cut.psd", "~/cut.psd"},
      {"/home/editor", "/media/editor/Media/a.mov", "/media/~/Media/a.mov"},
      {"/home/editor", "/run/media/editor/Media/a.mov", "/run/media/~/Media/a.mov"},
      {"/home/editor", "/mnt/raid/a.mov", "/mnt/raid/a.mov"},
      // the login and real name wherever they stand, as whole words only
      {"/home/editor", "editor here, Eda Tor wrote it", "~ here, ~ wrote it"},
      {"/home/editor", "the editorial team", "the editorial team"},
      {"/home/editor", "C:\\Users\\editor\\a.mov", "C:\\Users\\~\\a.mov"},
      // the home folder itself when it lies outside the usual roots
      {"/srv/people/editor", "/srv/people/editor/a.aep and /srv/people/editor2", "~/a.aep and /srv/people/editor2"},
  };
  for (const auto& c : cases) {
    ProblemReport::Names names = editorNames();
    names.home = c.home;
    EXPECT_EQ(ProblemReport::maskText(c.in, names), c.out) << c.in;
  }
}

TEST(ProblemReportMask, MasksEveryStringDeepInsideAndKeepsKeys) {
  // The home path stands both in a key and in values: the key must survive while strings at every
  // depth are masked, and the number, true and null pass through unchanged.
  const auto in = nlohmann::json::parse(R"({"/Users/editor/k": {"frames": ["/Users/editor/x", 3, true, null],
    "exception": {"type": "at /home/guest/y"}}})");
  const auto out = ProblemReport::mask(in, editorNames());
  EXPECT_EQ(out, nlohmann::json::parse(R"({"/Users/editor/k": {"frames": ["~/x", 3, true, null],
    "exception": {"type": "at ~/y"}}})"));
}

ProblemReport::Facts fixedFacts(std::optional<std::string> feed = std::nullopt) {
  ProblemReport::Facts facts;
  // The feed is captured by value because the function outlives this call inside the returned
  // facts. A key not listed here has no value.
  facts.info = [feed](const std::string& key) -> std::optional<std::string> {
    if (key == ProblemReport::kName) return "Vantrel";
    if (key == ProblemReport::kIdentifier) return "app.vantrel.Vantrel";
    if (key == ProblemReport::kVersion) return "1.4.2";
    if (key == ProblemReport::kFeed) return feed;
    return std::nullopt;
  };
  facts.processName = "vantrel";
  facts.os = "Debian GNU/Linux 12 (bookworm)";
  facts.canary = true;
  facts.names = editorNames();
  // The crash summary holds a path under the home folder, so a report that includes it has
  // something to mask there too.
  facts.crash = [] {
    return nlohmann::json::parse(R"({"app_version": "1.4.2", "frames": ["Vantrel /Users/editor/x.c:3"]})");
  };
  return facts;
}

TEST(ProblemReportPayload, MatchesTheGoldenReport) {
  const auto report = ProblemReport::payload(fixedFacts(), "It hung on /Users/editor/Movies/cut.prproj",
                                             "  eda@example.com\t", ProblemReport::Crash::include);
  // The comparison is of text, so key order and indentation count as well as values. pretty() ends
  // without a newline and the file with one, hence the added "\n".
  EXPECT_EQ(ProblemReport::pretty(report) + "\n", testing::readText(VANTREL_SHELL_DATA "/problem-report.json"));
}

TEST(ProblemReportPayload, FallbacksEmailAndCrash) {
  ProblemReport::Facts bare = fixedFacts();
  // With no info function the app's name falls back to the process name, the version and build to
  // "?", and the bundle identifier to an empty string.
  bare.info = nullptr;
  // The crash is asked for below but there is none, so the key must be absent and not null. An
  // e-mail of blanks alone is left out in the same way.
  bare.crash = [] { return std::optional<nlohmann::json>(); };
  const auto report = ProblemReport::payload(bare, "", " \t ", ProblemReport::Crash::include);
  EXPECT_EQ(report["app"], "vantrel");
  EXPECT_EQ(report["version"], "?");
  EXPECT_EQ(report["build"], "?");
  EXPECT_EQ(report["bundle_id"], "");
  EXPECT_EQ(report["message"], "");
  EXPECT_FALSE(report.contains("email"));
  EXPECT_FALSE(report.contains("crash"));
  // The crash summary goes only when asked for; the e-mail is never masked.
  const auto unasked = ProblemReport::payload(fixedFacts(), "x", "/Users/editor", ProblemReport::Crash::leaveOut);
  EXPECT_FALSE(unasked.contains("crash"));
  EXPECT_EQ(unasked["email"], "/Users/editor");
}

TEST(ProblemReportAddress, ComesFromTheFeed) {
  const struct {
    std::optional<std::string> feed;
    std::optional<std::string> report;
  } cases[] = {
      {"https://updates.example.com/app/feed.xml", "https://updates.example.com/app/report"},
      {"https://updates.example.com:8443/feed.xml?x=1", "https://updates.example.com:8443/report"},
      {"http://127.0.0.1:9/app/feed.xml", "http://127.0.0.1:9/app/report"},
      {"not a url", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProblemReport::reportURL(fixedFacts(c.feed)), c.report) << c.feed.value_or("-");
  // The compact form writes each slash as \/, which the check of the sent body in
  // OnlyA201FromTheAddressCounts relies on.
  EXPECT_EQ(ProblemReport::compact(nlohmann::json{{"a", "/x/y"}}), R"({"a":"\/x\/y"})");
}

// A loopback HTTP server on its own thread: answers each request with `status` (0: reads
// the request and never answers) and keeps the last request it read.
class ReportServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns, even if accept has not been reached.
  explicit ReportServer(int status) : status_(status) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag is set before the shutdown that wakes a blocked accept, so the thread finds it set
  // whichever loop it is in. The join comes last, because the thread uses the members until it
  // ends.
  ~ReportServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string feed() const { return "http://127.0.0.1:" + std::to_string(port_) + "/app/feed.xml"; }
  std::string request() const {
    const std::lock_guard guard(mutex_);
    return request_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      std::string text;
      char buffer[4096];
      // Reads until the empty line that ends the headers and then the announced body have arrived.
      // With the empty line at offset 100 and a Content-Length of 20, that takes 100 + 4 + 20 =
      // 124 bytes. A peer that closes early ends the loop with what came so far.
      for (;;) {
        const auto head = text.find("\r\n\r\n");
        if (head != std::string::npos) {
          const auto at = text.find("Content-Length: ");
          // The field's name, colon and space are 16 characters, and stoul stops at the line's
          // end. Without the field the body counts as empty.
          const std::size_t body = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
          if (text.size() >= head + 4 + body) break;
        }
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
      }
      {
        // Stored before the answer goes out, so a client that has its answer can rely on request()
        // returning this request.
        const std::lock_guard guard(mutex_);
        request_ = text;
      }
      if (status_ != 0) {
        const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
      } else {
        // Holds the connection open without a word until the client closes it, so the client runs
        // into its own time limit and not into a closed connection.
        while (!stopping_ && ::recv(peer, buffer, sizeof buffer, 0) > 0) {
        }
      }
      ::close(peer);
    }
  }

  int status_;
  int listener_ = -1;
  int port_ = 0;
  // Set by the destructor's thread and read by the serving one without the mutex, hence atomic.
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

TEST(ProblemReportSend, OnlyA201FromTheAddressCounts) {
  ReportServer accepting(201);
  const auto report = ProblemReport::payload(fixedFacts(), "hi /x", "", ProblemReport::Crash::leaveOut);
  EXPECT_EQ(ProblemReport::send(fixedFacts(accepting.feed()), report), ProblemReport::Outcome::sent);
  const std::string request = accepting.request();
  EXPECT_TRUE(request.starts_with("POST /app/report HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(request.find("User-Agent: Vantrel/1.4.2 Dovetack\r\n"), std::string::npos);
  EXPECT_NE(request.find(R"("message":"hi \/x")"), std::string::npos);

  // Even 200, a success in HTTP, counts as refused: 201 alone means that the report was accepted.
  const struct {
    int status;
    ProblemReport::Outcome outcome;
  } refusals[] = {{200, ProblemReport::Outcome::refused}, {302, ProblemReport::Outcome::refused},
                  {500, ProblemReport::Outcome::refused}};
  for (const auto& c : refusals) {
    ReportServer server(c.status);
    EXPECT_EQ(ProblemReport::send(fixedFacts(server.feed()), report), c.outcome) << c.status;
  }
  // This server takes the connection but never answers, so the one-second limit decides the
  // outcome and keeps the test short.
  ReportServer silent(0);
  EXPECT_EQ(ProblemReport::send(fixedFacts(silent.feed()), report, std::chrono::seconds(1)),
            ProblemReport::Outcome::unreachable);
  // Not HTTPS (and not the loopback address): refused before any connection.
  EXPECT_EQ(ProblemReport::send(fixedFacts("http://updates.example.com/app/feed.xml"), report),
            ProblemReport::Outcome::notHttps);
  // Being on the loopback address excuses plain HTTP, as the servers above show, but no other
  // scheme.
  EXPECT_EQ(ProblemReport::send(fixedFacts("ftp://127.0.0.1/app/feed.xml"), report), ProblemReport::Outcome::notHttps);
  EXPECT_EQ(ProblemReport::send(fixedFacts(), report), ProblemReport::Outcome::noAddress);
}

// The program in an application folder of the test's own, whose Info.json names `feed`.
struct CommandLineRun {
  int status;
  std::string out;
  std::string err;
};
CommandLineRun runReport(const TempDir& folder, const std::optional<std::string>& feed, const QStringList& arguments) {
  namespace fs = std::filesystem;
  const fs::path program = fs::path(folder.path()) / "Vantrel" / "vantrel";
  // Later runs in the same folder reuse the program. A hard link avoids copying it but cannot
  // cross file systems, so a copy is the fallback.
  if (!fs::exists(program)) {
    fs::create_directories(program.parent_path());
    std::error_code error;
    fs::create_hard_link(VANTREL_PROGRAM, program, error);
    if (error) fs::copy_file(VANTREL_PROGRAM, program);
  }
  nlohmann::json info = {{"identifier", "app.vantrel.Vantrel"}, {"name", "Vantrel"}, {"version", "1.4.2"}};
  if (feed) info["feed"] = *feed;
  // Written anew for each run, since the feed changes between runs that share a folder; without a
  // feed the key is absent.
  folder.write("Vantrel/Info.json", info.dump());
  QProcess process;
  process.start(QString::fromStdString(program.string()), arguments);
  process.waitForFinished(60000);
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(ProblemReportCommandLine, PrintsAndSends) {
  const TempDir folder;
  // Without --send: the report alone, exit 0, nothing sent.
  ReportServer server(201);
  auto run = runReport(folder, server.feed(), {"--tack-report"});
  EXPECT_EQ(run.status, 0);
  // The whole output is parsed, so any text besides the report would make this fail.
  const auto printed = nlohmann::json::parse(run.out);
  EXPECT_EQ(printed["message"], "");
  EXPECT_EQ(printed["version"], "1.4.2");
  EXPECT_EQ(server.request(), "");

  // "--send" before "--tack-report" counts too.
  run = runReport(folder, server.feed(), {"--send", "--tack-report", "it broke"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("}\nsent\n")) << run.out;
  EXPECT_NE(server.request().find("it broke"), std::string::npos);

  // Each failure shows in three places: exit status 1, "not sent" after the report on standard
  // output, and the reason alone on standard error. Port 1 stands for an address where nothing is
  // expected to listen.
  const struct {
    std::optional<std::string> feed;
    std::string sentence;
  } failures[] = {
      {std::nullopt, "This copy has no address to send problem reports to.\n"},
      {"http://127.0.0.1:1/app/feed.xml", "The report address could not be reached in time.\n"},
      {"http://updates.example.com/app/feed.xml", "Problem reports are only sent over HTTPS.\n"},
  };
  for (const auto& c : failures) {
    run = runReport(folder, c.feed, {"--tack-report", "x", "--send"});
    EXPECT_EQ(run.status, 1) << c.sentence;
    EXPECT_TRUE(run.out.ends_with("}\nnot sent\n")) << run.out;
    EXPECT_EQ(run.err, c.sentence);
  }
  // The fourth failure needs a live server, as the refusal comes from its answer: 200 is not the
  // 201 that counts.
  ReportServer refusing(200);
  run = runReport(folder, refusing.feed(), {"--tack-report", "x", "--send"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "The report address did not accept the report.\n");
}

}  // namespace
}  // namespace vantrel
