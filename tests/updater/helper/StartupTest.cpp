/*
 * Checks how the update helper turns its command line and the application folder around it into a
 * Startup, or refuses with a StartupFailure. The parsers readPid and argumentAfter are tried alone
 * first, then readStartup as a whole. Refusals go through failureOf, which turns either outcome
 * into a string, so one table can hold command lines that start beside those that don't. The
 * folders are built on disk in a TempDir, so links, ".." and Info.json are met as real files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"
#include "tests/updater/helper/HelperFixtures.h"
#include "updater/Startup.h"

namespace vantrel::updater {
namespace {

using testing::TempDir;

TEST(HelperStartup, ReadsThePidAsA32BitDecimalAboveOne) {
  // The upper rows sit on the edges of a signed 32-bit number: 2147483647 is read, while
  // 2147483648, one more, must give nothing instead of wrapping to a negative pid. 2 is the lowest
  // pid accepted.
  const struct {
    const char* text;
    std::optional<pid_t> pid;
  } cases[] = {
      {"123", 123},        {"+123", 123},       {"2", 2},    {"2147483647", 2147483647},
      {"1", {}},           {"0", {}},           {"-5", {}},  {"abc", {}},
      {"99999999999", {}}, {"2147483648", {}},  {"", {}},    {"+", {}},
      {" 123", {}},        {"123 ", {}},        {"12a", {}}, {"0x10", {}},
      {"--5", {}},         {"-2147483648", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(readPid(c.text), c.pid) << c.text;
}

TEST(HelperStartup, TakesTheArgumentAfterTheFirstFlag) {
  // "--host" stands here twice and "--canary" has nothing after it, so the one list covers a
  // repeated flag, where "/a" wins over "/b", and a flag without a value.
  const std::vector<std::string> arguments = {"--pid", "12", "--host", "/a", "--host", "/b", "--canary"};
  EXPECT_EQ(argumentAfter(arguments, "--host"), "/a");
  EXPECT_EQ(argumentAfter(arguments, "--canary"), std::nullopt);  // the last argument
  EXPECT_EQ(argumentAfter(arguments, "--check"), std::nullopt);
  EXPECT_EQ(argumentAfter({"--host="}, "--host"), std::nullopt);  // whole arguments only
}

// A start-up's failure message, or "" when it starts.
std::string failureOf(const std::vector<std::string>& arguments, const std::string& helperFolder) {
  // Another kind of exception passes through and fails the test, so it can't be mistaken for a
  // refusal.
  try {
    readStartup(arguments, helperFolder);
    return "";
  } catch (const StartupFailure& failure) {
    return failure.what();
  }
}

TEST(HelperStartup, RefusesEveryWrongCommandLineWithItsMessage) {
  const TempDir disk;
  const std::string app = testing::applicationFolder(disk, "Tool");
  const std::string helpers = app + "/Helpers";
  const std::string other = testing::applicationFolder(disk, "Other");
  // The link gives the application folder a second path. Naming the host through it must be
  // accepted, like a trailing slash or a detour through "/Helpers/..".
  std::filesystem::create_directory_symlink(app, disk / "Link");
  disk.write("Plain/readme.txt", "no Info.json");
  // A pid that is good in itself, so that a row about "--host" has no second fault that could be
  // reported in its place.
  const std::string pid = std::to_string(getpid());
  const struct {
    std::vector<std::string> arguments;
    std::string helperFolder;
    std::string failure;
  } cases[] = {
      {{"--pid", pid}, helpers, "no --host"},
      {{"--pid", pid, "--host"}, helpers, "no --host"},
      {{"--host", app, "--pid", pid}, helpers, ""},
      {{"--host", app + "/", "--pid", pid}, helpers, ""},
      {{"--host", disk / "Link", "--pid", pid}, helpers, ""},
      {{"--host", app + "/Helpers/..", "--pid", "+" + pid}, helpers, ""},
      {{"--host", other, "--pid", pid}, helpers, "--host is not the app this helper sits in"},
      {{"--host", disk / "Missing", "--pid", pid}, helpers, "--host is not the app this helper sits in"},
      // A helper copied out of its application folder.
      {{"--host", app, "--pid", pid}, disk.folder("Elsewhere/Helpers"), "--host is not the app this helper sits in"},
      {{"--host", disk / "Plain", "--pid", pid}, disk / "Plain/Helpers", "--host is not the app this helper sits in"},
      {{"--host", app}, helpers, "no --pid"},
      {{"--host", app, "--pid"}, helpers, "no --pid"},
      {{"--host", app, "--pid", "1"}, helpers, "no --pid"},
      {{"--host", app, "--pid", "0"}, helpers, "no --pid"},
      {{"--host", app, "--pid", "-5"}, helpers, "no --pid"},
      {{"--host", app, "--pid", "abc"}, helpers, "no --pid"},
      {{"--host", app, "--pid", "99999999999"}, helpers, "no --pid"},
  };
  // The label is the second argument, so a new row needs at least two arguments.
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.arguments, c.helperFolder), c.failure) << c.arguments[1];
}

TEST(HelperStartup, RefusesAHelperNamedForAnotherApplication) {
  const TempDir disk;
  // The application's id is app.example.Tool. The three ids are one made for another application,
  // the application's own without ".updater", and an empty one.
  for (const std::string helperID : {"app.example.Other.updater", "app.example.Tool", ""}) {
    const std::string app = testing::applicationFolder(disk, "Tool", helperID);
    // 2 is the lowest pid accepted, which leaves the id as the reason for the refusal.
    EXPECT_EQ(failureOf({"--host", app, "--pid", "2"}, app + "/Helpers"), "this helper's id is not <app id>.updater")
        << helperID;
  }
  // Without an Info.json of its own the helper is "updater".
  const std::string app = testing::applicationFolder(disk, "Bare");
  // The application keeps its own Info.json. The fallback "updater" then fails the comparison
  // because it lacks the application's id in front.
  std::filesystem::remove(app + "/Helpers/Info.json");
  EXPECT_EQ(ownIdentifier(app + "/Helpers"), "updater");
  EXPECT_EQ(failureOf({"--host", app, "--pid", "2"}, app + "/Helpers"), "this helper's id is not <app id>.updater");
}

TEST(HelperStartup, KeepsWhatTheCommandLineAndInfoSay) {
  const TempDir disk;
  const std::string app = testing::applicationFolder(disk, "Tool");
  const Startup startup = readStartup(
      {"--now", "--host", disk / "Tool/Helpers/..", "--pid", "+4321", "--canary", "--check", "--install-now"},
      app + "/Helpers");
  // Neither the ids nor the build stand on the command line, so readStartup has to find them in
  // the folder.
  EXPECT_EQ(startup.ownID, "app.example.Tool.updater");
  // The host was given as "Tool/Helpers/.." and must come back as the plain path of the folder.
  EXPECT_EQ(startup.hostPath, app);
  EXPECT_EQ(startup.hostID, "app.example.Tool");
  EXPECT_EQ(startup.hostBuild, "7");
  EXPECT_EQ(startup.pid, 4321);
  // The text follows the number that was read, not the argument: "+4321" becomes "4321".
  EXPECT_EQ(startup.pidText, "4321");
  EXPECT_TRUE(startup.canaryFlag);
  EXPECT_TRUE(startup.installNowFlag);
  EXPECT_EQ(startup.first, Startup::First::userCheck);  // "--check" wins over "--now"

  const Startup plain = readStartup({"--host", app, "--pid", "99", "--now"}, app + "/Helpers");
  EXPECT_FALSE(plain.canaryFlag);
  EXPECT_FALSE(plain.installNowFlag);
  EXPECT_EQ(plain.first, Startup::First::backgroundCheck);
}

}  // namespace
}  // namespace vantrel::updater
