// The whole update, as a user's machine goes through it: the application folder of
// version 1 runs, its updater helper finds version 2 in a feed served on the loopback, asks
// the application whether it is idle (the desktop's screen saver service is this test's),
// has it quit, swaps the folders and version 2 starts. Also the helper killed at each step
// of the install. Runs on a private session bus (dbus-run-session).

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sodium.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/Info.h"
#include "tests/support/TempDir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const fs::path kBuilt = VANTREL_BUNDLE;  // the application folder the build made
const QString kSignUpdate = QStringLiteral(VANTREL_SIGN_UPDATE);
const char* const kHelperName = "Vantrel Updater";
// Long enough for a download, checks and unpacking of the application on a busy machine.
constexpr int kStepMs = 120000;

bool waitUntil(const std::function<bool()>& done, int ms = kStepMs) { return QTest::qWaitFor(done, ms); }

// The desktop's screen saver service: how long the user has been away, as the test says.
class ScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  uint idle = 0;

 public slots:
  uint GetSessionIdleTime() { return idle; }
};

// The update feed on the loopback: the files of one folder.
class FeedServer {
 public:
  explicit FeedServer(const std::string& folder) {
    server_.set_mount_point("/", folder);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening from here on: a request waits for the loop to accept it.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FeedServer() {
    server_.stop();
    thread_.join();
  }
  std::string address(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::string base64(const unsigned char* bytes, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)).toBase64().toStdString();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(kStepMs)) return false;
  if (output) *output = QString::fromUtf8(process.readAll());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The copies' identifier: this run's own, so that copies of the application that other
// programs run on this machine are never taken for the test's (the helper knows its
// application by its identifier).
const std::string& identifier() {
  static const std::string own = "app.vantrel.Vantrel.test" + std::to_string(getpid());
  return own;
}

// A copy of the built application folder as version `version` with build `build`, its
// programs without their debugging data (the archive stays small).
void makeBuild(const fs::path& folder, const std::string& version, const std::string& build, const std::string& feed,
               const std::string& publicKey) {
  fs::create_directories(folder.parent_path());
  fs::copy(kBuilt, folder, fs::copy_options::recursive);
  for (const auto& program : {folder / "vantrel", folder / "Helpers" / kHelperName})
    run(QStringLiteral("strip"), {QStringLiteral("--strip-debug"), QString::fromStdString(program.string())});
  const nlohmann::json info = {
      {"identifier", identifier()}, {"name", "Vantrel"}, {"version", version},    {"build", build},
      {"executable", "vantrel"},    {"feed", feed},      {"publicKey", publicKey}};
  writeText(folder / "Info.json", info.dump(2) + "\n");
  const nlohmann::json helper = {{"identifier", identifier() + ".updater"}, {"name", kHelperName}};
  writeText(folder / "Helpers/Info.json", helper.dump(2) + "\n");
}

std::optional<std::string> buildOf(const fs::path& folder) { return infoString(folder.string(), "build"); }

// Processes whose program lies under `place`, by the program's file name.
std::vector<pid_t> processesUnder(const fs::path& place, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string number = entry.path().filename().string();
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    std::string program = fs::read_symlink(entry.path() / "exe", error).string();
    if (error) continue;
    const std::string deleted = " (deleted)";
    if (program.ends_with(deleted)) program.resize(program.size() - deleted.size());
    if (program.starts_with(place.string() + "/") && fs::path(program).filename() == name)
      found.push_back(static_cast<pid_t>(std::stoi(number)));
  }
  return found;
}

// Leftovers of updates beside the application folder.
std::vector<std::string> stagingBeside(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder.parent_path()))
    if (entry.path().filename().string().starts_with("." + folder.filename().string() + ".update-"))
      found.push_back(entry.path().filename().string());
  return found;
}

// One user's machine: a home of its own with the application folder of version 1 in it,
// the settings that make the helper ask every second, and the programs it started.
// Everything it started ends with it.
class Machine {
 public:
  explicit Machine(const fs::path& versionOne) : folder_(place_ / "Vantrel") {
    fs::copy(versionOne, folder_, fs::copy_options::recursive);
    QSettings settings(QString::fromStdString(settingsPath()), QSettings::IniFormat);
    settings.setValue("TackIdlePollSeconds", 1);
    settings.setValue("TackRelaunchWaitSeconds", 60);
    settings.sync();
  }
  ~Machine() { endEverything(); }

