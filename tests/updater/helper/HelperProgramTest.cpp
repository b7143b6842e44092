#include <gtest/gtest.h>

#include <unistd.h>

#include <QProcess>
#include <filesystem>

#include "tests/support/TempDir.h"

// The helper program as the application starts it, in the build's application folder.
namespace vantrel::updater {
namespace {

const std::string kProgram = VANTREL_HELPER_PROGRAM;
const std::string kApp = std::filesystem::path(kProgram).parent_path().parent_path().string();

struct HelperRun {
  int status = -1;
  QString errors;
};

HelperRun runHelper(const std::string& program, const QStringList& arguments) {
  QProcess helper;
  helper.start(QString::fromStdString(program), arguments);
  EXPECT_TRUE(helper.waitForFinished(20000));
  return {helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1,
          QString::fromUtf8(helper.readAllStandardError())};
}

// The pid of a process that has ended.
QString endedPid() {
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
  std::filesystem::copy_file(kProgram, copy);
  std::filesystem::copy_file(kApp + "/Helpers/Info.json", disk / "Elsewhere/Helpers/Info.json");
  const QString app = QString::fromStdString(kApp);
  const QString mine = QString::number(getpid());
  const struct {
    std::string program;
    QStringList arguments;
    QString sentence;
  } cases[] = {
      {kProgram, {}, "no --host"},
      {kProgram, {"--pid", mine, "--host"}, "no --host"},
      {kProgram, {"--host", QString::fromStdString(disk.path()), "--pid", mine}, "--host is not the app this helper sits in"},
      {copy, {"--host", app, "--pid", mine}, "--host is not the app this helper sits in"},
      {kProgram, {"--host", app, "--pid", "1"}, "no --pid"},
      {kProgram, {"--host", app, "--pid", "99999999999"}, "no --pid"},
      {kProgram, {"--host", app}, "no --pid"},
  };
  for (const auto& c : cases) {
    const HelperRun run = runHelper(c.program, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(run.errors.contains("updater: " + c.sentence + "\n")) << run.errors.toStdString();
    // The log line, at the error level, in the category "updater".
    EXPECT_TRUE(run.errors.contains("updater: error: " + c.sentence)) << run.errors.toStdString();
  }
}

TEST(HelperProgram, LeavesAtOnceWhenTheAppIsAlreadyGone) {
  const HelperRun run = runHelper(kProgram, {"--host", QString::fromStdString(kApp), "--pid", endedPid(), "--now"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.errors.contains("app.vantrel.Vantrel.updater[")) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("updater: host already gone\n")) << run.errors.toStdString();
}

}  // namespace
}  // namespace vantrel::updater
