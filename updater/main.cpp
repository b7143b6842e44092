#include <QApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/state/Defaults.h"
#include "app/state/Info.h"
#include "app/state/Support.h"
#include "updater/Delegate.h"
#include "updater/ExitQueue.h"
#include "updater/Helper.h"
#include "updater/Log.h"
#include "updater/Notifications.h"
#include "updater/Processes.h"
#include "updater/Startup.h"
#include "updater/Windows.h"
#include "updater/update/Updater.h"

// The updater helper: started by the application with its folder and pid, it checks for
// updates, installs one when the application is idle or gone, and opens the application
// again. Exit status 2 after a failed start-up, 0 otherwise.

namespace vantrel::updater {
namespace {

[[noreturn]] void leave(int status) {
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void fail(const std::string& message) {
  qCCritical(updaterLog, "%s", message.c_str());
  std::fprintf(stderr, "updater: %s\n", message.c_str());
  leave(2);
}

// The update layer as the helper asks it.
class UpdaterLayer : public Layer {
 public:
  explicit UpdaterLayer(update::Updater& updater) : updater_(updater) {}
  bool canCheck() const override { return updater_.canCheck(); }
  std::shared_ptr<void> observeCanCheck(std::function<void()> changed) override {
    auto connection = std::make_shared<QMetaObject::Connection>(
        QObject::connect(&updater_, &update::Updater::canCheckChanged, &updater_, [changed] { changed(); }));
    return std::shared_ptr<void>(connection.get(), [connection](void*) { QObject::disconnect(*connection); });
  }
  void checkForUpdates() override { updater_.checkForUpdates(); }
  void checkForUpdatesInBackground() override { updater_.checkForUpdatesInBackground(); }

 private:
  update::Updater& updater_;
};

int helperMain(int argc, char** argv) {
  const std::string helperFolder = applicationFolder();
  const std::string ownID = ownIdentifier(helperFolder);
  setUpLog(ownID);
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);

  Startup startup;
  try {
    startup = readStartup(arguments, helperFolder);
  } catch (const StartupFailure& failure) {
    fail(failure.what());
  }
  if (!processExists(startup.pid) && !startup.installNowFlag) {
    qCInfo(updaterLog, "host already gone");
    return 0;
  }

  // Without a display the helper still checks, installs and reopens the application; only
  // its windows go unseen. Qt would otherwise end the process when it finds no display.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qCInfo(updaterLog, "no display: the helper's windows will not be seen");
  }
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  Notifications notifications(QDBusConnection::sessionBus(), startup.ownID, startup.pidText, startup.pid);
  if (!notifications.connected()) qCCritical(updaterLog, "no session bus: the app cannot be asked or told anything");
  ExitQueue hostExitQueue;
  Windows windows(QString::fromStdString(infoString(startup.hostPath, "name").value_or("The app")),
                  QString::fromStdString(infoString(startup.hostPath, "version").value_or("?")));
  Helper::World world;
  world.post = [&notifications](const std::string& verb) { notifications.post(verb); };
  world.hostAlive = [pid = startup.pid] { return processExists(pid); };
  world.hostBack = [folder = startup.hostPath, pid = startup.pid] { return applicationRuns(folder, pid); };
  world.openHost = [folder = startup.hostPath] { return openApplication(folder); };
  world.terminate = [] { QCoreApplication::quit(); };
  world.bringToFront = [&windows] { windows.bringToFront(); };
  world.exit = leave;
  world.hostDefaults = []() -> std::shared_ptr<const Defaults> { return settingsFile(Support::normal().settings); };
  Helper helper(startup, std::move(world), hostExitQueue);

  Delegate delegate(helper);
  update::Updater updater(startup.hostPath, delegate, windows);
  UpdaterLayer layer(updater);
  helper.setLayer(layer);
  if (const auto error = updater.start()) fail(std::string(update::Updater::kName) + " did not start: " + *error);

  const double interval = helper.isCanary() ? 3600 : 86400;
  if (updater.checkInterval() != interval) updater.setCheckInterval(interval);
  qCInfo(updaterLog, "checks every %ld s", static_cast<long>(interval));
  qCInfo(updaterLog, "started for %s build %s, pid %d", startup.hostID.c_str(), startup.hostBuild.c_str(),
         static_cast<int>(startup.pid));

  notifications.observe("check", [&helper] { helper.onMain([&helper] { helper.userCheck(); }); });
  notifications.observe("idle-yes", [&helper] { helper.onMain([&helper] { helper.installNow("the app is idle"); }); });
  notifications.observe("idle-no", [] { qCInfo(updaterLog, "the app is busy; asking again later"); });

  hostExitQueue.watch(startup.pid, [&helper] { helper.hostExited(); });
  // Gone before the watch began (or already at start, during a rescue): handled once.
  if (!processExists(startup.pid)) hostExitQueue.run([&helper] { helper.hostExited(); });

  helper.onMain([&helper, &updater, first = startup.first] {
    if (first == Startup::First::userCheck)
      helper.userCheck();
    else if (first == Startup::First::backgroundCheck)
      updater.checkForUpdatesInBackground();
  });
  QApplication::exec();
  // The application quit on its own: an update still held is installed now, without it.
  updater.applicationWillTerminate();
  // Ends here, before the objects above go: the thread that waits for the application may
  // still hold work that calls them, and the helper has nothing left to save.
  leave(0);
}

}  // namespace
}  // namespace vantrel::updater

int main(int argc, char** argv) { return vantrel::updater::helperMain(argc, argv); }
