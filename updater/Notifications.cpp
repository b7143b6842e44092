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
  connected_ = bus_.isConnected() &&
               bus_.connect(QString(), kPath, kInterface, kMember, this, SLOT(received(QDBusMessage)));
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
  // notification is handled inside this one; the bus answers in order.
  QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("GetConnectionUnixProcessID"));
  ask << message.service();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, verb = handler->first] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> sender = *watcher;
    if (sender.isError() || sender.value() != static_cast<uint>(peer_)) return;
    const auto found = handlers_.find(verb);
    if (found != handlers_.end()) found->second();
  });
}

}  // namespace vantrel::updater
