/*
 * Tracks whether earlier launches ended properly, starts and answers the updater helper, and
 * offers problem reports. start() reads the marks the last run left in the settings before writing
 * its own; terminated() clears them on an ordinary quit, launchedWell() just the count. Two bad
 * runs in a row make a rescue, in which the helper is told to update at once and its idle question
 * gets a yes. Clock, settings, helper link and crash lookup come in through Services, which
 * shared() fills for the application.
 */
#include "app/shell/Tack.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "app/shell/CrashReports.h"
#include "app/shell/SessionIdle.h"
#include "app/state/Info.h"
#include "app/state/ProblemReport.h"
#include "app/state/Support.h"
#include "app/ui/CrashPrompt.h"
#include "app/ui/ProblemReportWindow.h"

namespace vantrel {
namespace {

const QString kLaunchedAt = QStringLiteral("TackLaunchedAt");
const QString kRunning = QStringLiteral("TackRunning");
const QString kBadLaunches = QStringLiteral("TackBadLaunches");
const QString kUpdateRelaunch = QStringLiteral("TackUpdateRelaunch");
const QString kAskedCrash = QStringLiteral("TackAskedCrash");
const QString kCanary = QStringLiteral("TackCanary");
const QString kIdleSeconds = QStringLiteral("TackIdleSeconds");

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Takes whole numbers and text holding one, so " 3 " gives 3. Text such as "3x", another type or a
// missing key gives 0.
std::int64_t readInt64(const Defaults& defaults, const QString& key) {
  const QVariant value = defaults.value(key);
  bool number = false;
  qlonglong read = 0;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      read = value.toLongLong(&number);
      break;
    case QMetaType::QString:
      read = value.toString().trimmed().toLongLong(&number);
      break;
    default:
      break;
  }
  return number ? read : 0;
}

// The name the user knows the application by.
QString applicationName() {
  if (const auto name = infoString("name")) return QString::fromStdString(*name);
  return QCoreApplication::applicationName();
}

// This copy's facts for a problem report, with the summary of its newest crash of the
// last seven days.
ProblemReport::Facts reportFacts() {
  ProblemReport::Facts facts = ProblemReport::Facts::thisCopy();
  // Searched for when this is called, not when the facts are made, so the seven days count back
  // from that moment.
  facts.crash = []() -> std::optional<nlohmann::json> {
    constexpr double kWeek = 7 * 86400;
    const auto found = CrashReports::newest(CrashReports::folder(), applicationName().toStdString(),
                                            infoString("identifier"), secondsSince1970() - kWeek);
    if (!found) return std::nullopt;
    return CrashReports::summary(*found);
  };
  return facts;
}

void showCrashPrompt(Tack& tack) {
  const CrashPrompt prompt = crashPrompt(applicationName());
  prompt.box->raise();
  prompt.box->activateWindow();
  prompt.box->exec();
  if (prompt.box->clickedButton() == prompt.report) tack.openReportWindow(true);
}

}  // namespace

// Counts launches whose predecessor left its running mark behind. After one such run 0 becomes 1,
// after a second 1 becomes 2, which isRescue accepts; an ordinary quit in between brings it back
// to 0.
std::int64_t nextBadLaunches(bool previousStillRunning, std::int64_t stored) {
  if (!previousStillRunning) return 0;
  // A count already at its largest stays there: it is a rescue either way.
  if (stored >= std::numeric_limits<std::int64_t>::max()) return stored;
  // A negative count is no count someone could have written: start afresh.
  return stored < 0 ? 1 : stored + 1;
}

bool isRescue(std::int64_t badLaunches) { return badLaunches > 1; }

Tack::Tack(Services services) : services_(std::move(services)) {}

