#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::testing {

// One request as the fake Dropbox received it; header names lower-cased.
struct Recorded {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
  std::string body;
  // The value of a header field, or "" when it was not sent.
  std::string header(const std::string& lowerName) const;
};

// One scripted answer.
struct FakeAnswer {
  enum class Kind { answer, hangUp };
  Kind kind = Kind::answer;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  // Waits this long before answering (or hanging up); ends early when the server stops.
  std::chrono::milliseconds delay{0};

  static FakeAnswer of(int status, std::string body = "",
                       std::vector<std::pair<std::string, std::string>> headers = {});
  // Closes the connection without a word.
  static FakeAnswer hangUp();
  FakeAnswer after(std::chrono::milliseconds wait) &&;
};

// A server that plays Dropbox's part on 127.0.0.1, on a port the system picks, for the
// life of the object. It records every request and answers each path from its script:
// the answers in turn, the last one repeating; a path without a script gets 404. Each
// connection carries one request. Thread-safe.
class FakeDropbox {
 public:
  FakeDropbox();
  ~FakeDropbox();
  FakeDropbox(const FakeDropbox&) = delete;
  FakeDropbox& operator=(const FakeDropbox&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string base() const;
  int port() const { return port_; }

  // `path` without the leading "/", as the client's endpoints are named: "oauth2/token".
  void script(const std::string& path, std::vector<FakeAnswer> answers);
  std::vector<Recorded> requests() const;
  std::vector<Recorded> requestsTo(const std::string& path) const;
  // The most requests to `path` that had arrived and were not yet answered at one time.
  std::size_t mostAtOnce(const std::string& path) const;

  // A token answer: "access_token", and "expires_in" unless nothing is given.
  static FakeAnswer token(const std::string& access, std::optional<double> expiresIn = 14400);
  // The current account: "email", "team" as an object when `team`, "root_info" with
  // "root_namespace_id" when a namespace is given.
  enum class Team { none, member };
  static FakeAnswer account(const std::string& email, Team team = Team::none,
                            std::optional<std::string> rootNamespace = std::nullopt);
  // A file's bytes with "Dropbox-API-Result" naming their content hash, a wrong one, or
  // no such header field at all.
  enum class Hash { right, wrong, missing };
  static FakeAnswer file(std::shared_ptr<const std::string> bytes, Hash hash = Hash::right);

  // Dropbox's content hash of `bytes`, worked out here independently of the client.
  static std::string contentHashOf(const std::string& bytes);
  // A loopback port that nothing listens on.
  static int closedPort();

 private:
  void acceptLoop();
  void serve(int connection);
  FakeAnswer answerFor(const std::string& path);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::condition_variable stopped_;
  std::map<std::string, std::vector<FakeAnswer>> script_;
  std::map<std::string, std::size_t> served_;
  std::map<std::string, std::size_t> underWay_;
  std::map<std::string, std::size_t> mostAtOnce_;
  std::vector<Recorded> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace vantrel::testing
