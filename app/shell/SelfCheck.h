#pragma once

#include <QString>

namespace vantrel {

class AppDelegate;

// The scripted self-check of "--test <folder> <shots>": drives the application and ends
// the process with its verdict. Started from the event loop.
void selfCheck(AppDelegate& app, const QString& folder, const QString& shots);

}  // namespace vantrel
