#include "updater/Notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vantrel::updater {

const QString Notifications::kPath = QStringLiteral("/app/vantrel/Distributed");
const QString Notifications::kInterface = QStringLiteral("app.vantrel.Distributed");
const QString Notifications::kMember = QStringLiteral("Notification");

Notifications::Notifications(QDBusConnection bus, std::string prefix, std::string object, pid_t peer)
    : bus_(std::move(bus)), prefix_(std::move(prefix)), object_(QString::fromStdString(object)), peer_(peer) {
  connected_ =
      bus_.isConnected() && bus_.connect(QString(), kPath, kInterface, kMember, this, SLOT(received(QDBusMessage)));
  // One round trip: the bus has then taken the match rule, so nothing sent after this
  // constructor returns is missed.
  if (connected_) {
    bus_.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
        QDBus::Block, 2000);
  }
}

QString Notifications::name(const std::string& verb) const { return QString::fromStdString(prefix_ + "." + verb); }

bool Notifications::post(const std::string& verb) {
  if (!bus_.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
  signal << name(verb) << object_;
  return bus_.send(signal);
}

void Notifications::observe(const std::string& verb, std::function<void()> handler) {
  handlers_[name(verb)] = std::move(handler);
}

void Notifications::received(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  if (arguments.size() != 2 || arguments[1].toString() != object_) return;
  const auto handler = handlers_.find(arguments[0].toString());
  if (handler == handlers_.end()) return;
  // The bus knows which process holds the sending connection; a sender that has already
  // left has no pid and does not count either. Asked without waiting, so that no other
  // notification is handled inside this one; the answers may be seen out of order, so the
  // notifications wait in a queue and are handled in the order they came.
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
  ask << message.service();
  auto waiting = std::make_shared<Waiting>(Waiting{handler->first, std::nullopt});
  waiting_.push_back(waiting);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, waiting] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> sender = *watcher;
    waiting->fromPeer = !sender.isError() && sender.value() == static_cast<uint>(peer_);
    handleInOrder();
  });
}

void Notifications::handleInOrder() {
  while (!waiting_.empty() && waiting_.front()->fromPeer) {
    const auto next = waiting_.front();
    waiting_.pop_front();
    if (!*next->fromPeer) continue;
    const auto handler = handlers_.find(next->name);
    if (handler != handlers_.end()) handler->second();
  }
}

}  // namespace vantrel::updater
