#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <limits>
#include <vector>

#include "app/shell/Tack.h"
#include "app/state/Info.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// One launch of the application against the shared settings, with everything else fake.
struct TackRun {
  explicit TackRun(std::shared_ptr<Defaults> defaults, QStringList arguments = {},
                   std::optional<std::string> crash = std::nullopt, double now = 1000)
      : tack([&] {
          Tack::Services services;
          services.defaults = std::move(defaults);
          services.now = [now] { return now; };
          services.startUpdater = [this](bool canary, const QStringList& given) {
            updaterStarts.push_back({canary, given});
          };
          services.newestCrash = [this, crash](double since) {
            crashSearches.push_back(since);
            return crash;
          };
          services.askAboutCrash = [this] { ++prompts; };
          services.arguments = std::move(arguments);
          return services;
        }()) {}

  std::vector<std::pair<bool, QStringList>> updaterStarts;
  std::vector<double> crashSearches;
  int prompts = 0;
  Tack tack;
};

enum class Ending { quit, crashEarly, crashLate, stillRunning };

// Plays one run to its end as the settings see it.
void play(const std::shared_ptr<Defaults>& defaults, Ending ending) {
  TackRun run(defaults);
  run.tack.start();
  if (ending == Ending::crashLate || ending == Ending::stillRunning) run.tack.launchedWell();
  if (ending == Ending::quit) run.tack.terminated();
}

std::int64_t badLaunches(const Defaults& defaults) {
  return defaults.value(QStringLiteral("TackBadLaunches")).toLongLong();
}

TEST(TackLaunch, BadLaunchCountAndRescueFollowTheRunsBefore) {
  struct History {
    const char* name;
    std::vector<Ending> before;
    std::int64_t count;
    bool rescue;
  };
  using E = Ending;
  const std::vector<History> histories = {
      {"first launch", {}, 0, false},
      {"after a clean quit", {E::quit}, 0, false},
      {"after an early crash", {E::crashEarly}, 1, false},
      {"after a crash past the good mark", {E::crashLate}, 1, false},
      {"two early crashes in a row", {E::crashEarly, E::crashEarly}, 2, true},
      {"a late crash, then an early one", {E::crashLate, E::crashEarly}, 2, true},
      {"an early crash, then a late one", {E::crashEarly, E::crashLate}, 1, false},
      {"three early crashes", {E::crashEarly, E::crashEarly, E::crashEarly}, 3, true},
      {"early crashes, then a clean quit", {E::crashEarly, E::crashEarly, E::quit}, 0, false},
      {"a rescue that quit cleanly", {E::crashEarly, E::crashEarly, E::crashEarly, E::quit}, 0, false},
      {"a run that lived on and was killed", {E::stillRunning}, 1, false},
  };
  for (const auto& history : histories) {
    SCOPED_TRACE(history.name);
    auto defaults = std::make_shared<MemoryDefaults>();
    for (const Ending ending : history.before) play(defaults, ending);
    TackRun run(defaults);
    run.tack.start();
    EXPECT_EQ(badLaunches(*defaults), history.count);
    EXPECT_EQ(run.tack.rescuing(), history.rescue);
    EXPECT_EQ(defaults->value(QStringLiteral("TackRunning")).toBool(), true);
    ASSERT_EQ(run.updaterStarts.size(), 1u);
    EXPECT_EQ(run.updaterStarts[0].second, history.rescue ? QStringList({"--now", "--install-now"}) : QStringList());
    // The good-launch mark ends the rescue and the count, not the running mark.
    run.tack.launchedWell();
    EXPECT_FALSE(run.tack.rescuing());
    EXPECT_EQ(badLaunches(*defaults), 0);
    EXPECT_EQ(defaults->value(QStringLiteral("TackRunning")).toBool(), true);
  }
}

TEST(TackLaunch, StoredCountsOfOddKindsOrSizesStaySound) {
  struct Stored {
    QVariant count;
    std::int64_t next;
  };
  const std::vector<Stored> cases = {
      {QVariant(QStringLiteral("4")), 5},  // as the INI file keeps it
      {QVariant(QStringLiteral("lots")), 1},
      {QVariant(std::numeric_limits<qlonglong>::max()), std::numeric_limits<std::int64_t>::max()},
      {QVariant(qlonglong{-3}), 1},
  };
  for (const auto& stored : cases) {
    SCOPED_TRACE(stored.count.toString().toStdString());
    auto defaults = std::make_shared<MemoryDefaults>();
    defaults->setValue(QStringLiteral("TackRunning"), QStringLiteral("true"));
    defaults->setValue(QStringLiteral("TackBadLaunches"), stored.count);
    TackRun run(defaults);
    run.tack.start();
    EXPECT_EQ(badLaunches(*defaults), stored.next);
    EXPECT_EQ(run.tack.rescuing(), stored.next > 1);
  }
}

TEST(TackLaunch, UpdaterSwitchesAndCanaryReachTheHelper) {
  struct Switches {
    QStringList arguments;
    bool canary;
    QStringList helper;
  };
  const std::vector<Switches> cases = {
      {{"vantrel"}, false, {}},
      {{"vantrel", "--update-now"}, false, {"--now"}},
      {{"vantrel", "--install-now"}, true, {"--install-now"}},
      {{"vantrel", "--install-now", "/a folder", "--update-now"}, false, {"--now", "--install-now"}},
      // Only whole arguments count.
      {{"vantrel", "--update-now=1"}, false, {}},
  };
  for (const auto& switches : cases) {
    SCOPED_TRACE(switches.arguments.join(' ').toStdString());
    auto defaults = std::make_shared<MemoryDefaults>();
    if (switches.canary) defaults->setValue(QStringLiteral("TackCanary"), QStringLiteral("true"));
    TackRun run(defaults, switches.arguments);
    run.tack.start();
    ASSERT_EQ(run.updaterStarts.size(), 1u);
    EXPECT_EQ(run.updaterStarts[0].first, switches.canary);
    EXPECT_EQ(run.updaterStarts[0].second, switches.helper);
  }
}

