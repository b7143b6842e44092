/*
 * Passes the paths of a later launch to the running instance as one line of JSON over a local
 * socket, answered with one byte. A launch calls forward first and listen only when that returns
 * false, because listen removes a socket it finds in its way. The listening side works from the
 * event loop, while forward blocks its caller for up to kWait per wait.
 */
#include "app/shell/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace vantrel {
namespace {

constexpr int kWait = 3000;           // ms for each step of the hand-over
constexpr qint64 kLargest = 1 << 20;  // bytes of paths a launch may hand over
constexpr char kTaken = '1';

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::take);
}

QString SingleInstance::socketFor(const QString& name) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).filePath(name);
  return name;
}

bool SingleInstance::forward(const QString& socket, const QStringList& paths) {
  QLocalSocket client;
  client.connectToServer(socket);
  if (!client.waitForConnected(kWait)) return false;
  QJsonArray absolute;
  for (const QString& path : paths) absolute.append(QFileInfo(path).absoluteFilePath());
  // One line of JSON; the answer byte says the running Vantrel has taken it.
  client.write(QJsonDocument(absolute).toJson(QJsonDocument::Compact) + "\n");
  if (!client.waitForBytesWritten(kWait)) return false;
  // An answer that came in during the write is noticed first; waiting for new bytes would then
  // time out.
  while (client.bytesAvailable() == 0) {
    if (!client.waitForReadyRead(kWait)) return false;
  }
  char answer = 0;
  return client.getChar(&answer) && answer == kTaken;
}

bool SingleInstance::listen(const QString& socket) {
  if (server_.listen(socket)) return true;
  // Nobody answered there (forward was tried first): the socket is left over.
  QLocalServer::removeServer(socket);
  return server_.listen(socket);
}

void SingleInstance::take() {
  // One newConnection can stand for several clients, so the queue is emptied.
  while (QLocalSocket* client = server_.nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      // A sender without a line feed is dropped once more than 1048576 bytes have piled up.
      if (client->bytesAvailable() > kLargest) {
        client->abort();
        return;
      }
      // A line may arrive in pieces; the rest brings another readyRead.
      if (!client->canReadLine()) return;
      const QJsonDocument document = QJsonDocument::fromJson(client->readLine(kLargest));
      if (!document.isArray()) {
        client->abort();
        return;
      }
      // Answered before `opened` is emitted, so the other launch does not wait for the slots to
      // finish.
      client->putChar(kTaken);
      client->flush();
      QStringList paths;
      for (const auto& value : document.array()) {
        if (value.isString() && !value.toString().isEmpty()) paths.append(value.toString());
      }
      emit opened(paths);
    });
  }
}

}  // namespace vantrel
