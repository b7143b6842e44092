#include "app/shell/HelperLink.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <cerrno>
#include <utility>

namespace vantrel {
namespace {

// A handle on a process that stays its own even after the number is given to another.
int openProcessHandle(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

BusHelperLink::BusHelperLink(QDBusConnection bus, const std::optional<std::string>& identifier, qint64 pid)
    : bus_(std::move(bus)),
      prefix_(QString::fromStdString(identifier.value_or("app")) + QStringLiteral(".updater.")),
      pidText_(QString::number(pid)) {}

BusHelperLink::~BusHelperLink() { closeHelper(); }

QString BusHelperLink::notificationName(const QString& verb) const { return prefix_ + verb; }

void BusHelperLink::closeHelper() {
  if (helperFd_ >= 0) close(helperFd_);
  helperFd_ = -1;
  helperPid_ = 0;
}

std::variant<qint64, QString> BusHelperLink::open(const QString& program, const QStringList& arguments, bool activate) {
  // A desktop gives a newly started program's first window the focus by itself; there is
  // no activation to hand over beyond that.
  (void)activate;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // Started apart from this process (not its child), so that it outlives it: the helper
  // installs an update after the application has quit.
  qint64 pid = 0;
  if (!process.startDetached(&pid) || pid <= 1) {
    const QString error = process.errorString();
    return error.isEmpty() ? QStringLiteral("the process did not start") : error;
  }
  closeHelper();
  helperPid_ = pid;
  // Held from now on, so a later process that gets the same number is never taken for the
  // helper. A helper already gone leaves no handle and counts as ended.
  helperFd_ = openProcessHandle(static_cast<pid_t>(pid));
  return pid;
}

bool BusHelperLink::helperRunning() const { return helper().has_value(); }

std::optional<qint64> BusHelperLink::helper() const {
  if (helperFd_ < 0) return std::nullopt;
  pollfd ended{helperFd_, POLLIN, 0};
  int ready = 0;
  do ready = poll(&ended, 1, 0);
  while (ready < 0 && errno == EINTR);
  if (ready != 0) return std::nullopt;
  return helperPid_;
}

void BusHelperLink::post(const QString& verb) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                   QString::fromLatin1(kMember));
  signal << notificationName(verb) << pidText_;
  bus_.send(signal);
}

void BusHelperLink::observe(const QString& verb, std::function<void()> handler) {
  const QString name = notificationName(verb);
  const bool first = handlers_.find(name) == handlers_.end();
  handlers_[name] = std::move(handler);
  if (!first) return;
  // The bus delivers only this name with this process's pid as the object.
  bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QString::fromLatin1(kMember),
               QStringList{name, pidText_}, QStringLiteral("ss"), this, SLOT(received(QString, QString, QDBusMessage)));
}

void BusHelperLink::received(const QString& name, const QString& object, const QDBusMessage& message) {
  if (object != pidText_ || handlers_.find(name) == handlers_.end()) return;
  const auto expected = helper();
  if (!expected) return;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
  ask << message.service();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name, expected = *expected] {
    watcher->deleteLater();
    const QDBusPendingReply<uint> sender = *watcher;
    if (sender.isError() || static_cast<qint64>(sender.value()) != expected) return;
    // The helper may have ended (and its number passed on) while the bus answered.
    if (helper() != expected) return;
    const auto found = handlers_.find(name);
    if (found != handlers_.end()) found->second();
  });
}

}  // namespace vantrel
