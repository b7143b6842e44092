#pragma once

// The few texts that name the desktop's own programs or settings as the ones that act,
// worded for this desktop in one place: the file manager where a Mac has Finder, the
// system where it has macOS. Everything else keeps its words as the pages have them.
namespace vantrel::desktopWords {

// The button that opens the file manager at a file or folder.
inline constexpr const char* kShowInFolder = "Show in Folder";
// The head of a page when the system refused a change of its own settings (the login
// item), before the system's reason. An autostart entry needs nobody's approval, so no
// sentence sends the user to the system's settings.
inline constexpr const char* kSystemDidNotChange = "The system didn't change that: ";

// An online-only file that only the user can bring down, through the sync app's own entry
// in the file manager.
inline constexpr const char* kMakeAvailableOffline =
    "Right-click it in the file manager and choose Make Available Offline.";
inline constexpr const char* kConnectOrByHand =
    "Connect Dropbox, or right-click it in the file manager and choose Make Available Offline";
// A file made immutable or append-only, which nothing may move until that is lifted.
inline constexpr const char* kLocked = "It's locked against changes. Unlock it first.";
inline constexpr const char* kCannotKeep =
    "That drive can't keep everything the system knows about it. It stayed where it was.";
inline constexpr const char* kNotInTrash =
    "It can't be reached in the Trash. Restore it from the Trash in the file manager.";
inline constexpr const char* kOnlineOnlyNow = "It's online only now. Download it in the file manager first.";

}  // namespace vantrel::desktopWords
