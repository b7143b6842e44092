// The tray under a real X server and a private session bus with a (fake) tray host: the
// icon is on the bus, changes while a folder is checked, and clicking it toggles the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "tests/app/AppFixtures.h"

namespace vantrel {
namespace {

using testing::FakeDialogs;
using testing::projectFolder;
using testing::TempDir;
using testing::waitFor;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

QStringList registeredItems() {
  QDBusInterface watcher(kWatcher, "/StatusNotifierWatcher", kWatcher);
  return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

// Clicks the icon the way a tray host does: through the item's own D-Bus interface.
void activate(const QString& item) {
  QDBusMessage click = QDBusMessage::createMethodCall(item.section('/', 0, 0), "/StatusNotifierItem",
                                                      "org.kde.StatusNotifierItem", "Activate");
  click.setArguments({10, 10});
  // The item lives in this process: never wait for the answer here.
  QDBusConnection::sessionBus().asyncCall(click);
}

TEST(Tray, ShowsProgressAndTogglesThePanel) {
  QProcess host;
  host.setProcessChannelMode(QProcess::ForwardedChannels);
  host.start(VANTREL_TRAY_HOST, {});
  ASSERT_TRUE(host.waitForStarted());
  ASSERT_TRUE(waitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcher).value(); }));
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());

  const TempDir disk;
  Background background;
  FakeDialogs dialogs;
  Checker checker(background, dialogs, disk.folder("data"));
  AppDelegate delegate(checker, AppDelegate::Mode::test);
  const std::string folder = projectFolder(disk, "Ad", 6);
  delegate.open({QString::fromStdString(folder)});
  delegate.launched();
  ASSERT_NE(delegate.icon(), nullptr);
  EXPECT_EQ(delegate.panel()->kind(), PanelWindow::Kind::popup);
  QSignalSpy drawn(delegate.icon(), &StatusIcon::drawn);

  ASSERT_TRUE(waitFor([&] { return delegate.panel()->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return checker.state().done() != nullptr; }));
  // The empty line at the start, a longer one as projects are read, the idle icon at the end.
  std::vector<int> bars;
  for (const auto& arguments : drawn) bars.push_back(arguments.at(0).toInt());
  ASSERT_GE(bars.size(), 3u);
  EXPECT_EQ(bars.front(), 0);
  EXPECT_EQ(bars.back(), -1);
  EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](int bar) { return bar > 0; }));
  // Never the same picture twice in a row.
  EXPECT_EQ(std::adjacent_find(bars.begin(), bars.end()), bars.end());

  ASSERT_TRUE(waitFor([] { return !registeredItems().isEmpty(); }));
  const QString item = registeredItems().front();
  activate(item);
  ASSERT_TRUE(waitFor([&] { return !delegate.panel()->isVisible(); }));
  activate(item);
  ASSERT_TRUE(waitFor([&] { return delegate.panel()->isVisible(); }));

  host.kill();
  host.waitForFinished();
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const vantrel::testing::TempDir home;
  for (const auto& [name, value] : {std::pair<const char*, std::string>{"HOME", home.path()},
                                    {"XDG_DATA_HOME", home.folder(".local/share")},
                                    {"XDG_CONFIG_HOME", home.folder(".config")},
                                    {"XDG_CACHE_HOME", home.folder(".cache")},
                                    {"XDG_RUNTIME_DIR", home.folder("run")}}) {
    setenv(name, value.c_str(), 1);
  }
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  return RUN_ALL_TESTS();
}
