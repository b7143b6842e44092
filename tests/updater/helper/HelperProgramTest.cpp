/*
 * Runs the built helper as a real process and judges it by its exit status and standard error.
 * Runs that end by themselves go through runHelper; the test that needs a living application
 * starts the helper directly, follows its output with waitForLine and lets a `sleep` process play
 * the application. Because the helper accepts as --host just the folder it sits in, toolWithHelper
 * builds a small application folder around a copy of it. Status 2 means a failed start and 0 an
 * orderly end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

// The helper program as the application starts it, in the build's application folder.
namespace vantrel::updater {
namespace {

const std::string kProgram = VANTREL_HELPER_PROGRAM;
// Helpers/ lies between the program and the application folder, so two steps up give the folder
// that --host must name.
const std::string kApp = std::filesystem::path(kProgram).parent_path().parent_path().string();

struct HelperRun {
  int status = -1;
  QString errors;
};

// Blocks until the helper ends; more than 20 s fails the calling test. An exit code has a meaning
// just after a normal exit, so a crash is reported as -1, which matches no expected status.
HelperRun runHelper(const std::string& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess helper;
  helper.setProcessEnvironment(environment);
  helper.start(QString::fromStdString(program), arguments);
  EXPECT_TRUE(helper.waitForFinished(20000));
  return {helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1,
          QString::fromUtf8(helper.readAllStandardError())};
}

// The pid of a process that has ended.
QString endedPid() {
  // The pid is read before waitForFinished, since QProcess reports 0 once the process has ended.
  // That wait also reaps the process, so it does not linger as a zombie that still owns the pid.
  QProcess gone;
  gone.start(QStringLiteral("true"), {});
  gone.waitForStarted();
  const qint64 pid = gone.processId();
  gone.waitForFinished();
  return QString::number(pid);
}

TEST(HelperProgram, EndsWithStatus2AndItsSentenceAfterAFailedStart) {
  const testing::TempDir disk;
  // A copy of the helper outside the application folder.
  const std::string copy = disk.folder("Elsewhere/Helpers") + "/Vantrel Updater";
  // The helper's own Info.json goes along, so the copy differs from the built one in its place,
  // not in its content.
  std::filesystem::copy_file(kProgram, copy);
  std::filesystem::copy_file(kApp + "/Helpers/Info.json", disk / "Elsewhere/Helpers/Info.json");
  const QString app = QString::fromStdString(kApp);
  // The test's own pid belongs to a living process, so cases that pass it fail because of the host
  // and not the pid.
  const QString mine = QString::number(getpid());
  // The host is judged before the pid: with no arguments at all, the sentence is about --host. A
  // --host without a value counts as missing. Pid 1 is refused although such a process exists, and
  // 99999999999 does not fit in 32 bits.
  const struct {
    std::string program;
    QStringList arguments;
    QString sentence;
  } cases[] = {
      {kProgram, {}, "no --host"},
      {kProgram, {"--pid", mine, "--host"}, "no --host"},
      {kProgram,
       {"--host", QString::fromStdString(disk.path()), "--pid", mine},
       "--host is not the app this helper sits in"},
      {copy, {"--host", app, "--pid", mine}, "--host is not the app this helper sits in"},
      {kProgram, {"--host", app, "--pid", "1"}, "no --pid"},
      {kProgram, {"--host", app, "--pid", "99999999999"}, "no --pid"},
      {kProgram, {"--host", app}, "no --pid"},
  };
  for (const auto& c : cases) {
    const HelperRun run = runHelper(c.program, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments.join(' ').toStdString();
    // The sentence is expected twice: plain, and again as a log line.
    EXPECT_TRUE(run.errors.contains("updater: " + c.sentence + "\n")) << run.errors.toStdString();
    // The log line, at the error level, in the category "updater".
    EXPECT_TRUE(run.errors.contains("updater: error: " + c.sentence)) << run.errors.toStdString();
  }
}

TEST(HelperProgram, LeavesAtOnceWhenTheAppIsAlreadyGone) {
  // Without --install-now there is nothing left to do for an application that has ended, so this
  // counts as success and not as a failed start.
  const HelperRun run = runHelper(kProgram, {"--host", QString::fromStdString(kApp), "--pid", endedPid(), "--now"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.errors.contains("app.vantrel.Vantrel.updater[")) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("updater: host already gone\n")) << run.errors.toStdString();
}

// An application folder of the test's with a copy of the helper in its Helpers/; its feed
// is a loopback address where nothing listens.
std::string toolWithHelper(const testing::TempDir& disk) {
  // The helper repeats the identifier and build in its start line, which tests look for. A test
  // that needs other contents overwrites this file before it starts the helper.
  disk.write("Tool/Info.json", R"({"identifier": "app.example.Tool", "name": "Tool", "version": "1.0",
    "build": "7", "executable": "tool", "feed": "http://127.0.0.1:9/feed.json",
    "publicKey": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
  disk.write("Tool/Helpers/Info.json", R"({"identifier": "app.example.Tool.updater"})");
  std::filesystem::copy_file(kProgram, disk / "Tool/Helpers/Vantrel Updater");
  return disk / "Tool";
}

// Reads the helper's standard error until `line` has come, or 20 seconds have passed.
bool waitForLine(QProcess& helper, QString& errors, const QString& line) {
  // `errors` is searched before anything is read and keeps growing over calls, so a line that
  // arrived together with an earlier one is still found. The text read last is also searched
  // before an ended helper makes the result false.
  const QDeadlineTimer deadline(20000);
  while (!errors.contains(line)) {
    if (deadline.hasExpired() || helper.state() == QProcess::NotRunning) return false;
    // Short waits, so that the deadline and the helper's state are looked at again even when no
    // output comes.
    helper.waitForReadyRead(100);
    errors += QString::fromUtf8(helper.readAllStandardError());
  }
  return true;
}

TEST(HelperProgram, EndsWithStatus2WhenTheUpdateLayerCannotStart) {
  const testing::TempDir disk;
  const std::string tool = toolWithHelper(disk);
  // A copy built without a feed.
  disk.write("Tool/Info.json", R"({"identifier": "app.example.Tool", "version": "1.0", "build": "7",
    "executable": "tool"})");
  // This process serves as the host and stays alive, which leaves the missing feed as the reason
  // for the failure.
  const HelperRun run = runHelper(tool + "/Helpers/Vantrel Updater",
                                  {"--host", QString::fromStdString(tool), "--pid", QString::number(getpid())});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(
      run.errors.contains("updater: The update layer did not start: This copy's Info.json has no update feed.\n"))
      << run.errors.toStdString();
}

TEST(HelperProgram, ARescueForAnAppAlreadyGoneLooksForAFixAndLeavesWithoutOne) {
  const testing::TempDir disk;
  const std::string tool = toolWithHelper(disk);
  const QString gone = endedPid();
  // The added --install-now changes what a dead pid means: the helper looks for a fix first
  // instead of leaving at once.
  const HelperRun run = runHelper(tool + "/Helpers/Vantrel Updater",
                                  {"--host", QString::fromStdString(tool), "--pid", gone, "--now", "--install-now"});
  EXPECT_EQ(run.status, 0);
  // Nothing listens at the feed's address: the check gives up, and so does the wait.
  for (const QString& line : {"updater: started for app.example.Tool build 7, pid " + gone + "\n",
                              QString("updater: the app quit during a rescue; installing the fix without it\n"),
                              QString("updater: error: aborted: "), QString("updater: no fix to install; leaving\n")}) {
    EXPECT_TRUE(run.errors.contains(line)) << run.errors.toStdString();
  }
  // That sentence belongs to the start without --install-now and would mean that the rescue was
  // skipped.
  EXPECT_FALSE(run.errors.contains("host already gone")) << run.errors.toStdString();
}

TEST(HelperProgram, WithoutADisplayARescueStillRunsAndEndsWell) {
  const testing::TempDir disk;
  const std::string tool = toolWithHelper(disk);
  QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
  // With these gone, Qt is told of no X11 or Wayland display and of no platform to use instead.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) headless.remove(name);
  const HelperRun run =
      runHelper(tool + "/Helpers/Vantrel Updater",
                {"--host", QString::fromStdString(tool), "--pid", endedPid(), "--now", "--install-now"}, headless);
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("no display: the helper's windows will not be seen")) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("updater: no fix to install; leaving\n")) << run.errors.toStdString();
}

TEST(HelperProgram, StartsForItsAppAndLeavesWhenTheAppQuits) {
  // The interval shows whether the helper runs as canary: 3600 s if so, 86400 s if not. The stored
  // setting beats the flag, so --canary with "false" gives 86400.
  const struct {
    QStringList flags;
    const char* canarySetting;  // the settings file's "TackCanary", if any
    QStringList lines;          // what the helper logs before the application quits
  } cases[] = {
      {{}, nullptr, {"checks every 86400 s"}},
      {{"--canary"}, nullptr, {"checks every 3600 s"}},
      {{"--canary"}, "false", {"checks every 86400 s"}},
      {{}, "true", {"checks every 3600 s"}},
      // The user's check: nothing listens at the feed's address, so it fails in a window.
      {{"--check"}, nullptr, {"check asked", "updater: error: aborted: "}},
  };
  // XDG_CONFIG_HOME must be set, because a std::string cannot be built from a null pointer.
  const std::string settings = std::string(getenv("XDG_CONFIG_HOME")) + "/Vantrel/Vantrel.conf";
  for (const auto& c : cases) {
    const testing::TempDir disk;
    const std::string tool = toolWithHelper(disk);
    // All cases use this one file, so a setting from one would carry over into the next.
    std::filesystem::remove(settings);
    if (c.canarySetting) {
      std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
      // The stream is a temporary and closes at the end of the statement, so the file is complete
      // before the helper reads it.
      std::ofstream(settings) << "[General]\nTackCanary=" << c.canarySetting << "\n";
    }
    QProcess app;
    // The helper knows its application by pid, so any living process can play it.
    app.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(app.waitForStarted());
    const QString pid = QString::number(app.processId());

    QProcess helper;
    helper.start(QString::fromStdString(tool + "/Helpers/Vantrel Updater"),
                 QStringList{"--host", QString::fromStdString(tool), "--pid", pid} + c.flags);
    QString errors;
    // Waiting for the start line makes sure that the helper has seen the application alive; killed
    // sooner, it could be taken for already gone.
    ASSERT_TRUE(waitForLine(helper, errors, "updater: started for app.example.Tool build 7, pid " + pid + "\n"))
        << errors.toStdString();
    for (const QString& line : c.lines) EXPECT_TRUE(waitForLine(helper, errors, line)) << errors.toStdString();

    app.kill();
    // Reaps the killed process, whose pid would otherwise stay in use as a zombie.
    app.waitForFinished();
    ASSERT_TRUE(helper.waitForFinished(10000)) << errors.toStdString();
    // Collects what was written after the last waitForLine, the quit sentence among it.
    errors += QString::fromUtf8(helper.readAllStandardError());
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_TRUE(errors.contains("updater: app quit, quitting\n")) << errors.toStdString();
    // That sentence comes from the fallback exit; without it, the helper ended by its ordinary
    // quit.
    EXPECT_FALSE(errors.contains("still open 5 s after the app quit")) << errors.toStdString();
  }
  std::filesystem::remove(settings);
}

}  // namespace
}  // namespace vantrel::updater