  const fs::path& folder() const { return folder_; }
  // The installed copy reads its updates from `address`.
  void useFeed(const std::string& address) {
    const fs::path path = folder_ / "Info.json";
    std::ifstream file(path);
    auto info = nlohmann::json::parse(file);
    info["feed"] = address;
    writeText(path, info.dump(2) + "\n");
  }
  // The two runs before ended badly within their first minute: this launch is a rescue.
  void crashedTwice() {
    QSettings settings(QString::fromStdString(settingsPath()), QSettings::IniFormat);
    settings.setValue("TackRunning", true);
    settings.setValue("TackBadLaunches", 1);
  }
  std::string settingsPath() const { return place_ / "config/Vantrel/Vantrel.conf"; }
  QVariant setting(const QString& key) const {
    return QSettings(QString::fromStdString(settingsPath()), QSettings::IniFormat).value(key);
  }

  // Starts the application of the folder as a user would, its output (and its helper's) in
  // the log.
  QProcess& launch(const QStringList& arguments = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::vector<std::pair<QString, std::string>> own = {
        {"HOME", place_.path()},
        {"XDG_CONFIG_HOME", place_.folder("config")},
        {"XDG_DATA_HOME", place_.folder("data")},
        {"XDG_CACHE_HOME", place_.folder("cache")},
        {"XDG_STATE_HOME", place_.folder("state")},
        {"XDG_RUNTIME_DIR", place_.folder("run")},
        {"QT_QPA_PLATFORM", "offscreen"},
        // The log lines on standard error, whether or not there is a journal.
        {"QT_FORCE_STDERR_LOGGING", "1"},
    };
    fs::permissions(place_ / "run", fs::perms::owner_all);
    for (const auto& [name, value] : own) environment.insert(name, QString::fromStdString(value));
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(QString::fromStdString(place_ / "log"), QIODevice::Append);
    process->start(QString::fromStdString(folder_ / "vantrel"), arguments);
    EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
    launched_.push_back(std::move(process));
    return *launched_.back();
  }
  QProcess& firstLaunch() { return *launched_.front(); }

