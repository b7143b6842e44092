#pragma once

#include <QDBusConnection>
#include <functional>
#include <optional>

namespace vantrel {

// Seconds since the user's last input in this session: the desktop's screen saver service
// on the session bus (org.freedesktop.ScreenSaver.GetSessionIdleTime), else the X server's
// screen saver extension. `done` gets the answer on the main thread, none when neither
// knows. The bus is asked without waiting for it; the X server, when asked, answers at once.
void sessionIdleSeconds(QDBusConnection bus, std::function<void(std::optional<double>)> done);

// The X server's screen saver extension alone: none without an X display or the extension.
std::optional<double> x11IdleSeconds();

}  // namespace vantrel