TEST(TackLaunch, StartRecordsTheLaunchOnceAndClearsTheUpdateRelaunch) {
  auto defaults = std::make_shared<MemoryDefaults>();
  defaults->setValue(QStringLiteral("TackUpdateRelaunch"), true);
  TackRun run(defaults, {}, std::nullopt, 1234.5);
  run.tack.start();
  run.tack.start();
  EXPECT_EQ(run.updaterStarts.size(), 1u);
  EXPECT_TRUE(run.tack.started());
  EXPECT_EQ(defaults->value(QStringLiteral("TackLaunchedAt")).toDouble(), 1234.5);
  EXPECT_FALSE(defaults->value(QStringLiteral("TackUpdateRelaunch")).isValid());
  run.tack.terminated();
  EXPECT_EQ(defaults->value(QStringLiteral("TackRunning")).toBool(), false);
  EXPECT_EQ(badLaunches(*defaults), 0);
}

TEST(TackLaunch, BookkeepingIsOnDiskAtOnce) {
  const TempDir dir;
  const std::string path = dir / "Vantrel.conf";
  TackRun run(settingsFile(path), {}, std::nullopt, 99);
  run.tack.start();
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("TackRunning=true")) << text.toStdString();
  EXPECT_TRUE(text.contains("TackLaunchedAt=99")) << text.toStdString();
}

TEST(TackCrashPrompt, AsksOnceForEachCrashAfterARunThatDidNotEnd) {
  auto defaults = std::make_shared<MemoryDefaults>();
  play(defaults, Ending::quit);
  {
    // A clean run before: no search, no prompt.
    TackRun run(defaults, {}, std::string("Vantrel-2026-01-01-100000.ips"), 2000);
    run.tack.start();
    EXPECT_TRUE(run.crashSearches.empty());
  }
  {
    // The previous run is still marked running: the crash after its launch is asked about,
    // two seconds later, and its name stored before that.
    TackRun run(defaults, {}, std::string("Vantrel-2026-01-01-100000.ips"), 3000);
    run.tack.start();
    EXPECT_EQ(run.crashSearches, std::vector<double>{2000});
    EXPECT_EQ(defaults->value(QStringLiteral("TackAskedCrash")).toString(), "Vantrel-2026-01-01-100000.ips");
    EXPECT_EQ(run.prompts, 0);
    QTRY_COMPARE_WITH_TIMEOUT(run.prompts, 1, 5000);
  }
  {
    // The same crash again: no second prompt.
    TackRun run(defaults, {}, std::string("Vantrel-2026-01-01-100000.ips"), 4000);
    run.tack.start();
    EXPECT_EQ(run.crashSearches.size(), 1u);
    QTest::qWait(Tack::kCrashPromptMs + 200);
    EXPECT_EQ(run.prompts, 0);
  }
  {
    // A crash without a report: nothing asked, the last name kept.
    TackRun run(defaults, {}, std::nullopt, 5000);
    run.tack.start();
    EXPECT_EQ(defaults->value(QStringLiteral("TackAskedCrash")).toString(), "Vantrel-2026-01-01-100000.ips");
  }
}

TEST(TackLaunch, IdleSecondsComeFromTheSettingWithinBounds) {
  struct Setting {
    QVariant stored;
    double seconds;
  };
  const std::vector<Setting> cases = {
      {QVariant(), 900},
      {QVariant(QStringLiteral("120")), 120},
      {QVariant(-5.0), 0},
      {QVariant(QStringLiteral("soon")), 900},
      {QVariant(QStringLiteral("inf")), 900},
  };
  for (const auto& setting : cases) {
    SCOPED_TRACE(setting.stored.toString().toStdString());
    auto defaults = std::make_shared<MemoryDefaults>();
    if (setting.stored.isValid()) defaults->setValue(QStringLiteral("TackIdleSeconds"), setting.stored);
    TackRun run(defaults);
    EXPECT_EQ(run.tack.idleSeconds(), setting.seconds);
  }
}

TEST(TackInfo, InfoStringReadsTextValuesOnly) {
  const TempDir app;
  app.write("Info.json", R"({"identifier": "app.vantrel.Vantrel", "version": 3, "name": "Vantrel", "feed": null})");
  EXPECT_EQ(infoString(app.path(), "identifier"), "app.vantrel.Vantrel");
  EXPECT_EQ(infoString(app.path(), "name"), "Vantrel");
  EXPECT_EQ(infoString(app.path(), "version"), std::nullopt);
  EXPECT_EQ(infoString(app.path(), "feed"), std::nullopt);
  EXPECT_EQ(infoString(app.path(), "absent"), std::nullopt);
  const TempDir damaged;
  damaged.write("Info.json", R"({"identifier": "app.vantrel)");
  EXPECT_EQ(infoString(damaged.path(), "identifier"), std::nullopt);
  const TempDir empty;
  EXPECT_EQ(infoString(empty.path(), "identifier"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
