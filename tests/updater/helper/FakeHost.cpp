#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <iostream>
#include <string>

// Plays the application for the helper's tests: each line read from standard input is a verb
// whose notification it sends on the session bus, as the application does (the name is the
// first argument, a prefix, followed by "." and the verb; the object is this process's pid);
// it leaves at the end of its input.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) return 2;
  const QString prefix = QString::fromLocal8Bit(argv[1]);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 3;
  std::cout << "ready" << std::endl;
  std::string verb;
  while (std::getline(std::cin, verb)) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/app/vantrel/Distributed"),
                                   QStringLiteral("app.vantrel.Distributed"), QStringLiteral("Notification"));
    signal << prefix + QStringLiteral(".") + QString::fromStdString(verb) << QString::number(getpid());
    bus.send(signal);
    std::cout << "sent " << verb << std::endl;
  }
  return 0;
}
