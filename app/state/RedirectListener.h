#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace vantrel {

// The browser's way back from one web sign-in: an HTTP listener on 127.0.0.1, on a port
// the system picks, that takes exactly one request, the one whose "state" is this
// sign-in's own, and then closes. Anything else (another state, another path, a peer
// that is not on this computer, a request too long or not a GET) is refused and the
// listener goes on waiting; it gives up after `life`. Lives on the main thread and never
// blocks it; the object stays after it closes and says so once through its signals.
class RedirectListener : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::minutes kLife{5};

  RedirectListener(std::string state, std::chrono::milliseconds life = kLife, QObject* parent = nullptr);
  ~RedirectListener() override;

  // Starts listening; false when no port could be had.
  bool listen();
  // "http://127.0.0.1:<port>/", the redirect address the sign-in names.
  std::string address() const;
  bool listening() const;
  // Stops listening and drops every open connection; says nothing.
  void close();

 signals:
  // The request with our state came: its "code" (empty when Dropbox sent none) and its
  // "error" (empty when there was none). The listener is closed by then.
  void arrived(const std::string& code, const std::string& error);
  // The time ran out before the request came; closed by then.
  void expired();

 private:
  void take(QTcpSocket* socket);
  void read(QTcpSocket* socket);
  static void answer(QTcpSocket* socket, int status, const char* reason, const QString& words);

  const std::string state_;
  const std::chrono::milliseconds life_;
  QTcpServer* server_;
  bool done_ = false;
};

}  // namespace vantrel
