#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include "tests/updater/helper/HelperFixtures.h"
#include "updater/Notifications.h"

// On the private session bus of dbus-run-session.
namespace vantrel::updater {
namespace {

const std::string kPrefix = "app.example.Tool.updater";

// Another connection of this process: what it sends, the bus says this process sent.
QDBusConnection poster() { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("poster")); }

void send(const QString& name, const QString& object) {
  QDBusMessage signal =
      QDBusMessage::createSignal(Notifications::kPath, Notifications::kInterface, Notifications::kMember);
  signal << name << object;
  ASSERT_TRUE(poster().send(signal));
}

TEST(HelperNotifications, CountOnlyFromThePeerProcessWhateverTheObjectSays) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  // A peer that is another process: a notification from this one claiming its pid is forged.
  QProcess other;
  other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(other.waitForStarted());
  const auto otherPid = static_cast<pid_t>(other.processId());
  Notifications forged(QDBusConnection::sessionBus(), kPrefix, std::to_string(otherPid), otherPid);
  ASSERT_TRUE(forged.connected());
  int forgedChecks = 0;
  forged.observe("check", [&] { ++forgedChecks; });

  // A peer that is this process.
  const std::string mine = std::to_string(getpid());
  Notifications real(QDBusConnection::sessionBus(), kPrefix, mine, getpid());
  std::vector<std::string> heard;
  real.observe("check", [&] { heard.push_back("check"); });
  real.observe("idle-yes", [&] { heard.push_back("idle-yes"); });

  send(QString::fromStdString(kPrefix + ".check"), QString::number(otherPid));
  send(QString::fromStdString(kPrefix + ".check"), QStringLiteral("1"));                       // another object
  send(QStringLiteral("app.example.Other.updater.check"), QString::fromStdString(mine));      // another application
  send(QString::fromStdString(kPrefix + ".idle-no"), QString::fromStdString(mine));           // not observed
  send(QString::fromStdString(kPrefix + ".idle-yes"), QString::fromStdString(mine));
  send(QString::fromStdString(kPrefix + ".check"), QString::fromStdString(mine));
  // Signals from one sender arrive in order: once the last is heard, the forged one was seen.
  ASSERT_TRUE(testing::waitUntil([&] { return heard.size() == 2; }));
  testing::waitUntil([] { return false; }, 0.2);
  EXPECT_EQ(heard, (std::vector<std::string>{"idle-yes", "check"}));
  EXPECT_EQ(forgedChecks, 0);
  other.kill();
  other.waitForFinished();
}

TEST(HelperNotifications, PostsItsOwnWithTheAppsPidAsObject) {
  const std::string mine = std::to_string(getpid());
  Notifications helper(QDBusConnection::sessionBus(), kPrefix, mine, getpid());
  // The application's side, listening as the application does (it is this process too).
  Notifications app(poster(), kPrefix, mine, getpid());
  int asks = 0;
  int quits = 0;
  app.observe("idle-ask", [&] { ++asks; });
  app.observe("quit-host", [&] { ++quits; });
  ASSERT_TRUE(helper.post("idle-ask"));
  ASSERT_TRUE(helper.post("quit-host"));
  ASSERT_TRUE(testing::waitUntil([&] { return asks == 1 && quits == 1; }));
}

}  // namespace
}  // namespace vantrel::updater

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
