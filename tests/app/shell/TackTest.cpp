/*
 * Checks how Tack keeps its launch bookkeeping, decides on a rescue, starts or tells the updater
 * helper, answers its idle question and reads Info.json. TackRun builds one Tack on fakes: a
 * FakeLink that records what is opened and posted, a fixed clock and an idle time the test sets.
 * The settings object comes from outside, so several runs on the same one act as successive
 * launches. Dropping a run without calling terminated() plays a crash, because TackRunning then
 * stays true for the next start(). Tests about what is on disk at a given moment use a settings
 * file instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <filesystem>
#include <limits>
#include <map>
#include <variant>
#include <vector>

#include "app/shell/Tack.h"
#include "app/state/Info.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

using testing::TempDir;

// The helper's process and the bus as a test plays them: opens are written down, the
// helper runs while `running` says so, posts are written down and notifications are
// delivered by hand.
struct FakeLink : HelperLink {
  struct Open {
    QString program;
    QStringList arguments;
    // True when the helper is to come to the front, as for a check the user asked for; the start
    // at launch passes false.
    bool activate;
  };
  // The attempt is recorded before a refusal is returned, so refused opens count in `opens` too.
  // Only a successful open sets `running`, which makes the next user check post to the helper
  // instead of opening another.
  std::variant<qint64, QString> open(const QString& program, const QStringList& arguments, bool activate) override {
    opens.push_back({program, arguments, activate});
    if (refusal) return *refusal;
    running = true;
    return qint64{4242};
  }
  bool helperRunning() const override { return running; }
  void post(const QString& verb) override { posts.push_back(verb); }
  void observe(const QString& verb, std::function<void()> handler) override { observed[verb].push_back(handler); }
  // The helper sends `verb`, as the link would pass it on.
  void deliver(const QString& verb) {
    // A verb nobody observes yields an empty list here, so delivering before start() does nothing
    // instead of failing.
    for (const auto& handler : observed[verb]) handler();
  }

  std::vector<Open> opens;
  std::vector<QString> posts;
  // Keeps every handler per verb, not just the latest, so that a second registration by a repeated
  // start() would show in the size.
  std::map<QString, std::vector<std::function<void()>>> observed;
  // When set, open() returns this text as the reason and leaves `running` as it was.
  std::optional<QString> refusal;
  bool running = false;
};

// An application folder with an update feed and a helper in its place.
struct AppFolder {
  // The helper is an empty file, enough because FakeLink runs nothing. Its name must be the "name"
  // in Info.json followed by " Updater", or Tack looks for it elsewhere.
  explicit AppFolder(bool feed = true, bool helper = true) {
    folder.write(
        "Info.json",
        feed ? R"({"identifier": "app.vantrel.Vantrel", "name": "Vantrel", "feed": "https://u.example/feed.json"})"
             : R"({"identifier": "app.vantrel.Vantrel", "name": "Vantrel"})");
    if (helper) folder.write("Helpers/Vantrel Updater", "");
  }
  TempDir folder;
};

// One launch of the application against the shared settings, with everything else fake;
// its application folder is `folder`, else one of its own with a feed and a helper.
struct TackRun {
  // The lambda that fills the services runs while `tack` is being initialized and captures `this`,
  // so whatever it touches must already be constructed. The services keep pointing into this
  // object, so a TackRun must stay where it was built.
  explicit TackRun(std::shared_ptr<Defaults> defaults, QStringList arguments = {},
                   std::optional<std::string> crash = std::nullopt, double now = 1000, const std::string& folder = "")
      : link(std::make_shared<FakeLink>()), tack([&] {
          Tack::Services services;
          services.defaults = std::move(defaults);
          services.now = [now] { return now; };
          services.folder = folder.empty() ? ownFolder.folder.path() : folder;
          services.helper = link;
          // Reads `idle` when the question is put, not at construction, so a test can set it on a
          // finished run. The answer comes back within the same call, which lets a test check the
          // posts right after deliver().
          services.sessionIdle = [this](std::function<void(std::optional<double>)> done) { done(idle); };
          services.log = [this](const QString& line) { logged.push_back(line); };
          // Notes the time from which Tack searches, then gives the same report name whatever that
          // time is; an empty `crash` plays a crash that left no report.
          services.newestCrash = [this, crash](double since) {
            crashSearches.push_back(since);
            return crash;
          };
          services.askAboutCrash = [this] { ++prompts; };
          services.arguments = std::move(arguments);
          return services;
        }()) {}

  // The helper's starts, each as (canary, the arguments after the pid and "--canary").
  std::vector<std::pair<bool, QStringList>> updaterStarts() const {
    std::vector<std::pair<bool, QStringList>> starts;
    for (const auto& open : link->opens) {
      // Drops "--host", the folder, "--pid" and the pid. For example, {"--host", f, "--pid", p,
      // "--canary", "--now"} becomes (true, {"--now"}).
      QStringList rest = open.arguments.mid(4);
      const bool canary = !rest.isEmpty() && rest.front() == QStringLiteral("--canary");
      if (canary) rest.removeFirst();
      starts.emplace_back(canary, rest);
    }
    return starts;
  }

  AppFolder ownFolder;
  std::shared_ptr<FakeLink> link;
  std::optional<double> idle;
  std::vector<QString> logged;
  std::vector<double> crashSearches;
  int prompts = 0;
  // Must stay the last member: its initializer reads `ownFolder` and `link`, and its services
  // refer to the members above, which are thus built before it and destroyed after it.
  Tack tack;
};

// What the settings can tell apart is which of launchedWell() and terminated() was reached.
// crashLate and stillRunning both reach only the first, so they leave the same traces; crashEarly
// reaches neither, and quit reaches only the second.
enum class Ending { quit, crashEarly, crashLate, stillRunning };

// Plays one run to its end as the settings see it.
void play(const std::shared_ptr<Defaults>& defaults, Ending ending) {
  // The run is destroyed on return. Unless it was terminated, its running mark stays in
  // `defaults`, and the next start() takes it for a bad launch.
  TackRun run(defaults);
  run.tack.start();
  if (ending == Ending::crashLate || ending == Ending::stillRunning) run.tack.launchedWell();
  if (ending == Ending::quit) run.tack.terminated();
}

std::int64_t badLaunches(const Defaults& defaults) {
  // A missing key or text that is no number reads as 0 here, so a count of 0 does not prove that
  // the key was written.
  return defaults.value(QStringLiteral("TackBadLaunches")).toLongLong();
}

// A start that finds the running mark set adds one to the count, and a count of 2 or more means a
// rescue. Take an early crash, then a late one: the second start counts 1, its launchedWell() sets
// 0, and the start under test counts 1 again, so no rescue. In the opposite order the second run
// never clears its 1, and the start under test reaches 2.
TEST(TackLaunch, BadLaunchCountAndRescueFollowTheRunsBefore) {
  struct History {
    const char* name;
    // Earlier runs, oldest first. The count and rescue below are those of one more run, started
    // after them.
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
    // Shared by all runs of one history and fresh for each history, so no count carries over to
    // the next.
    auto defaults = std::make_shared<MemoryDefaults>();
    for (const Ending ending : history.before) play(defaults, ending);
    TackRun run(defaults);
    run.tack.start();
    EXPECT_EQ(badLaunches(*defaults), history.count);
    EXPECT_EQ(run.tack.rescuing(), history.rescue);
    EXPECT_EQ(defaults->value(QStringLiteral("TackRunning")).toBool(), true);
    ASSERT_EQ(run.updaterStarts().size(), 1u);
    // A rescue makes the helper check and install at once, though the run itself was given no
    // arguments.
    EXPECT_EQ(run.updaterStarts()[0].second, history.rescue ? QStringList({"--now", "--install-now"}) : QStringList());
    // The good-launch mark ends the rescue and the count, not the running mark.
    run.tack.launchedWell();
    EXPECT_FALSE(run.tack.rescuing());
    EXPECT_EQ(badLaunches(*defaults), 0);
    EXPECT_EQ(defaults->value(QStringLiteral("TackRunning")).toBool(), true);
  }
}

// With the running mark set, start() must add one to whatever is stored. Text that is no number
// and negative values count as 0, so both "lots" and -3 lead to 1, not -2 for the latter. The
// largest 64-bit value stays as it is, because adding one would overflow.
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
    // Stored as text, the form in which an INI file gives a boolean back.
    defaults->setValue(QStringLiteral("TackRunning"), QStringLiteral("true"));
    defaults->setValue(QStringLiteral("TackBadLaunches"), stored.count);
    TackRun run(defaults);
    run.tack.start();
    EXPECT_EQ(badLaunches(*defaults), stored.next);
    EXPECT_EQ(run.tack.rescuing(), stored.next > 1);
  }
}

// "--update-now" reaches the helper as "--now", while "--install-now" keeps its name. Their order
// on the command line does not matter: "--now" comes first even where "--update-now" was given
// last. Canary comes from the setting, not from an argument.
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
    ASSERT_EQ(run.updaterStarts().size(), 1u);
    EXPECT_EQ(run.updaterStarts()[0].first, switches.canary);
    EXPECT_EQ(run.updaterStarts()[0].second, switches.helper);
  }
}

TEST(TackLaunch, StartRecordsTheLaunchOnceAndClearsTheUpdateRelaunch) {
  auto defaults = std::make_shared<MemoryDefaults>();
  defaults->setValue(QStringLiteral("TackUpdateRelaunch"), true);
  TackRun run(defaults, {}, std::nullopt, 1234.5);
  run.tack.start();
  // A second full start would find the running mark set by the first and open another helper; it
  // has to do nothing.
  run.tack.start();
  EXPECT_EQ(run.updaterStarts().size(), 1u);
  EXPECT_TRUE(run.tack.started());
  EXPECT_EQ(defaults->value(QStringLiteral("TackLaunchedAt")).toDouble(), 1234.5);
  // The key has to be gone, not merely false: isValid() would still be true for a stored false.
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
  // Read while `run` is still alive, so a write that happens only when the settings object is
  // destroyed would not pass.
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("TackRunning=true")) << text.toStdString();
  EXPECT_TRUE(text.contains("TackLaunchedAt=99")) << text.toStdString();
}

// Each block is one launch on the same settings, with the clock at 2000, 3000, 4000 and 5000. None
// of these runs is terminated, so each leaves the running mark and its launch time to the next.
// Only the run played first, at 1000, quits cleanly. The order of the blocks therefore matters.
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
    // The search begins at the launch of the run that did not end, 2000, not at the present
    // launch, 3000.
    EXPECT_EQ(run.crashSearches, std::vector<double>{2000});
    EXPECT_EQ(defaults->value(QStringLiteral("TackAskedCrash")).toString(), "Vantrel-2026-01-01-100000.ips");
    // The prompt waits on a timer, which needs the event loop; nothing has run it yet, so the
    // count is still 0 here.
    EXPECT_EQ(run.prompts, 0);
    QTRY_COMPARE_WITH_TIMEOUT(run.prompts, 1, 5000);
  }
  {
    // The same crash again: no second prompt.
    TackRun run(defaults, {}, std::string("Vantrel-2026-01-01-100000.ips"), 4000);
    run.tack.start();
    EXPECT_EQ(run.crashSearches.size(), 1u);
    // Waits past the prompt's delay, since checking at once would pass even with a prompt still
    // pending.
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

// An unset value, text that is no number and an infinite one all give the default of 900 seconds,
// while a negative number is a number and is raised to 0. An infinite limit could not be reached
// by any idle time.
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
    // An invalid QVariant in the table means that the key is left out, not stored empty.
    if (setting.stored.isValid()) defaults->setValue(QStringLiteral("TackIdleSeconds"), setting.stored);
    TackRun run(defaults);
    EXPECT_EQ(run.tack.idleSeconds(), setting.seconds);
  }
}

// A missing feed silences the updater altogether, even with a helper in place. With a feed, each
// of the three attempts either opens the helper or logs one line. The refused layout has 3 opens
// as well as 3 lines because FakeLink records an attempt before refusing it, whereas a missing
// helper file stops Tack before the link is asked.
TEST(TackUpdater, TheHelperStartsOnlyWithAFeedAndEachFailedAttemptSaysWhy) {
  struct Layout {
    const char* name;
    const char* info;
    bool helper;
    bool refused;
    size_t opens;  // after the launch and two user checks
    std::vector<QString> logged;
  };
  const TempDir disk;
  const std::string folder = disk.folder("Vantrel");
  const QString helper = QString::fromStdString(folder) + "/Helpers/Vantrel Updater";
  const std::vector<Layout> layouts = {
      {"no feed: nothing, not a word", R"({"name": "Vantrel"})", true, false, 0, {}},
      {"a feed of any value counts", R"({"name": "Vantrel", "feed": 7})", true, false, 3, {}},
      {"no helper: a line per attempt",
       R"({"name": "Vantrel", "feed": "https://u.example/f"})",
       false,
       false,
       0,
       {"Tack: no updater helper at " + helper, "Tack: no updater helper at " + helper,
        "Tack: no updater helper at " + helper}},
      {"the helper does not open: a line per attempt",
       R"({"name": "Vantrel", "feed": "https://u.example/f"})",
       true,
       true,
       3,
       {"Tack: updater helper did not open: no such program", "Tack: updater helper did not open: no such program",
        "Tack: updater helper did not open: no such program"}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // All layouts share one folder, so the helper written for the layout before has to go;
    // otherwise the one without a helper would find it.
    std::filesystem::remove_all(folder + "/Helpers");
    disk.write("Vantrel/Info.json", layout.info);
    if (layout.helper) disk.write("Vantrel/Helpers/Vantrel Updater", "");
    TackRun run(std::make_shared<MemoryDefaults>(), {}, std::nullopt, 1000, folder);
    if (layout.refused) run.link->refusal = QStringLiteral("no such program");
    run.tack.start();
    // Each user check finds no helper running and tries again.
    run.link->running = false;
    run.tack.checkForUpdates(false);
    // A successful open has set this to true again. Without the reset, the next check would post
    // "check" and the third open would be missing.
    run.link->running = false;
    run.tack.checkForUpdates(false);
    EXPECT_EQ(run.link->opens.size(), layout.opens);
    EXPECT_EQ(run.logged, layout.logged);
  }
}

// Compares the whole argument list, because updaterStarts() relies on its shape: four leading
// arguments, then "--canary" if set, then the switches.
TEST(TackUpdater, TheHelperGetsTheHostThePidAndCanaryFirst) {
  auto defaults = std::make_shared<MemoryDefaults>();
  defaults->setValue(QStringLiteral("TackCanary"), QStringLiteral("true"));
  const AppFolder app;
  TackRun run(defaults, {"vantrel", "--update-now"}, std::nullopt, 1000, app.folder.path());
  run.tack.start();
  ASSERT_EQ(run.link->opens.size(), 1u);
  const auto& open = run.link->opens[0];
  EXPECT_EQ(open.program, QString::fromStdString(app.folder / "Helpers/Vantrel Updater"));
  EXPECT_EQ(open.arguments, QStringList({"--host", QString::fromStdString(app.folder.path()), "--pid",
                                         QString::number(getpid()), "--canary", "--now"}));
  EXPECT_FALSE(open.activate);
  EXPECT_EQ(run.tack.helperPath(), open.program);

  // Without a name in Info.json, the helper is named after the process.
  const TempDir unnamed;
  unnamed.write("Info.json", R"({"feed": "https://u.example/f"})");
  TackRun other(std::make_shared<MemoryDefaults>(), {}, std::nullopt, 1000, unnamed.path());
  // helperPath() can be asked before start() and whether or not the file exists; this folder has
  // no Helpers directory.
  EXPECT_EQ(other.tack.helperPath(),
            QString::fromStdString(unnamed.path()) + "/Helpers/" + QCoreApplication::applicationName() + " Updater");
}

TEST(TackUpdater, TheUserCheckTellsARunningHelperElseStartsOneInFront) {
  const AppFolder app;
  TackRun run(std::make_shared<MemoryDefaults>(), {}, std::nullopt, 1000, app.folder.path());
  run.tack.start();
  ASSERT_EQ(run.link->opens.size(), 1u);
  // The helper runs: told to check, no second one.
  run.tack.checkForUpdates(false);
  EXPECT_EQ(run.link->opens.size(), 1u);
  EXPECT_EQ(run.link->posts, std::vector<QString>{"check"});
  // The helper has ended: a new one, brought to the front, with the user's canary choice.
  run.link->running = false;
  run.tack.checkForUpdates(true);
  ASSERT_EQ(run.link->opens.size(), 2u);
  EXPECT_EQ(run.link->opens[1].arguments.mid(4), QStringList({"--canary", "--check"}));
  EXPECT_TRUE(run.link->opens[1].activate);
  // Still the one post from the first check: the new helper learns its task from "--check" and
  // gets no message besides.
  EXPECT_EQ(run.link->posts.size(), 1u);
}

// Outside a rescue, "idle-yes" needs a known idle time that reaches the setting and no busy
// operation. 600 seconds against the default 900 is a no, while exactly 900 is a yes. An unknown
// idle time is a no even with a setting of 0. A rescue answers yes without weighing any of this.
TEST(TackUpdater, TheIdleAnswerWeighsRescueIdleTimeAndBusyOperations) {
  struct Moment {
    const char* name;
    bool rescue;
    std::optional<double> idle;
    QVariant setting;  // "TackIdleSeconds"
    bool busy;
    QString answer;
  };
  const std::vector<Moment> moments = {
      {"a rescue, the user typing, an operation writing", true, 0, QVariant(), true, "idle-yes"},
      {"10 minutes away", false, 600, QVariant(), false, "idle-no"},
      {"15 minutes away, nothing under way", false, 900, QVariant(), false, "idle-yes"},
      {"an hour away while a Collect copies", false, 3600, QVariant(), true, "idle-no"},
      {"a negative setting counts as 0", false, 0, QVariant(-5.0), false, "idle-yes"},
      {"a negative setting, busy", false, 0, QVariant(-5.0), true, "idle-no"},
      {"the idle time unknown", false, std::nullopt, QVariant(0.0), false, "idle-no"},
      {"a setting of 60 seconds", false, 61, QVariant(QStringLiteral("60")), false, "idle-yes"},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.name);
    auto defaults = std::make_shared<MemoryDefaults>();
    if (moment.rescue) {
      defaults->setValue(QStringLiteral("TackRunning"), true);
      // The start below finds the running mark and raises this 1 to 2, the first count that means
      // a rescue.
      defaults->setValue(QStringLiteral("TackBadLaunches"), 1);
    }
    if (moment.setting.isValid()) defaults->setValue(QStringLiteral("TackIdleSeconds"), moment.setting);
    TackRun run(defaults);
    bool asked = false;
    run.tack.safeToRelaunch = [&] {
      asked = true;
      return !moment.busy;
    };
    run.idle = moment.idle;
    // Nobody listens before the launch.
    run.link->deliver("idle-ask");
    EXPECT_TRUE(run.link->posts.empty());
    run.tack.start();
    EXPECT_EQ(run.tack.rescuing(), moment.rescue);
    run.link->deliver("idle-ask");
    // Comparing the whole list also shows that one question gets exactly one answer.
    EXPECT_EQ(run.link->posts, std::vector<QString>{moment.answer});
    if (moment.rescue) {
      // In a rescue the callback must not even be called, so a busy operation cannot hold the
      // update back.
      EXPECT_FALSE(asked);
    }
  }
}

TEST(TackUpdater, AQuitForTheUpdateIsRecordedBeforeTheApplicationQuits) {
  const TempDir dir;
  const std::string path = dir / "Vantrel.conf";
  TackRun run(settingsFile(path));
  int quits = 0;
  // Reads the file from inside the quit callback, the last moment before the application would go.
  // If the mark were written later, or held only in memory, the next launch could miss it.
  run.tack.quitForUpdate = [&] {
    ++quits;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("TackUpdateRelaunch=true"));
  };
  run.tack.start();
  run.tack.start();
  // One observer each, however often start is called.
  EXPECT_EQ(run.link->observed["quit-host"].size(), 1u);
  EXPECT_EQ(run.link->observed["idle-ask"].size(), 1u);
  run.link->deliver("quit-host");
  EXPECT_EQ(quits, 1);
  // The next launch forgets it.
  TackRun next(settingsFile(path));
  // The file still holds TackUpdateRelaunch=true at this point, and start() removes it. The check
  // below opens the settings anew, so it sees the stored state.
  next.tack.start();
  EXPECT_FALSE(settingsFile(path)->value(QStringLiteral("TackUpdateRelaunch")).isValid());
}

// infoString() gives nothing for a number, a null, an absent key, JSON cut off midway or a folder
// without Info.json, so callers handle one kind of failure. infoHas() differs in one case: "feed":
// null has no text but is present.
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
  // Any value makes a key present.
  EXPECT_TRUE(infoHas(app.path(), "feed"));
  EXPECT_FALSE(infoHas(app.path(), "absent"));
  EXPECT_FALSE(infoHas(damaged.path(), "identifier"));
  EXPECT_FALSE(infoHas(empty.path(), "feed"));
}

}  // namespace
}  // namespace vantrel
