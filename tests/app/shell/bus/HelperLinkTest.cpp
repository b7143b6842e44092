/*
 * Runs BusHelperLink against a real second process on the session bus, and sessionIdleSeconds()
 * against a screen saver service registered by the test. The fake helper writes what it does to a
 * log file, and the tests poll that file to learn when it is ready and what it received. In the
 * other direction, Linked collects the verbs that the link lets through. Everything here arrives
 * asynchronously, so results are awaited, and silence is checked after a short wait.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <optional>
#include <variant>
#include <vector>

#include "app/shell/HelperLink.h"
#include "app/shell/SessionIdle.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

const QString kFakeHelper = QStringLiteral(VANTREL_FAKE_HELPER);

QStringList logLines(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // A log that does not exist yet reads as empty, so a test can begin polling before the helper
  // has created it.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Matches a whole line, not a part of one.
bool logSays(const std::string& path, const QString& line) { return logLines(path).contains(line); }

// A link of this process and the notifications it passed on, by verb.
struct Linked {
  // The observers capture `this`, so a Linked must not be moved or copied.
  Linked() : link(QDBusConnection::sessionBus(), std::string("app.vantrel.Vantrel"), getpid()) {
    for (const QString& verb : {QStringLiteral("idle-ask"), QStringLiteral("quit-host")})
      link.observe(verb, [this, verb] { heard.append(verb); });
  }
  ~Linked() {
    // The helpers are not children of this process and would outlive the test, so each one opened
    // is ended here.
    for (const qint64 helper : opened) kill(static_cast<pid_t>(helper), SIGKILL);
  }
  qint64 openHelper(const std::string& log, const QStringList& more = {}) {
    const auto started =
        link.open(kFakeHelper, QStringList{"--log", QString::fromStdString(log), "--pid", pid()} + more, false);
    EXPECT_TRUE(std::holds_alternative<qint64>(started));
    // A failed start is not added to `opened`: kill() with a pid of 0 would signal this process's
    // whole group.
    if (!std::holds_alternative<qint64>(started)) return 0;
    opened.push_back(std::get<qint64>(started));
    return opened.back();
  }
  static QString pid() { return QString::number(getpid()); }

  BusHelperLink link;
  QStringList heard;
  std::vector<qint64> opened;
};

// Three senders are tried: a stranger with the right object, a helper of this link with the wrong
// object, and a helper with both right. Only the last may be heard.
TEST(HelperLink, NotificationsCountOnlyFromTheOpenedHelperWithThisProcessAsObject) {
  const TempDir dir;
  Linked linked;
  linked.openHelper(dir / "quiet");
  ASSERT_TRUE(testing::waitFor([&] { return logSays(dir / "quiet", "ready"); }));
  // While the helper runs, another process sends with the right name and object: the bus
  // names its pid, which is not the helper's. The object of a notification proves nothing.
  QProcess stranger;
  stranger.start(kFakeHelper, {"--log", QString::fromStdString(dir / "stranger"), "--pid", Linked::pid(), "--send",
                               "idle-ask", "--send", "quit-host"});
  ASSERT_TRUE(testing::waitFor([&] { return logSays(dir / "stranger", "ready"); }));
  // Nothing signals that a message was ignored, so the test allows time for a wrong one to arrive.
  QTest::qWait(300);
  EXPECT_TRUE(linked.heard.isEmpty()) << linked.heard.join(' ').toStdString();
  // A helper of this link, but about another process.
  linked.openHelper(dir / "other", {"--object", "1", "--send", "idle-ask"});
  ASSERT_TRUE(testing::waitFor([&] { return logSays(dir / "other", "ready"); }));
  QTest::qWait(300);
  EXPECT_TRUE(linked.heard.isEmpty()) << linked.heard.join(' ').toStdString();

  // The helper opened last, about this process: heard, in order.
  linked.openHelper(dir / "helper", {"--send", "idle-ask", "--send", "quit-host"});
  ASSERT_TRUE(testing::waitFor([&] { return linked.heard.size() == 2; }));
  EXPECT_EQ(linked.heard, QStringList({"idle-ask", "quit-host"}));
  // Leaves time for a repeated or late notification, which would make the count exceed 2.
  QTest::qWait(200);
  EXPECT_EQ(linked.heard.size(), 2);
  // Started through QProcess and not through the link, so the destructor of Linked does not know
  // it.
  stranger.kill();
  stranger.waitForFinished();
}

TEST(HelperLink, PostsReachTheHelperAndItsEndIsSeen) {
  const TempDir dir;
  Linked linked;
  EXPECT_FALSE(linked.link.helperRunning());
  const qint64 pid = linked.openHelper(dir / "helper");
  // Stops the test before the kill() below could be given the 0 of a failed start.
  ASSERT_GT(pid, 1);
  ASSERT_TRUE(testing::waitFor([&] { return logSays(dir / "helper", "ready"); }));
  EXPECT_TRUE(
      logSays(dir / "helper", "args --log|" + QString::fromStdString(dir / "helper") + "|--pid|" + Linked::pid()));
  EXPECT_TRUE(linked.link.helperRunning());
  EXPECT_EQ(linked.link.helper(), pid);

  linked.link.post("check");
  // The log line holds the full notification name and then its object, which is the pid of this
  // process.
  const QString check = "got app.vantrel.Vantrel.updater.check " + Linked::pid();
  ASSERT_TRUE(testing::waitFor([&] { return logSays(dir / "helper", check); }));

  // The helper is not this process's child: it outlives it, and its end is seen anyway.
  EXPECT_NE(getppid(), static_cast<pid_t>(pid));
  kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_TRUE(testing::waitFor([&] { return !linked.link.helperRunning(); }));
  // A helper that ended sends nothing more that counts; a new one does.
  linked.openHelper(dir / "again", {"--send", "quit-host"});
  EXPECT_TRUE(testing::waitFor([&] { return linked.heard == QStringList{"quit-host"}; }));
}

TEST(HelperLink, AProgramThatCannotStartSaysWhy) {
  Linked linked;
  const auto opened = linked.link.open("/nonexistent/Vantrel Updater", {}, true);
  // The variant holds the reason as text instead of a pid.
  ASSERT_TRUE(std::holds_alternative<QString>(opened));
  EXPECT_FALSE(std::get<QString>(opened).isEmpty());
  EXPECT_FALSE(linked.link.helperRunning());
}

TEST(HelperLink, NamesBeginWithTheIdentifierOrApp) {
  const BusHelperLink named(QDBusConnection::sessionBus(), std::string("app.vantrel.Vantrel"), 7);
  EXPECT_EQ(named.notificationName("idle-yes"), "app.vantrel.Vantrel.updater.idle-yes");
  const BusHelperLink unnamed(QDBusConnection::sessionBus(), std::nullopt, 7);
  EXPECT_EQ(unnamed.notificationName("idle-yes"), "app.updater.idle-yes");
}

// The desktop's screen saver service, as a test plays it.
class ScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  uint idle = 0;

 public slots:
  // Exported as a slot, so its name is the method name callers use on the bus and must stay as it
  // is.
  uint GetSessionIdleTime() { return idle; }
};

TEST(SessionIdle, TheScreenSaverServiceElseNothing) {
  qunsetenv("DISPLAY");
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The outer optional tells whether the callback has run, the inner one whether the idle time is
  // known. "Answered: unknown" and "not answered yet" thus stay apart.
  std::optional<std::optional<double>> answer;
  const auto ask = [&] {
    answer.reset();
    sessionIdleSeconds(bus, [&](std::optional<double> seconds) { answer = seconds; });
    return testing::waitFor([&] { return answer.has_value(); });
  };
  // No service and no X display: unknown.
  ASSERT_TRUE(ask());
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(x11IdleSeconds(), std::nullopt);

  ScreenSaver saver;
  saver.idle = 1234;
  // The object is registered before the service name, so whoever sees the name finds the object
  // behind it.
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
  ASSERT_TRUE(ask());
  EXPECT_EQ(*answer, 1234.0);
  bus.unregisterService("org.freedesktop.ScreenSaver");
  bus.unregisterObject("/org/freedesktop/ScreenSaver");
}

}  // namespace
}  // namespace vantrel

#include "HelperLinkTest.moc"
