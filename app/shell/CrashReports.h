#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantrel::CrashReports {

// Where this application's crash reports lie: $XDG_STATE_HOME/Vantrel/DiagnosticReports.
std::string folder();

// What a report says of the program that crashed.
struct Identity {
  std::string name;        // the application's name; reports are named after it
  std::string identifier;  // the bundle identifier the header carries
  std::string version;
  std::string program;  // the program's own name, without its folder
};

// Installs, once per process, the handler that writes a report into `folder` (made 0700
// when missing) when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or
// SIGTRAP, then lets the signal end the process as it would have. Everything the handler
// needs (the folder's descriptor, the module list's descriptor, its buffers and an
// alternate signal stack for the calling thread, so that a stack overflow is reported
// too) is made here, on the thread that calls it: the main thread, early at launch.
// A report holds the crashing thread's frames and the loaded modules' names, never an
// environment, an argument or a folder path. False when the folder cannot be made or
// opened; the program then runs without reports.
bool install(const std::string& folder, const Identity& identity);

// The path of the newest report of the application `name` in `folder` modified strictly
// after `since` (seconds since 1970) whose header names no other bundle than
// `identifier`; nothing when there is none or the folder cannot be listed.
std::optional<std::string> newest(const std::string& folder, const std::string& name,
                                  const std::optional<std::string>& identifier, double since);

// Whether the report at `path` belongs to the application `identifier`: a header that
// cannot be read or names no bundle counts as ours, one that cannot be opened does not.
bool isOwn(const std::string& path, const std::optional<std::string>& identifier);

// The file's modification time in seconds since 1970; a very early time when unknown.
double modified(const std::string& path);

// The small summary of the report at `path` that a problem report carries: the header's
// versions, time and kind, the body's exception, termination (indicator, namespace and code
// only) and "asi", and the lines of the crashed thread's first 40 frames. Nothing when the
// file is not a header line and a body that are both JSON objects.
std::optional<nlohmann::json> summary(const std::string& path);

// One frame as "<image name> <symbol>", or "<image name> +0x<offset>" without a symbol;
// "?" for an image that `images` does not name.
std::string frameLine(const nlohmann::json& frame, const nlohmann::json& images);

}  // namespace vantrel::CrashReports
