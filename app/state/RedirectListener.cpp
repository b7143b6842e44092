#include "app/state/RedirectListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace vantrel {
namespace {

// A redirect is one short request line and a few headers; anything longer is not one.
constexpr qint64 kLongestRequest = 16 * 1024;
// A connection that says nothing this long is dropped, so it cannot hold a socket open.
constexpr int kQuietMs = 10'000;

const QString kTaken = QStringLiteral("Vantrel has your Dropbox sign-in. You can close this tab and go back to Vantrel.");
const QString kRefused = QStringLiteral("This isn't the sign-in Vantrel is waiting for.");

}  // namespace

RedirectListener::RedirectListener(std::string state, std::chrono::milliseconds life, QObject* parent)
    : QObject(parent), state_(std::move(state)), life_(life), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) take(socket);
  });
}

RedirectListener::~RedirectListener() = default;

bool RedirectListener::listen() {
  if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) return false;
  QTimer::singleShot(life_, this, [this] {
    if (done_) return;
    close();
    emit expired();
  });
  return true;
}

std::string RedirectListener::address() const {
  return "http://127.0.0.1:" + std::to_string(server_->serverPort()) + "/";
}

bool RedirectListener::listening() const { return server_->isListening(); }

void RedirectListener::close() {
  done_ = true;
  server_->close();
  for (auto* socket : server_->findChildren<QTcpSocket*>()) socket->abort();
  for (auto* socket : findChildren<QTcpSocket*>()) socket->abort();
}

void RedirectListener::take(QTcpSocket* socket) {
  socket->setParent(this);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // Bound to 127.0.0.1 only; a peer from elsewhere would be a fault of the system.
  if (done_ || !socket->peerAddress().isLoopback()) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
  QTimer::singleShot(kQuietMs, socket, [socket] { socket->abort(); });
}

void RedirectListener::read(QTcpSocket* socket) {
  if (done_) return;
  const QByteArray seen = socket->peek(kLongestRequest + 1);
  const qsizetype headEnd = seen.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (seen.size() > kLongestRequest) answer(socket, 400, "Bad Request", kRefused);
    return;
  }
  const QByteArray line = seen.left(seen.indexOf("\r\n"));
  const QList<QByteArray> parts = line.split(' ');
  if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1.")) {
    answer(socket, 400, "Bad Request", kRefused);
    return;
  }
  const QUrl target(QString::fromLatin1(parts[1]));
  const QUrlQuery query(target);
  const std::string state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString();
  // Only our own path and our own state end the wait: a stray request or a page of
  // another sign-in leaves the listener as it was.
  if (target.path() != QStringLiteral("/") || !query.hasQueryItem(QStringLiteral("state")) || state != state_) {
    answer(socket, 400, "Bad Request", kRefused);
    return;
  }
  const std::string code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toStdString();
  const std::string error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).toStdString();
  answer(socket, 200, "OK", kTaken);
  socket->setParent(nullptr);  // lets its answer go out after the listener closes
  connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
    if (socket->bytesToWrite() == 0) socket->disconnectFromHost();
  });
  QTimer::singleShot(kQuietMs, socket, &QObject::deleteLater);
  close();
  emit arrived(code, error);
}

void RedirectListener::answer(QTcpSocket* socket, int status, const char* reason, const QString& words) {
  const QByteArray page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Vantrel</title></head>"
                          "<body style=\"font-family:sans-serif;margin:3em\"><p>" +
                          words.toHtmlEscaped().toUtf8() + "</p></body></html>";
  QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
                     "close\r\nContent-Length: " +
                     QByteArray::number(page.size()) + "\r\n\r\n" + page;
  socket->readAll();
  socket->write(reply);
  if (status != 200) socket->disconnectFromHost();
}

}  // namespace vantrel
