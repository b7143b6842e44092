/*
 * Makes one blocking D-Bus call per hold and wraps the returned descriptor in an opaque shared
 * handle, so the lock goes when the last owner drops it. Each failure checked along the way yields
 * null.
 */
#include "app/shell/IdleInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace vantrel {

std::shared_ptr<void> IdleInhibit::hold(const std::string& reason) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return nullptr;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("idle") << QStringLiteral("Vantrel") << QString::fromStdString(reason)
       << QStringLiteral("block");
  const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
  // A call that gets no answer within 3000 ms also ends here, as an error message; the empty test
  // must come before front().
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return nullptr;
  const auto descriptor = answer.arguments().front().value<QDBusUnixFileDescriptor>();
  if (!descriptor.isValid()) return nullptr;
  // The lock lasts while the descriptor is open; the copy closes its own when it goes.
  return std::make_shared<QDBusUnixFileDescriptor>(descriptor);
}

}  // namespace vantrel
