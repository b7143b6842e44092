#include "tests/support/FakeDropbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vantrel::testing {
namespace {

constexpr std::size_t kHeaderCap = 1 << 16;
constexpr std::size_t kBodyCap = 1 << 20;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Answer";
  }
}

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Reads one request; false when the client went away or sent too much.
bool readRequest(int fd, Recorded& request) {
  std::string received;
  std::size_t end = std::string::npos;
  char buffer[8192];
  while ((end = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kHeaderCap) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string head = received.substr(0, end);
  std::string body = received.substr(end + 4);

  std::size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const auto space = first.find(' ');
  const auto space2 = first.find(' ', space + 1);
  if (space == std::string::npos || space2 == std::string::npos) return false;
  request.method = first.substr(0, space);
  std::string target = first.substr(space + 1, space2 - space - 1);
  target = target.substr(0, target.find('?'));
  request.path = target.starts_with('/') ? target.substr(1) : target;

  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    request.headers[lower(line.substr(0, colon))] = value;
  }
  std::size_t length = 0;
  if (const auto found = request.headers.find("content-length"); found != request.headers.end()) {
    length = std::stoul(found->second);
  }
  if (length > kBodyCap) return false;
  while (body.size() < length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  request.body = body.substr(0, length);
  return true;
}

}  // namespace

std::string Recorded::header(const std::string& lowerName) const {
  const auto found = headers.find(lowerName);
  return found == headers.end() ? "" : found->second;
}

FakeAnswer FakeAnswer::of(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  FakeAnswer answer;
  answer.status = status;
  answer.body = std::make_shared<const std::string>(std::move(body));
  answer.headers = std::move(headers);
  return answer;
}

FakeAnswer FakeAnswer::hangUp() {
  FakeAnswer answer;
  answer.kind = Kind::hangUp;
  return answer;
}

FakeAnswer FakeAnswer::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

FakeDropbox::FakeDropbox() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("the fake Dropbox cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeDropbox::~FakeDropbox() {
  {
    std::lock_guard held(lock_);
    stopping_ = true;
  }
  stopped_.notify_all();
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard held(lock_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  ::close(listener_);
}

std::string FakeDropbox::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FakeDropbox::script(const std::string& path, std::vector<FakeAnswer> answers) {
  std::lock_guard held(lock_);
  script_[path] = std::move(answers);
  served_[path] = 0;
}

std::vector<Recorded> FakeDropbox::requests() const {
  std::lock_guard held(lock_);
  return requests_;
}

std::vector<Recorded> FakeDropbox::requestsTo(const std::string& path) const {
  std::vector<Recorded> found;
  for (auto& request : requests()) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

void FakeDropbox::acceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    timeval limit{10, 0};  // a client that stops talking cannot hold a worker for ever
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::lock_guard held(lock_);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

FakeAnswer FakeDropbox::answerFor(const std::string& path) {
  std::lock_guard held(lock_);
  const auto found = script_.find(path);
  if (found == script_.end() || found->second.empty()) return FakeAnswer::of(404, "{\"error\": \"no script\"}");
  std::size_t& next = served_[path];
  const FakeAnswer& answer = found->second[std::min(next, found->second.size() - 1)];
  ++next;
  return answer;
}

void FakeDropbox::serve(int connection) {
  Recorded request;
  if (!readRequest(connection, request)) {
    ::close(connection);
    return;
  }
  const std::string path = request.path.substr(request.path.starts_with('/') ? 1 : 0);
  {
    std::lock_guard held(lock_);
    requests_.push_back(request);
    mostAtOnce_[path] = std::max(mostAtOnce_[path], ++underWay_[path]);
  }
  const FakeAnswer answer = answerFor(request.path);
  if (answer.delay.count() > 0) {
    std::unique_lock held(lock_);
    stopped_.wait_for(held, answer.delay, [this] { return stopping_.load(); });
  }
  {
    // Before a word goes back: the client's next request can then never overlap this one.
    std::lock_guard held(lock_);
    --underWay_[path];
  }
  if (answer.kind == FakeAnswer::Kind::answer) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    head += "Content-Length: " + std::to_string(answer.body->size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (sendAll(connection, head.data(), head.size())) sendAll(connection, answer.body->data(), answer.body->size());
    ::shutdown(connection, SHUT_WR);
    // Let the client read to the end before the socket goes away.
    char drain[256];
    while (::recv(connection, drain, sizeof drain, 0) > 0) {
    }
  }
  ::close(connection);
}

std::size_t FakeDropbox::mostAtOnce(const std::string& path) const {
  std::lock_guard held(lock_);
  const auto found = mostAtOnce_.find(path);
  return found == mostAtOnce_.end() ? 0 : found->second;
}

FakeAnswer FakeDropbox::token(const std::string& access, std::optional<double> expiresIn) {
  nlohmann::json body = {{"access_token", access}, {"token_type", "bearer"}};
  if (expiresIn) body["expires_in"] = *expiresIn;
  return FakeAnswer::of(200, body.dump(), {{"Content-Type", "application/json"}});
}

FakeAnswer FakeDropbox::account(const std::string& email, Team team, std::optional<std::string> rootNamespace) {
  nlohmann::json body = {{"account_id", "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc"}, {"email", email}};
  if (team == Team::member) body["team"] = {{"id", "dbtid:1234"}, {"name", "Studio"}};
  if (rootNamespace) body["root_info"] = {{".tag", "team"}, {"root_namespace_id", *rootNamespace}};
  return FakeAnswer::of(200, body.dump(), {{"Content-Type", "application/json"}});
}

FakeAnswer FakeDropbox::file(std::shared_ptr<const std::string> bytes, Hash hash) {
  FakeAnswer answer;
  answer.headers = {{"Content-Type", "application/octet-stream"}};
  if (hash != Hash::missing) {
    std::string sum = contentHashOf(*bytes);
    if (hash == Hash::wrong) sum[0] = sum[0] == '0' ? '1' : '0';
    answer.headers.emplace_back("Dropbox-API-Result",
                                nlohmann::json{{"name", "evil/../../x"}, {"content_hash", sum}}.dump());
  }
  answer.body = std::move(bytes);
  return answer;
}

std::string FakeDropbox::contentHashOf(const std::string& bytes) {
  constexpr std::size_t kBlock = 4 * 1024 * 1024;
  std::string digests;
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const std::size_t length = std::min(kBlock, bytes.size() - at);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data() + at), length, digest);
    digests.append(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  unsigned char total[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(digests.data()), digests.size(), total);
  std::string hex;
  char pair[3];
  for (const unsigned char byte : total) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

int FakeDropbox::closedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);  // bound but never listening: connections are refused
  return ntohs(address.sin_port);
}

}  // namespace vantrel::testing
