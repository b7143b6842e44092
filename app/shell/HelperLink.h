#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

class QDBusMessage;

namespace vantrel {

// The application's line to the updater helper: the helper's process and the notifications
// between the two programs. Main thread only.
class HelperLink {
 public:
  virtual ~HelperLink() = default;
  // Starts a new helper process (even while another runs); its pid, or why it did not start.
  virtual std::variant<qint64, QString> open(const QString& program, const QStringList& arguments, bool activate) = 0;
  // The helper this link opened last, while its process has not ended.
  virtual bool helperRunning() const = 0;
  // Sends the helper the notification `verb`.
  virtual void post(const QString& verb) = 0;
  // Calls `handler` for every notification `verb` that the helper opened last sends.
  virtual void observe(const QString& verb, std::function<void()> handler) = 0;
};

// The notifications are D-Bus signals on the session bus: member "Notification" of the
// interface "app.vantrel.Distributed" at the path "/app/vantrel/Distributed", with two
// texts, the name ("<identifier>.updater.<verb>") and the object (the application's pid in
// decimal). A notification counts only when the bus says its sender is the process this
// link opened last: the pid written in it is anyone's to forge.
class BusHelperLink : public QObject, public HelperLink {
  Q_OBJECT

 public:
  static constexpr const char* kPath = "/app/vantrel/Distributed";
  static constexpr const char* kInterface = "app.vantrel.Distributed";
  static constexpr const char* kMember = "Notification";

  // `identifier` is the application's (none: "app"); `pid` is this process's.
  BusHelperLink(QDBusConnection bus, const std::optional<std::string>& identifier, qint64 pid);
  ~BusHelperLink() override;

  // "<identifier>.updater.<verb>".
  QString notificationName(const QString& verb) const;

  std::variant<qint64, QString> open(const QString& program, const QStringList& arguments, bool activate) override;
  bool helperRunning() const override;
  void post(const QString& verb) override;
  void observe(const QString& verb, std::function<void()> handler) override;

  // The pid of the helper opened last, while it lives.
  std::optional<qint64> helper() const;

 private slots:
  void received(const QString& name, const QString& object, const QDBusMessage& message);

 private:
  void closeHelper();

  QDBusConnection bus_;
  const QString prefix_;
  const QString pidText_;
  std::map<QString, std::function<void()>> handlers_;  // by full name
  qint64 helperPid_ = 0;
  // Ready to read once the helper has ended; -1 without a helper.
  int helperFd_ = -1;
};

}  // namespace vantrel
