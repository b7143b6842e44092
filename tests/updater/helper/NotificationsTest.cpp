#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>
#include <filesystem>

#include "tests/support/TempDir.h"
#include "tests/updater/helper/HelperFixtures.h"
#include "updater/Notifications.h"

// On the private session bus of dbus-run-session.
namespace vantrel::updater {
namespace {

const std::string kPrefix = "app.example.Tool.updater";

// Another connection of this process: what it sends, the bus says this process sent.
QDBusConnection poster() {
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("poster"));
}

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
  send(QString::fromStdString(kPrefix + ".check"), QStringLiteral("1"));                  // another object
  send(QStringLiteral("app.example.Other.updater.check"), QString::fromStdString(mine));  // another application
  send(QString::fromStdString(kPrefix + ".idle-no"), QString::fromStdString(mine));       // not observed
  send(QString::fromStdString(kPrefix + ".idle-yes"), QString::fromStdString(mine));
  send(QString::fromStdString(kPrefix + ".check"), QString::fromStdString(mine));
  // The forged one went first: once the last ones are heard (and a moment more), it was seen.
  ASSERT_TRUE(testing::waitUntil([&] { return heard.size() == 2; }));
  testing::waitUntil([] { return false; }, 0.3);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"check", "idle-yes"}));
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

// Reads a program's standard error until `line` has come (or 20 seconds passed).
bool waitForError(QProcess& program, QString& text, const QString& line) {
  const QDeadlineTimer deadline(20000);
  while (!text.contains(line)) {
    if (deadline.hasExpired() || program.state() == QProcess::NotRunning) return false;
    program.waitForReadyRead(100);
    text += QString::fromUtf8(program.readAllStandardError());
  }
  return true;
}

bool tell(QProcess& host, const char* verb) {
  host.write(QByteArray(verb) + "\n");
  if (!host.waitForBytesWritten(5000)) return false;
  const QDeadlineTimer deadline(10000);
  while (!host.canReadLine()) {
    if (deadline.hasExpired()) return false;
    host.waitForReadyRead(100);
  }
  return host.readLine().startsWith("sent");
}

// The helper program with the application played by FakeHost; notifications forged by
// this process (which is not the application) do nothing.
TEST(HelperNotifications, TheProgramHearsOnlyTheAppItWasStartedFor) {
  const testing::TempDir disk;
  disk.write("Tool/Info.json", R"({"identifier": "app.example.Tool", "name": "Tool", "version": "1.0",
    "build": "7", "executable": "tool", "feed": "http://127.0.0.1:9/feed.json",
    "publicKey": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
  disk.write("Tool/Helpers/Info.json", R"({"identifier": "app.example.Tool.updater"})");
  std::filesystem::copy_file(VANTREL_HELPER_PROGRAM, disk / "Tool/Helpers/Vantrel Updater");

  QProcess host;
  host.start(QStringLiteral(VANTREL_FAKE_HOST), {QString::fromStdString(kPrefix)});
  ASSERT_TRUE(host.waitForStarted());
  ASSERT_TRUE(host.waitForReadyRead(10000));
  ASSERT_EQ(host.readLine(), "ready\n");
  const QString hostPid = QString::number(host.processId());

  QProcess helper;
  helper.start(QString::fromStdString(disk / "Tool/Helpers/Vantrel Updater"),
               {"--host", QString::fromStdString(disk / "Tool"), "--pid", hostPid});
  QString log;
  ASSERT_TRUE(waitForError(helper, log, "updater: started for app.example.Tool build 7, pid " + hostPid))
      << log.toStdString();

  send(QString::fromStdString(kPrefix + ".check"), hostPid);  // forged: sent by this process
  send(QString::fromStdString(kPrefix + ".idle-no"), hostPid);
  ASSERT_TRUE(tell(host, "idle-no"));
  ASSERT_TRUE(waitForError(helper, log, "updater: the app is busy; asking again later\n")) << log.toStdString();
  // The helper asks the bus about senders in the order their notifications came: the
  // forged ones were settled before the application's own.
  EXPECT_EQ(log.count("the app is busy; asking again later"), 1) << log.toStdString();
  EXPECT_FALSE(log.contains("check asked")) << log.toStdString();

  ASSERT_TRUE(tell(host, "check"));
  EXPECT_TRUE(waitForError(helper, log, "updater: check asked\n")) << log.toStdString();

  host.closeWriteChannel();
  ASSERT_TRUE(host.waitForFinished(10000));
  ASSERT_TRUE(helper.waitForFinished(10000)) << log.toStdString();
  log += QString::fromUtf8(helper.readAllStandardError());
  EXPECT_EQ(helper.exitCode(), 0);
  EXPECT_TRUE(log.contains("updater: app quit, quitting\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("no session bus")) << log.toStdString();
}

}  // namespace
}  // namespace vantrel::updater

// Settings of its own (the helper programs it starts read them) and no display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  vantrel::testing::useOwnHome(home);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