// Built once, on the first call. The command line is read just then: without an application object
// the arguments stay empty, and start() would miss --update-now and --install-now.
Tack& Tack::shared() {
  static Tack tack([] {
    Services services;
    services.defaults = settingsFile(support().settings);
    services.now = secondsSince1970;
    services.folder = applicationFolder();
    // Kept to the end of the process, like the rest of the shared instance: its bus
    // connections must not be torn down after the application object has gone.
    services.helper = std::shared_ptr<HelperLink>(
        new BusHelperLink(QDBusConnection::sessionBus(), infoString("identifier"), getpid()), [](HelperLink*) {});
    services.sessionIdle = [](std::function<void(std::optional<double>)> done) {
      sessionIdleSeconds(QDBusConnection::sessionBus(), std::move(done));
    };
    services.log = [](const QString& line) { qWarning("%s", qPrintable(line)); };
    services.newestCrash = [](double since) -> std::optional<std::string> {
      const auto found = CrashReports::newest(CrashReports::folder(), applicationName().toStdString(),
                                              infoString("identifier"), since);
      if (!found) return std::nullopt;
      // Keeps the file name alone. Without a slash rfind gives npos, npos + 1 is 0, and the whole
      // text stays.
      return found->substr(found->rfind('/') + 1);
    };
    services.askAboutCrash = [] { showCrashPrompt(Tack::shared()); };
    if (QCoreApplication::instance()) services.arguments = QCoreApplication::arguments();
    return services;
  }());
  return tack;
}

void Tack::start() {
  if (started_) return;
  started_ = true;
  Defaults& d = *services_.defaults;

  // Read before the lines below replace them; the crash search further down needs the previous
  // launch's time.
  const double previousLaunch = readDouble(d, kLaunchedAt, 0);
  const bool previousRunning = readBool(d, kRunning, false);
  const std::int64_t bad = nextBadLaunches(previousRunning, readInt64(d, kBadLaunches));
  d.setValue(kBadLaunches, static_cast<qlonglong>(bad));
  // Stays set until terminated() clears it. A crash or SIGKILL never gets there, which the next
  // start() reads as a bad end.
  d.setValue(kRunning, true);
  d.setValue(kLaunchedAt, services_.now());
  rescuing_ = isRescue(bad);
  d.remove(kUpdateRelaunch);

  // Handlers first, then the helper, which may send its requests as soon as it runs.
  observeHelper();
  QStringList helper;
  if (rescuing_ || services_.arguments.contains(QStringLiteral("--update-now"))) helper << QStringLiteral("--now");
  if (rescuing_ || services_.arguments.contains(QStringLiteral("--install-now")))
    helper << QStringLiteral("--install-now");
  launchHelper(readBool(d, kCanary, false), helper, false);

  if (auto* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit, &context_, [this] { terminated(); });
  // SIGTERM already reaches the ordinary quit through the shell's signal pipe.
  QTimer::singleShot(kGoodLaunchMs, &context_, [this] { launchedWell(); });

  // After an ordinary quit no crash is looked for; otherwise the search begins at the previous
  // launch, so older crashes are not asked about.
  if (!previousRunning) return;
  const auto crash = services_.newestCrash(previousLaunch);
  if (!crash) return;
  const QVariant asked = d.value(kAskedCrash);
  if (asked.typeId() == QMetaType::QString && asked.toString().toStdString() == *crash) return;
  // Stored before anything shows: a crash is asked about once, whatever the answer.
  d.setValue(kAskedCrash, QString::fromStdString(*crash));
  QTimer::singleShot(kCrashPromptMs, &context_, [this] { services_.askAboutCrash(); });
}

// With the folder /opt/app and the name Vantrel this gives /opt/app/Helpers/Vantrel Updater. The
// name comes from that folder's own information, else from Qt.
QString Tack::helperPath() const {
  const auto name = infoString(services_.folder, "name");
  const QString shown = name ? QString::fromStdString(*name) : QCoreApplication::applicationName();
  return QString::fromStdString(services_.folder) + QStringLiteral("/Helpers/") + shown + QStringLiteral(" Updater");
}

void Tack::launchHelper(bool canary, const QStringList& arguments, bool activate) {
  // Without an update feed this copy takes no updates, and says nothing about it.
  if (!infoHas(services_.folder, ProblemReport::kFeed)) return;
  const QString path = helperPath();
  if (!QFileInfo::exists(path)) {
    services_.log(QStringLiteral("Tack: no updater helper at %1").arg(path));
    return;
  }
  QStringList all = {QStringLiteral("--host"), QString::fromStdString(services_.folder), QStringLiteral("--pid"),
                     QString::number(getpid())};
  if (canary) all << QStringLiteral("--canary");
  all << arguments;
  const auto opened = services_.helper->open(path, all, activate);
  if (const auto* error = std::get_if<QString>(&opened))
    services_.log(QStringLiteral("Tack: updater helper did not open: %1").arg(*error));
}

