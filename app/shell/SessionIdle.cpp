/*
 * Finds how long the user has been idle by asking the session bus first and the X server second.
 * Without a bus connection `done` runs before sessionIdleSeconds returns; otherwise it runs later
 * from the event loop, once a reply, an error or the timeout arrives. Either way it is called
 * once.
 */
#include "app/shell/SessionIdle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdlib>
#include <memory>
#include <utility>

namespace vantrel {
namespace {

// The desktop's own service answers at once; a hung one must not hold an update for long.
constexpr int kIdleCallTimeout = 2000;  // ms

}  // namespace

std::optional<double> x11IdleSeconds() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  // `info` is declared after the display, so it is freed before the display closes.
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name), XCloseDisplay);
  if (!display) return std::nullopt;
  int event = 0;
  int error = 0;
  if (!XScreenSaverQueryExtension(display.get(), &event, &error)) return std::nullopt;
  const std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
  if (!info || !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get())) return std::nullopt;
  // X counts in milliseconds: 4500 becomes 4.5.
  return static_cast<double>(info->idle) / 1000;
}

void sessionIdleSeconds(QDBusConnection bus, std::function<void(std::optional<double>)> done) {
  if (!bus.isConnected()) {
    done(x11IdleSeconds());
    return;
  }
  const QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kIdleCallTimeout));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done = std::move(done)] {
    // Not deleted directly, because this lambda, `done` included, belongs to the watcher's own
    // connection.
    watcher->deleteLater();
    const QDBusPendingReply<uint> seconds = *watcher;
    if (seconds.isError()) {
      done(x11IdleSeconds());
      return;
    }
    done(static_cast<double>(seconds.value()));
  });
}

}  // namespace vantrel
