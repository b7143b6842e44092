/*
 * Checks with real processes how the helper finds and opens its application. The programs lie in
 * temporary folders, as copies of `sleep` or as a small script, and Info.json names them. What
 * counts is the program inside the given folder: the same identifier or file name elsewhere is not
 * enough.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>

#include "tests/support/TempDir.h"
#include "tests/updater/helper/HelperFixtures.h"
#include "updater/Processes.h"

namespace vantrel::updater {
namespace {

// An application folder whose program is a copy of `sleep`, named by its Info.json.
std::string sleepingApp(const testing::TempDir& disk, const std::string& name, const std::string& identifier) {
  disk.write(name + "/Info.json", R"({"identifier": ")" + identifier + R"(", "executable": "tool"})");
  // A real copy, so the running process has its executable in this folder and not in /bin.
  std::filesystem::copy_file("/bin/sleep", disk / (name + "/tool"));
  return disk / name;
}

TEST(HelperProcesses, FindsAnotherProcessOfTheFoldersOwnProgramOnly) {
  const testing::TempDir disk;
  // The pid makes the identifier differ between test runs that overlap.
  const std::string identifier = "app.example.Run" + std::to_string(getpid());
  const std::string app = sleepingApp(disk, "Tool", identifier);
  // Another application, and another copy of this one (a developer's build elsewhere).
  sleepingApp(disk, "Other", identifier + ".other");
  sleepingApp(disk, "Copy", identifier);
  // The second argument is a pid to leave out; 0 leaves out none.
  EXPECT_FALSE(applicationRuns(app, 0));

  QProcess other;
  other.start(QString::fromStdString(disk / "Other/tool"), {QStringLiteral("30")});
  ASSERT_TRUE(other.waitForStarted());
  QProcess copy;
  copy.start(QString::fromStdString(disk / "Copy/tool"), {QStringLiteral("30")});
  ASSERT_TRUE(copy.waitForStarted());
  EXPECT_FALSE(applicationRuns(app, 0));

  QProcess first;
  first.start(QString::fromStdString(app + "/tool"), {QStringLiteral("30")});
  ASSERT_TRUE(first.waitForStarted());
  const auto firstPid = static_cast<pid_t>(first.processId());
  EXPECT_TRUE(applicationRuns(app, 0));
  EXPECT_FALSE(applicationRuns(app, firstPid));  // the process that quit for the update

  QProcess second;
  second.start(QString::fromStdString(app + "/tool"), {QStringLiteral("30")});
  ASSERT_TRUE(second.waitForStarted());
  // With the first process left out, the second one still counts, as a relaunched application
  // would.
  EXPECT_TRUE(applicationRuns(app, firstPid));

  // Waiting reaps each process, so none is left for the last check to find.
  for (QProcess* process : {&first, &second, &other, &copy}) {
    process->kill();
    process->waitForFinished();
  }
  EXPECT_FALSE(applicationRuns(app, 0));
}

TEST(HelperProcesses, OpensTheFoldersOwnProgramOnly) {
  const testing::TempDir disk;
  const std::string marker = disk / "opened";
  disk.write("Tool/Info.json", R"({"identifier": "app.example.Tool", "executable": "tool"})");
  // Writes its number of arguments, so "0" shows that it was started without any.
  disk.write("Tool/tool", "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
  chmod((disk / "Tool/tool").c_str(), 0755);
  EXPECT_EQ(openApplication(disk / "Tool"), std::nullopt);
  // The shell creates the marker before echo fills it, so existence alone could be seen too early.
  ASSERT_TRUE(
      testing::waitUntil([&] { return std::filesystem::exists(marker) && testing::readText(marker) == "0\n"; }));

  // No program, or one outside the folder: nothing is started, and the sentence says why.
  for (const char* info :
       {R"({"identifier": "app.example.Tool"})", R"({"identifier": "app.example.Tool", "executable": ""})",
        R"({"identifier": "app.example.Tool", "executable": "../Tool/tool"})",
        R"({"identifier": "app.example.Tool", "executable": "/bin/true"})",
        R"({"identifier": "app.example.Tool", "executable": "missing"})"}) {
    // "../Tool/tool" leads back to the valid program, yet is refused as well.
    disk.write("Tool/Info.json", info);
    EXPECT_NE(openApplication(disk / "Tool"), std::nullopt) << info;
  }
}

}  // namespace
}  // namespace vantrel::updater
