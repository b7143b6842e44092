#pragma once

#include <QStringList>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace vantrel::testing {

// HOME and the XDG folders inside `home`, and the offscreen platform; before the
// application object exists.
void useOwnHome(const TempDir& home);

// From now on the helper's log lines ("updater" category) are kept, and also printed.
void keepLogLines();
QStringList logLines();
void clearLogLines();
bool logged(const QString& line);

// Runs the main thread's events until `done` holds, or `seconds` pass; its answer.
bool waitUntil(const std::function<bool()>& done, double seconds = 10);

// An application folder as the build makes it: Info.json (identifier "app.example.Tool",
// version "1.0", build "7", executable "tool") and Helpers/Info.json naming the helper
// `helperID` (the application's followed by ".updater" unless given).
std::string applicationFolder(const TempDir& disk, const std::string& name,
                              const std::string& helperID = "app.example.Tool.updater");

}  // namespace vantrel::testing
