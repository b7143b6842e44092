#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QDBusMessage;

namespace vantrel::updater {

// The notifications between the application and the helper, on the session bus. Each one is
// the signal "Notification" of the interface "app.vantrel.Distributed" at the path
// "/app/vantrel/Distributed", with two texts: the notification's name (the application's
// identifier, ".updater", "." and a verb: "check", "idle-ask", "idle-yes", "idle-no",
// "quit-host") and its object (the application's pid in decimal). A received notification
// counts only when its name is one observed, its object is this one's, and the bus says the
// process that sent it is the peer: the object alone is text anyone on the bus can write.
//
// Lives on the main thread and lasts as long as the helper; handlers run there.
class Notifications : public QObject {
  Q_OBJECT

 public:
  // `prefix` is the helper's identifier (the notification names begin with it), `object`
  // the application's pid in decimal, `peer` the process whose notifications count.
  Notifications(QDBusConnection bus, std::string prefix, std::string object, pid_t peer);

  static const QString kPath;
  static const QString kInterface;
  static const QString kMember;

  bool connected() const { return connected_; }
  // Sends `verb`'s notification with this object; false when the bus did not take it.
  bool post(const std::string& verb);
  // Calls `handler` for each notification of `verb` that counts (one handler per verb).
  void observe(const std::string& verb, std::function<void()> handler);

 private Q_SLOTS:
  void received(const QDBusMessage& message);

 private:
  QString name(const std::string& verb) const;
  void handleInOrder();

  // A notification whose sender the bus has not named yet.
  struct Waiting {
    QString name;
    std::optional<bool> fromPeer;
  };

  QDBusConnection bus_;
  std::string prefix_;
  QString object_;
  pid_t peer_;
  bool connected_ = false;
  std::map<QString, std::function<void()>> handlers_;
  std::deque<std::shared_ptr<Waiting>> waiting_;
};

}  // namespace vantrel::updater
