/*
 * Turns the command line and the Info.json files into a Startup, or throws at the first thing that
 * does not fit. readStartup goes from the application folder to the identifiers and then to the
 * pid, each step using what the one before it settled. The build number and the optional flags
 * come last and cannot stop the start.
 */
#include "updater/Startup.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/state/Info.h"

namespace vantrel::updater {
namespace {

// The path with symbolic links resolved; empty when it does not exist.
std::string resolved(const std::string& path) {
  std::error_code error;
  // canonical fails for a path that does not exist, which readStartup then turns into a
  // StartupFailure.
  const auto canonical = std::filesystem::canonical(path, error);
  return error ? std::string() : canonical.lexically_normal().string();
}

}  // namespace

std::optional<std::string> argumentAfter(const std::vector<std::string>& arguments, std::string_view flag) {
  const auto found = std::find(arguments.begin(), arguments.end(), flag);
  if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
  // The next argument is taken whatever it looks like: in "--host --check" the value is "--check".
  return *(found + 1);
}

bool hasArgument(const std::vector<std::string>& arguments, std::string_view flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<pid_t> readPid(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would accept a minus sign itself, so this check is what refuses "+-42" once the
  // plus is removed.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // 64 bits wide so that 4294967338 is seen as too large below instead of wrapping to 42.
  std::int64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  // To kill(), 0 and negative numbers mean groups of processes, and 1 is the init process; none
  // can be the application.
  if (value > std::numeric_limits<std::int32_t>::max() || value <= 1) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::string ownIdentifier(const std::string& helperFolder) {
  const auto identifier = infoString(helperFolder, "identifier");
  return identifier && !identifier->empty() ? *identifier : "updater";
}

Startup readStartup(const std::vector<std::string>& arguments, const std::string& helperFolder) {
  Startup startup;
  startup.ownID = ownIdentifier(helperFolder);
  const auto host = argumentAfter(arguments, "--host");
  if (!host) throw StartupFailure("no --host");

  startup.hostPath = resolved(*host);
  // For a helper in "/opt/app/Helpers" this is "/opt/app". The comparison below is of plain text,
  // so both sides must be resolved and normalized.
  const std::string ownApplication =
      std::filesystem::path(helperFolder).lexically_normal().parent_path().lexically_normal().string();
  const auto hostID = startup.hostPath.empty() ? std::nullopt : infoString(startup.hostPath, "identifier");
  if (startup.hostPath != ownApplication || !hostID || hostID->empty())
    throw StartupFailure("--host is not the app this helper sits in");
  startup.hostID = *hostID;
  // A helper without an identifier fails here too: its fallback "updater" lacks the application's
  // part.
  if (startup.ownID != startup.hostID + ".updater") throw StartupFailure("this helper's id is not <app id>.updater");

  const auto pidArgument = argumentAfter(arguments, "--pid");
  const auto pid = pidArgument ? readPid(*pidArgument) : std::nullopt;
  if (!pid) throw StartupFailure("no --pid");
  startup.pid = *pid;
  startup.pidText = std::to_string(*pid);

  startup.hostBuild = infoString(startup.hostPath, "build").value_or("?");
  startup.canaryFlag = hasArgument(arguments, "--canary");
  startup.installNowFlag = hasArgument(arguments, "--install-now");
  if (hasArgument(arguments, "--check"))
    startup.first = Startup::First::userCheck;
  else if (hasArgument(arguments, "--now"))
    startup.first = Startup::First::backgroundCheck;
  return startup;
}

// Only ESRCH means there is no such process; EPERM, for one, comes from a process that exists.
bool processExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace vantrel::updater
