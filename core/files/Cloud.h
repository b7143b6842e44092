#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Where a path lives among the cloud services, where the same cloud file would be on this
// machine, and whether a file is online only. Nothing here writes or throws: a failure of
// the file system reads as "no". Thread-safe.
//
// Homes: a path is the user's own when its second component is "Users" or "home" and
// its third is the last component of this machine's home folder. Links written on a Mac
// name homes under /Users, this machine keeps them under /home, and the same account
// name stands for the same person on both.
namespace Cloud {

// Where a path lies inside a cloud service.
struct Spot {
  std::string service;            // "Google Drive", "iCloud Drive", "Dropbox", or another provider's name
  std::string account;            // which account of the service; may be empty
  std::vector<std::string> rest;  // the components below the account's root folder; never empty
  friend bool operator==(const Spot&, const Spot&) = default;
};

// A folder on this machine where a spot's service keeps files, and whether it holds the
// same account as the spot (so the same file would be synced there).
struct Root {
  std::string path;
  bool same = false;
  friend bool operator==(const Root&, const Root&) = default;
};

// The spot of a path; nothing outside cloud folders and for a path that ends at an
// account's root folder.
std::optional<Spot> spot(const std::string& path);

// The service of a folder, also when the folder is an account's root itself.
std::optional<std::string> service(const std::string& folder);

// The folders of this machine where the spot's service keeps files. `path` is where
// the spot came from; `home` is this machine's home folder.
std::vector<Root> roots(const Spot& spot, const std::string& path, const std::vector<std::string>& dropboxRoots,
                        const std::string& home);

// Where this machine's copy of the same cloud file would be, in the same account.
std::vector<std::string> syncedPaths(const std::string& path);

// Whether `path` lies in this user's own home folder, as the Mac that wrote it or this
// machine names it (see Homes above); `home` is this machine's home folder.
bool isOwn(const std::string& path, const std::string& home);

// Where a copy may be: another account of the same service, or this user's home folder
// in place of another user's.
std::vector<std::string> possiblePaths(const std::string& path, const std::string& home);

// Whether the account's top folder is there, which tells a disconnected account (false)
// from a missing file (true).
bool topFolderExists(const Spot& spot, const std::string& path);

// The local Dropbox folders that the Dropbox client lists in ~/.dropbox/info.json; read
// once per process, on first use, and never again.
const std::vector<std::string>& dropboxRoots();
// The same, read now from the client's file in `home`: nothing for a missing or
// unreadable file, and for anything but an object of objects.
std::vector<std::string> dropboxRootsIn(const std::string& home);
// The accounts that the client's file in `home` lists ("personal", "business"), each
// with its folder ("root_path", else "path") when that is a text. Nothing for a missing
// or unreadable file, and for anything but an object of objects.
std::optional<std::map<std::string, std::optional<std::string>>> dropboxAccountsIn(const std::string& home);

// True when the file is a placeholder whose contents are only online: a regular file
// (following links) that is dataless, or that is empty or has no blocks and carries the
// "com.dropbox.placeholder" mark. Folders, missing paths and broken links are not.
// One stat and at most one attribute query; never throws; thread-safe.
bool isOnlineOnly(const std::string& path);
// The same for a file whose status (following links) is known already: no stat.
bool isOnlineOnly(const std::string& path, const struct stat& status);

}  // namespace Cloud
}  // namespace vantrel
