#pragma once

#include <QString>

#include "core/files/DesktopWords.h"

// The desktop's words of core/files/DesktopWords.h as the pages take them. Any thread.
namespace vantrel::desktopWords {

// The button that opens the file manager at a file or folder.
inline QString showInFolder() { return QString::fromUtf8(kShowInFolder); }

// The head of a page when the system refused a change of its own settings (the login
// item), followed by the system's reason. An autostart entry needs nobody's approval, so
// there is no sentence that sends the user to the system's settings.
inline QString systemDidNotChange(const QString& reason) {
  return QString::fromUtf8(kSystemDidNotChange) + reason;
}

}  // namespace vantrel::desktopWords
