/*
 * Finds and starts an application folder's program, named by "executable" in its Info.json. Both
 * functions refuse a missing or empty name and one with a slash. applicationRuns compares resolved
 * paths through /proc, and openApplication starts the program detached, so it outlives the helper.
 */
#include "updater/Processes.h"

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/state/Info.h"

namespace vantrel::updater {

bool applicationRuns(const std::string& folder, pid_t except) {
  const auto executable = infoString(folder, "executable");
  if (!executable || executable->empty() || executable->find('/') != std::string::npos) return false;
  std::error_code error;
  // Resolved because the exe links in /proc give resolved paths; the weak form also accepts a
  // program file that is not there.
  const auto own = std::filesystem::weakly_canonical(std::filesystem::path(folder) / *executable, error);
  if (error) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t process = 0;
    const auto [end, bad] = std::from_chars(name.data(), name.data() + name.size(), process);
    // Only a name that is wholly a number is a process: "self" fails to parse and "12ab" stops
    // early.
    if (bad != std::errc() || end != name.data() + name.size()) continue;
    if (process == except || process == getpid()) continue;
    // Unreadable for other users' processes and for those that have ended; a program
    // replaced on disk since it started ends in " (deleted)" and lies in no folder.
    std::error_code unreadable;
    const auto program = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (unreadable || !program.is_absolute()) continue;
    if (program == own) return true;
  }
  return false;
}

std::optional<std::string> openApplication(const std::string& folder) {
  const auto executable = infoString(folder, "executable");
  if (!executable || executable->empty() || executable->find('/') != std::string::npos)
    return "Info.json names no program in " + folder + ".";
  const QString program = QString::fromStdString(folder + "/" + *executable);
  QProcess process;
  process.setProgram(program);
  process.setWorkingDirectory(QDir::homePath());
  // Only a failed start is reported; how the program fares afterwards is not seen here.
  if (!process.startDetached()) return process.errorString().toStdString();
  return std::nullopt;
}

}  // namespace vantrel::updater
