/*
 * Plays the browser's half of a sign-in over real loopback sockets. The function from opener()
 * keeps the page's address and starts a thread that reads the redirect address and state out of
 * it, then sends three GETs one after another through loopbackGet. One mutex covers the page, the
 * statuses and the done flag, which that thread shares with the test, and the statuses appear
 * together once the third answer is in.
 */
#include "tests/app/SignInFixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <QUrlQuery>

namespace vantrel::testing {

int loopbackGet(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url));
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(parsed.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  const std::string target = parsed.path(QUrl::FullyEncoded).toStdString() +
                             (parsed.hasQuery() ? "?" + parsed.query(QUrl::FullyEncoded).toStdString() : "");
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::write(socket, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(socket);
    return -1;
  }
  std::string answer;
  char buffer[4096];
  // Reads until the peer closes the connection, which the request's "Connection: close" asks for;
  // no length is parsed.
  for (ssize_t got; (got = ::read(socket, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(socket);
  // "HTTP/1.1 200 OK"
  if (answer.size() < 12 || !answer.starts_with("HTTP/1.")) return 0;
  // The status digits follow the nine characters of "HTTP/1.1 ", so they are bytes 9 to 11, which
  // the size check of 12 guarantees.
  return std::stoi(answer.substr(9, 3));
}

TestBrowser::~TestBrowser() {
  // The thread uses this object's members, so it has to end before they are destroyed.
  if (thread_.joinable()) thread_.join();
}

std::function<bool(const std::string&)> TestBrowser::opener() {
  return [this](const std::string& url) {
    {
      const std::lock_guard held(lock_);
      page_ = url;
    }
    // Assigning to a std::thread that is still joinable ends the program, so a second opening
    // first waits for the earlier round.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this, url] {
      const std::string redirect = queryField(url, "redirect_uri");
      std::string state = queryField(url, "state");
      std::string wrong = state;
      // A last 'A' becomes 'B' and anything else becomes 'A', so the wrong state keeps its length
      // and differs in one character.
      wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
      std::vector<int> got;
      got.push_back(loopbackGet(redirect + "?code=" + code_ + "&state=" + wrong));
      got.push_back(loopbackGet(redirect + "?code=" + code_ + "&state=" + state));
      got.push_back(loopbackGet(redirect + "?code=" + code_ + "&state=" + state));
      const std::lock_guard held(lock_);
      statuses_ = std::move(got);
      done_ = true;
    });
    return true;
  };
}

std::optional<std::vector<int>> TestBrowser::statuses() {
  const std::lock_guard held(lock_);
  if (!done_) return std::nullopt;
  return statuses_;
}

std::string TestBrowser::page() {
  const std::lock_guard held(lock_);
  return page_;
}

std::string queryField(const std::string& url, const std::string& name) {
  const QUrlQuery query(QUrl(QString::fromStdString(url)));
  return query.queryItemValue(QString::fromStdString(name), QUrl::FullyDecoded).toStdString();
}

}  // namespace vantrel::testing
