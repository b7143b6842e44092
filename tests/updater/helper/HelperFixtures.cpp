/*
 * Collects log messages through a Qt message handler into one mutex-guarded list, which callers
 * read as copies, and polls conditions while events keep running. It also redirects the process's
 * home and writes small application folders. The list outlives a single test, so earlier lines
 * stay until cleared.
 */
#include "tests/updater/helper/HelperFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <cstdlib>

namespace vantrel::testing {
namespace {

// Guards the list because Qt calls the handler on whichever thread logs.
QMutex linesMutex;
QStringList lines;
QtMessageHandler previousHandler = nullptr;

void keepLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category && QString::fromLatin1(context.category) == QStringLiteral("updater")) {
    const QMutexLocker lock(&linesMutex);
    lines << message;
  }
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void useOwnHome(const TempDir& home) {
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.folder("config").c_str(), 1);
  setenv("XDG_DATA_HOME", home.folder("data").c_str(), 1);
  setenv("XDG_CACHE_HOME", home.folder("cache").c_str(), 1);
  setenv("XDG_STATE_HOME", home.folder("state").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Call once: a second call would store keepLine as its own predecessor, and it would recurse
// endlessly.
void keepLogLines() { previousHandler = qInstallMessageHandler(keepLine); }

QStringList logLines() {
  const QMutexLocker lock(&linesMutex);
  return lines;
}

void clearLogLines() {
  const QMutexLocker lock(&linesMutex);
  lines.clear();
}

// Matches a whole line exactly, not a part of one.
bool logged(const QString& line) { return logLines().contains(line); }

bool waitUntil(const std::function<bool()>& done, double seconds) {
  QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
  // The condition is tested before the deadline, so even zero seconds gives it one check.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

std::string applicationFolder(const TempDir& disk, const std::string& name, const std::string& helperID) {
  disk.write(
      name + "/Info.json",
      R"({"identifier": "app.example.Tool", "name": "Tool", "version": "1.0", "build": "7", "executable": "tool"})");
  // The identifier is pasted in unescaped, so it must hold no quotes or backslashes.
  disk.write(name + "/Helpers/Info.json", R"({"identifier": ")" + helperID + R"("})");
  return disk / name;
}

}  // namespace vantrel::testing
