#include "app/shell/Launch.h"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "app/shell/AppDelegate.h"
#include "app/shell/Arguments.h"
#include "app/shell/CrashReports.h"
#include "app/shell/IdleInhibit.h"
#include "app/shell/Quit.h"
#include "app/shell/SelfCheck.h"
#include "app/shell/SignalPipe.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/SystemDialogs.h"
#include "app/shell/Tack.h"
#include "app/shots/Shots.h"
#include "app/state/Background.h"
#include "app/state/Checker.h"
#include "app/state/Info.h"
#include "app/state/Support.h"
#include "app/ui/CopyTarget.h"
#include "core/online/Dropbox.h"
#include "core/online/Online.h"

namespace vantrel {
namespace {

// How long background jobs still running at quit get to notice they were cancelled.
constexpr int kGrace = 2000;  // ms

void reportCrashes() {
  CrashReports::Identity identity;
  identity.name = infoString("name").value_or("Vantrel");
  identity.identifier = infoString("identifier").value_or("");
  identity.version = infoString("version").value_or("");
  identity.program = QCoreApplication::applicationFilePath().section('/', -1).toStdString();
  if (!CrashReports::install(CrashReports::folder(), identity))
    qWarning("Vantrel: crash reports cannot be written to %s", CrashReports::folder().c_str());
}

int runApplication(QApplication& application, const Arguments& arguments) {
  if (arguments.test) {
    replaceSupport(Support::forTest(getpid()));
    CopyTarget::holdInProcess();
  } else {
    // Before anything else can crash. The self-check's crashes stay in its own output.
    reportCrashes();
    // Only a self-check talks to a loopback Dropbox: a normal run's sign-ins and downloads
    // go to Dropbox whatever its environment says.
    Dropbox::refuseTestServer();
  }
  // First of all, so that a termination signal from now on reaches the quit path.
  SignalPipe pipe;
  const QString socket = SingleInstance::socketFor(QString::fromStdString(support().instance));
  if (SingleInstance::forward(socket, arguments.folders)) return 0;
  SingleInstance instance;
  if (!instance.listen(socket)) qWarning("Vantrel: later launches cannot reach this one at %s", qPrintable(socket));

  // Made first, so destroyed last: it outlives everything whose jobs it runs.
  Background background;
  SystemDialogs dialogs;
  Checker checker(background, dialogs);
  dialogs.setChecked([&checker]() -> std::optional<std::string> {
    if (const auto& shown = checker.shown()) return shown->root;
    return std::nullopt;
  });
  checker.awake = std::make_shared<IdleInhibit>();
  // The Dropbox sign-in happens in the user's own browser.
  checker.dropbox().services().browser = [](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
  };
  AppDelegate delegate(checker, arguments.test ? AppDelegate::Mode::test : AppDelegate::Mode::normal);
  Quit quit(checker, [] { QCoreApplication::quit(); });

  QObject::connect(&pipe, &SignalPipe::terminate, &quit, &Quit::request);
  QObject::connect(&delegate, &AppDelegate::quitAsked, &quit, &Quit::request);
  // The session ending (logout) is one more way to quit.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &quit, &Quit::request);
  QObject::connect(&instance, &SingleInstance::opened, &delegate, &AppDelegate::open);

  delegate.open(arguments.folders);
  QTimer::singleShot(0, &delegate, &AppDelegate::launched);
  // Downloaded copies of online-only files are kept for 30 days.
  background.start(Priority::background, &delegate, [](const Task&) { Online::clear(30); });
  if (arguments.selfCheckFolder && arguments.selfCheckShots) {
    QTimer::singleShot(0, &delegate,
                       [&delegate, folder = *arguments.selfCheckFolder, shots = *arguments.selfCheckShots] {
                         selfCheck(delegate, folder, shots);
                       });
  }
  const int status = application.exec();

  // Whatever still runs in the background is asked to stop and given a moment. Jobs that
  // do not end in time still use the Checker and its stores: the process then ends
  // without destroying anything (every store is written atomically, so nothing is lost).
  background.cancelAll();
  if (!background.waitForDone(kGrace)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int launch(int argc, char** argv) {
  QStringList words;
  for (int n = 0; n < argc; ++n) words.append(QString::fromLocal8Bit(argv[n]));
  Tack::reportFromCommandLine(words);
  // The screenshot mode makes an application object of its own.
  if (Arguments::read(words).shots) return runShots(argc, argv);

  QApplication application(argc, argv);
  QApplication::setApplicationName("Vantrel");
  QApplication::setQuitOnLastWindowClosed(false);
  // Read after Qt has taken its own options (-platform, -style ...) out.
  return runApplication(application, Arguments::read(QCoreApplication::arguments()));
}

}  // namespace vantrel