  int logCount(const std::string& line) const {
    return static_cast<int>(QByteArray::fromStdString(log()).count(QByteArray::fromStdString(line)));
  }
  std::string log() const {
    QFile file(QString::fromStdString(place_ / "log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  std::vector<pid_t> applications() const { return processesUnder(place_.path(), "vantrel"); }
  std::vector<pid_t> helpers() const { return processesUnder(place_.path(), kHelperName); }

  // Kills every helper until none is left: one that had relaunched the application a
  // moment before its death has a successor, started by that application, to kill too.
  void killHelpers() {
    EXPECT_TRUE(waitUntil(
        [&] {
          for (const pid_t pid : helpers()) kill(pid, SIGKILL);
          return helpers().empty();
        },
        10000));
  }

  // Quits every application of this machine the ordinary way, then kills what is left.
  void endEverything() {
    for (const pid_t pid : applications()) kill(pid, SIGTERM);
    waitUntil([&] { return applications().empty() && helpers().empty(); }, 15000);
    for (const pid_t pid : applications()) kill(pid, SIGKILL);
    for (const pid_t pid : helpers()) kill(pid, SIGKILL);
    for (auto& process : launched_) process->waitForFinished(5000);
  }

  // The folder holds one whole version, and that version starts: its bookkeeping runs.
  void expectWholeVersionThatStarts() {
    const auto build = buildOf(folder_);
    ASSERT_TRUE(build == "1" || build == "2") << build.value_or("none");
    QSettings(QString::fromStdString(settingsPath()), QSettings::IniFormat).remove("TackLaunchedAt");
    QProcess& started = launch();
    EXPECT_TRUE(waitUntil([&] { return setting("TackLaunchedAt").isValid(); })) << log();
    EXPECT_EQ(started.state(), QProcess::Running) << log();
  }

 private:
  TempDir place_;
  fs::path folder_;
  std::vector<std::unique_ptr<QProcess>> launched_;
};

// The two builds and the feed, made once: version 2 signed with a key pair of the test's.
// The desktop's screen saver service is the test's for the whole run.
class UpdateEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    root_ = new TempDir;
    feed_ = new FeedServer(root_->folder("feed"));
    const std::string key = base64(publicKey, sizeof publicKey);
    const std::string feed = feed_->address("feed.json");
    const std::string keyFile = root_->write("secret", base64(secretKey, sizeof secretKey));
    sodium_memzero(secretKey, sizeof secretKey);
    makeBuild(*root_ / "one/Vantrel", "1.0", "1", feed, key);
    makeBuild(*root_ / "two/Vantrel", "2.0", "2", feed, key);
    QString output;
    const bool signed_ = run(kSignUpdate,
                             {QString::fromStdString(*root_ / "two/Vantrel"), QString::fromStdString(keyFile),
                              QString::fromStdString(*root_ / "feed"), "--notes", "Version two.", "--feed",
                              QString::fromStdString(*root_ / "feed/feed.json")},
                             &output);
    fs::remove(keyFile);
    ASSERT_TRUE(signed_) << output.toStdString();
    // The same update with a signature of other bytes, which the key did sign.
    std::ifstream good(*root_ / "feed/feed.json");
    auto items = nlohmann::json::parse(good);
    auto signature =
        QByteArray::fromBase64(QByteArray::fromStdString(items["items"][0]["signature"].get<std::string>()));
    signature[0] = static_cast<char>(signature[0] ^ 1);
    items["items"][0]["signature"] = signature.toBase64().toStdString();
    writeText(*root_ / "feed/badly-signed.json", items.dump(2));
    saver_ = new ScreenSaver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/ScreenSaver", saver_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
  }
  static void TearDownTestSuite() {
    delete saver_;
    delete feed_;
    delete root_;
  }
  static fs::path versionOne() { return *root_ / "one/Vantrel"; }

  static TempDir* root_;
  static FeedServer* feed_;
  static ScreenSaver* saver_;
};

TempDir* UpdateEndToEnd::root_ = nullptr;
FeedServer* UpdateEndToEnd::feed_ = nullptr;
ScreenSaver* UpdateEndToEnd::saver_ = nullptr;

TEST_F(UpdateEndToEnd, AnIdleApplicationQuitsAndVersionTwoStartsInItsPlace) {
  Machine machine(versionOne());
  saver_->idle = 3600;
  QProcess& one = machine.launch({"--update-now"});
  ASSERT_TRUE(waitUntil([&] { return one.state() == QProcess::NotRunning; })) << machine.log();
  // The quit for the update is the ordinary one.
  EXPECT_EQ(one.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(one.exitCode(), 0);
  EXPECT_EQ(machine.logCount("started for " + identifier() + " build 1"), 1) << machine.log();
  EXPECT_EQ(machine.logCount("found 2.0 (build 2)"), 1) << machine.log();
  EXPECT_EQ(machine.logCount("installing build 2 now (the app is idle)"), 1) << machine.log();
  EXPECT_EQ(machine.logCount("asking the app to quit for build 2"), 1) << machine.log();

  // Version 2 runs from the folder: the helper sees it and leaves; the old version goes.
  ASSERT_TRUE(waitUntil([&] { return machine.logCount("the app is running again") == 1; })) << machine.log();
  EXPECT_EQ(buildOf(machine.folder()), "2");
  EXPECT_EQ(machine.applications().size(), 1u);
  // Its launch bookkeeping ran, and forgot the quit for the update.
  EXPECT_TRUE(waitUntil([&] {
    return machine.setting("TackRunning").toString() == "true" && !machine.setting("TackUpdateRelaunch").isValid();
  })) << machine.log();
  EXPECT_TRUE(waitUntil([&] { return stagingBeside(machine.folder()).empty(); })) << machine.log();
}

TEST_F(UpdateEndToEnd, ABusyApplicationIsAskedAgainUntilItIsIdle) {
  Machine machine(versionOne());
  saver_->idle = 0;
  QProcess& one = machine.launch({"--update-now"});
  ASSERT_TRUE(waitUntil([&] { return machine.logCount("the app is busy; asking again later") >= 3; })) << machine.log();
  EXPECT_EQ(buildOf(machine.folder()), "1");
  EXPECT_EQ(one.state(), QProcess::Running);
  EXPECT_EQ(machine.logCount("asking the app to quit"), 0);

  // The user leaves: the next question gets a yes.
  saver_->idle = 3600;
  ASSERT_TRUE(waitUntil([&] { return machine.logCount("the app is running again") == 1; })) << machine.log();
  EXPECT_EQ(buildOf(machine.folder()), "2");
}

// Two early crashes in a row: the helper installs what it finds at once, whatever the user
// is doing, and version 2 starts.
TEST_F(UpdateEndToEnd, ARescueInstallsAtOnceWithoutAsking) {
  Machine machine(versionOne());
  machine.crashedTwice();
  saver_->idle = 0;
  QProcess& one = machine.launch();
  ASSERT_TRUE(waitUntil([&] { return machine.logCount("the app is running again") == 1; })) << machine.log();
  EXPECT_EQ(one.state(), QProcess::NotRunning);
  EXPECT_EQ(machine.logCount("installing build 2 now (--install-now)"), 1) << machine.log();
  EXPECT_EQ(machine.logCount("the app is busy"), 0);
  EXPECT_EQ(buildOf(machine.folder()), "2");
  // Version 2's launch follows a clean quit: no rescue any more.
  EXPECT_TRUE(waitUntil([&] { return machine.setting("TackRunning").toString() == "true"; }));
  EXPECT_EQ(machine.setting("TackBadLaunches").toString(), "0");
}

// A rescue installs nothing whose signature fails, and once the application is gone the
// helper leaves without a fix.
TEST_F(UpdateEndToEnd, ARescueInstallsNothingBadlySigned) {
  Machine machine(versionOne());
  machine.useFeed(feed_->address("badly-signed.json"));
  machine.crashedTwice();
  QProcess& one = machine.launch();
  ASSERT_TRUE(waitUntil([&] { return machine.logCount("aborted: ") == 1; })) << machine.log();
  EXPECT_EQ(machine.logCount("aborted: The downloaded update's signature is not valid."), 1) << machine.log();
  EXPECT_EQ(machine.logCount("installing build"), 0) << machine.log();
  EXPECT_EQ(one.state(), QProcess::Running);
  // The application crashes again.
  one.kill();
  ASSERT_TRUE(waitUntil([&] { return machine.logCount("no fix to install; leaving") == 1; })) << machine.log();
  EXPECT_EQ(buildOf(machine.folder()), "1");
  EXPECT_TRUE(waitUntil([&] { return stagingBeside(machine.folder()).empty() && machine.helpers().empty(); }))
      << machine.log();
}

// The helper dies by SIGKILL at a step of the install: the folder is always one whole
// version that starts, and the next run clears what the dead helper left beside it.
TEST_F(UpdateEndToEnd, AHelperKilledAtAnyStepLeavesOneWholeVersion) {
  struct Step {
    const char* name;
    bool idle;
    std::function<bool(Machine&)> reached;
    int afterMs;
    bool held = false;  // killed while it held the update: before any swap
  };
  const auto held = [](Machine& machine) { return machine.logCount("installs when the app is idle or quits") == 1; };
  const auto quit = [](Machine& machine) { return machine.firstLaunch().state() == QProcess::NotRunning; };
  const auto swapped = [](Machine& machine) { return buildOf(machine.folder()) == "2"; };
  const std::vector<Step> steps = {
      {"before the swap: the update held", false, held, 0, true},
      {"as the application ends", true, quit, 0},
      {"just after the application ended", true, quit, 150},
      {"a moment after the application ended", true, quit, 400},
      {"after the swap", true, swapped, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Machine machine(versionOne());
    saver_->idle = step.idle ? 3600 : 0;
    machine.launch({"--update-now"});
    ASSERT_TRUE(waitUntil([&] { return step.reached(machine); })) << machine.log();
    if (step.afterMs > 0) QTest::qWait(step.afterMs);
    machine.killHelpers();
    // Whatever started meanwhile ends now; the dead helper installs nothing more.
    machine.endEverything();
    const auto build = buildOf(machine.folder());
    if (step.held) {
      // Nothing was installed, and the dead helper's staging folder is left for the next run.
      EXPECT_EQ(build, "1");
      EXPECT_FALSE(stagingBeside(machine.folder()).empty());
    }
    machine.expectWholeVersionThatStarts();
    EXPECT_TRUE(waitUntil([&] { return stagingBeside(machine.folder()).empty(); }, 30000)) << machine.log();
    EXPECT_EQ(buildOf(machine.folder()), build);
  }
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

#include "EndToEndTest.moc"
