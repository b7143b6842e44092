#pragma once

#include <QString>

// The few texts that name the desktop's own programs or settings as the ones that act,
// worded for this desktop in one place. Everything else keeps its words as the pages have
// them. Any thread.
namespace vantrel::desktopWords {

// The button that opens the file manager at a file or folder.
inline QString showInFolder() { return QStringLiteral("Show in Folder"); }

// The head of a page when the system refused a change of its own settings (the login
// item), followed by the system's reason. An autostart entry needs nobody's approval, so
// there is no sentence that sends the user to the system's settings.
inline QString systemDidNotChange(const QString& reason) {
  return QStringLiteral("The system didn't change that: ") + reason;
}

}  // namespace vantrel::desktopWords
