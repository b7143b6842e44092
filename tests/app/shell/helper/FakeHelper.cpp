// A stand-in for the updater helper on the session bus, for the application's side of the
// link: it writes its arguments and every notification it receives to the file after
// "--log", and sends the notifications named after "--send" (with the object after
// "--object", else the pid after "--pid") once it is on the bus. It runs until killed.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace {

constexpr const char* kPath = "/app/vantrel/Distributed";
constexpr const char* kInterface = "app.vantrel.Distributed";
constexpr const char* kMember = "Notification";

QString argumentAfter(const QStringList& arguments, const QString& flag) {
  const auto at = arguments.indexOf(flag);
  return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

void note(const QString& path, const QString& line) {
  QFile file(path);
  if (!file.open(QIODevice::Append)) return;
  file.write((line + QLatin1Char('\n')).toUtf8());
}

class Listener : public QObject {
  Q_OBJECT

 public:
  explicit Listener(QString log) : log_(std::move(log)) {}

 public slots:
  void received(const QString& name, const QString& object) {
    note(log_, QStringLiteral("got %1 %2").arg(name, object));
  }

 private:
  QString log_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  const QString log = argumentAfter(arguments, QStringLiteral("--log"));
  QDBusConnection bus = QDBusConnection::sessionBus();
  Listener listener(log);
  bus.connect(QString(), kPath, kInterface, kMember, &listener, SLOT(received(QString, QString)));
  note(log, QStringLiteral("args %1").arg(arguments.join(QLatin1Char('|'))));
  QString object = argumentAfter(arguments, QStringLiteral("--object"));
  if (object.isEmpty()) object = argumentAfter(arguments, QStringLiteral("--pid"));
  for (int at = 0; at + 1 < arguments.size(); ++at) {
    if (arguments[at] != QStringLiteral("--send")) continue;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    signal << QStringLiteral("app.vantrel.Vantrel.updater.") + arguments[at + 1] << object;
    bus.send(signal);
  }
  // A round trip to the bus after the sends: they have left once it is answered.
  bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
  note(log, QStringLiteral("ready"));
  return application.exec();
}

#include "FakeHelper.moc"