// A running helper is told to check; otherwise one is started and activated. `canary` matters only
// in the second case.
void Tack::checkForUpdates(bool canary) {
  if (services_.helper->helperRunning()) {
    services_.helper->post(QStringLiteral("check"));
    return;
  }
  launchHelper(canary, {QStringLiteral("--check")}, true);
}

void Tack::observeHelper() {
  services_.helper->observe(QStringLiteral("quit-host"), [this] { quitHost(); });
  // The link keeps its handlers: they hold it weakly, or it would keep itself.
  services_.helper->observe(QStringLiteral("idle-ask"), [this, link = std::weak_ptr<HelperLink>(services_.helper)] {
    // The answer may come after this handler has returned, so the link is looked up again then; if
    // it has gone, nothing is posted.
    answerIdle([link](bool yes) {
      if (const auto helper = link.lock()) helper->post(yes ? QStringLiteral("idle-yes") : QStringLiteral("idle-no"));
    });
  });
}

void Tack::quitHost() {
  // On disk before anything starts to quit: the next launch sees why this run ended.
  services_.defaults->setValue(kUpdateRelaunch, true);
  quitForUpdate();
}

// A rescue says yes at once, without looking at idle time or safeToRelaunch(), so that a copy that
// keeps failing can be replaced.
void Tack::answerIdle(std::function<void(bool)> done) {
  if (rescuing_) {
    done(true);
    return;
  }
  services_.sessionIdle(
      [this, alive = QPointer<QObject>(&context_), done = std::move(done)](std::optional<double> idle) {
        // `alive` is tested first, since idleSeconds() reads this object and the answer can
        // outlive it. An unknown idle time counts as no. With the default of 900, 899 seconds say
        // no and 900 go on to safeToRelaunch().
        if (!alive || !idle || *idle < idleSeconds()) {
          done(false);
          return;
        }
        done(safeToRelaunch());
      });
}

double Tack::idleSeconds() const {
  const double seconds = readDouble(*services_.defaults, kIdleSeconds, 900);
  // A negative setting counts as 0, so any known idle time is long enough.
  return seconds < 0 ? 0 : seconds;
}

void Tack::terminated() {
  services_.defaults->setValue(kRunning, false);
  services_.defaults->setValue(kBadLaunches, 0);
}

// Runs kGoodLaunchMs after start(). kRunning stays set, so a crash later in this run makes the
// next count 1, which is no rescue.
void Tack::launchedWell() {
  services_.defaults->setValue(kBadLaunches, 0);
  rescuing_ = false;
}

// Returns only without --tack-report. Otherwise it ends the process: 0 after printing alone or a
// successful send, 1 after a failed one. The payload printed is the one sent.
void Tack::reportFromCommandLine(const QStringList& arguments) {
  const auto at = arguments.indexOf("--tack-report");
  if (at < 0) return;
  const std::string message = at + 1 < arguments.size() ? arguments[at + 1].toStdString() : std::string();
  const auto facts = reportFacts();
  const auto report = ProblemReport::payload(facts, message, "", ProblemReport::Crash::include);
  std::cout << ProblemReport::pretty(report) << '\n' << std::flush;
  if (!arguments.contains("--send")) std::exit(0);
  const auto outcome = ProblemReport::send(facts, report);
  if (outcome == ProblemReport::Outcome::sent) {
    std::cout << "sent\n" << std::flush;
    std::exit(0);
  }
  std::cout << "not sent\n" << std::flush;
  std::cerr << ProblemReport::sentence(outcome) << '\n';
  std::exit(1);
}

ProblemReportWindow* Tack::reportWindow() const { return reportWindow_.data(); }

void Tack::openReportWindow(bool crash) {
  if (!reportWindow_) {
    reportWindow_ = new ProblemReportWindow(reportFacts, ProblemReportWindow::poolSender());
    // Widgets must go before the application object, and the shared instance outlives that object,
    // so the window is deleted at aboutToQuit.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     [] { delete Tack::shared().reportWindow_.data(); });
  }
  reportWindow_->present(crash);
}

}  // namespace vantrel
