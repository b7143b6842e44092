/*
 * Works out which cloud service and account a path belongs to, then matches that against the
 * folders of this machine. spot splits the path, roots lists the local folders of that service and
 * flags those of the same account, and syncedPaths, possiblePaths and topFolderExists join those
 * folders with the spot's rest. The Dropbox client's own list of folders is cached for the process
 * by dropboxRoots. The online-only check stands apart and goes by file status and attributes.
 */
#include "core/files/Cloud.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/files/Link.h"
#include "core/platform/Dataless.h"
#include "core/platform/Drives.h"
#include "core/platform/FileError.h"
#include "core/platform/Folders.h"
#include "core/platform/Json.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Text.h"
#include "core/platform/Xattr.h"

namespace vantrel::Cloud {
namespace {

using Parts = std::vector<std::string>;

// Without a hyphen find gives npos, and substr then keeps the whole name.
std::string providerOf(const std::string& folder) { return folder.substr(0, folder.find('-')); }

// "Dropbox (Studio)", "Studio Dropbox" and "Dropbox-Studio" all hold the account Studio.
std::string dropboxAccount(std::string name) {
  // The search resumes at the same index because erase moves the following text there. A plain
  // "Dropbox" ends as an empty account.
  for (auto at = name.find("Dropbox"); at != std::string::npos; at = name.find("Dropbox", at)) {
    name.erase(at, 7);
  }
  const auto trimmed = [](char c) { return c == ' ' || c == '-' || c == '(' || c == ')'; };
  while (!name.empty() && trimmed(name.back())) name.pop_back();
  std::size_t start = 0;
  while (start < name.size() && trimmed(name[start])) ++start;
  return name.substr(start);
}

Parts after(const Parts& parts, std::size_t first) {
  return first < parts.size() ? Parts(parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end()) : Parts{};
}

// Keeps the rule that a spot's rest is never empty; roots and topFolderExists call rest.front()
// without checking.
std::optional<Spot> spotOf(const std::string& service, const std::string& account, Parts rest) {
  if (rest.empty()) return std::nullopt;
  return Spot{service, account, std::move(rest)};
}

std::string lastComponent(const std::string& path) { return PathParts::of(path).name; }

bool isOwn(const Parts& parts, const std::string& home) {
  return parts.size() >= 3 && (parts[1] == "Users" || parts[1] == "home") && text::same(parts[2], lastComponent(home));
}

// Another user's home folder on the machine that wrote the path.
bool inSomeHome(const Parts& parts) {
  return parts.size() >= 3 && (parts[1] == "Users" || parts[1] == "home") && parts[2] != "Shared";
}

Parts listing(const std::string& folder) {
  Parts names = Lookup::entries(folder).value_or(Parts{});
  // The listing order of a folder is the file system's; sorted, answers stay the same.
  std::sort(names.begin(), names.end(), text::Before{});
  return names;
}

}  // namespace

std::optional<std::map<std::string, std::optional<std::string>>> dropboxAccountsIn(const std::string& home) {
  std::map<std::string, std::optional<std::string>> accounts;
  try {
    const Bytes bytes = SafeFiles::readWhole(joinPath(home, ".dropbox/info.json"));
    const json::Json info = json::parse(asText(bytes));
    if (!info.is_object()) return std::nullopt;
    for (const auto& [key, account] : info.items()) {
      // find and value below need an object, so one entry of another kind discards the whole file.
      if (!account.is_object()) return std::nullopt;
    }
    for (const auto& [key, account] : info.items()) {
      const auto rootPath = account.find("root_path");
      // A root_path that is present wins even when it is no string; the account is then listed
      // without a folder and "path" is not tried.
      const auto& value = rootPath != account.end() ? *rootPath : account.value("path", json::Json());
      accounts[key] = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
    }
  } catch (const FileError&) {
    return std::nullopt;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
  return accounts;
}

std::vector<std::string> dropboxRootsIn(const std::string& home) {
  std::vector<std::string> found;
  const auto accounts = dropboxAccountsIn(home);
  if (!accounts) return found;
  for (const auto& [key, folder] : *accounts) {
    if (folder) found.push_back(*folder);
  }
  return found;
}

// The first rule that matches decides, even if nothing is left below the root. CloudStorage comes
// first, so a folder called Dropbox inside a Google Drive account still counts as Google Drive.
std::optional<Spot> spot(const std::string& path) {
  const Parts parts = pathComponents(path);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] != "CloudStorage") continue;
    const std::string& folder = parts[i + 1];
    const std::string provider = providerOf(folder);
    const std::string service = provider == "GoogleDrive"   ? "Google Drive"
                                : provider == "iCloudDrive" ? "iCloud Drive"
                                                            : provider;
    // Other providers keep the whole folder name as account, which roots compares with whole names
    // again. For Dropbox, CloudStorage/Dropbox-Studio/a.mov gives the account Studio and the rest
    // a.mov.
    return spotOf(service, provider == "Dropbox" ? dropboxAccount(folder) : folder, after(parts, i + 2));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Two steps on, to skip the app's container folder such as com~apple~CloudDocs.
    if (parts[i] == "Mobile Documents") return spotOf("iCloud Drive", "", after(parts, i + 2));
  }
  // Google Drive's own volume, at /Volumes/GoogleDrive… or under a Linux media root.
  if (parts.size() >= 3) {
    if (const auto drive = Drives::split(path, {}); drive && drive->name.starts_with("GoogleDrive")) {
      return spotOf("Google Drive", "", pathComponents(drive->rest.empty() ? "" : drive->rest.substr(1)));
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "Dropbox" || part.ends_with(" Dropbox") || part.starts_with("Dropbox (")) {
      return spotOf("Dropbox", dropboxAccount(part), after(parts, i + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> service(const std::string& folder) {
  // The added component gives spot a non-empty rest, so an account's root folder gets an answer
  // too.
  auto found = spot(folder + "/x");
  if (!found) return std::nullopt;
  return found->service;
}

std::vector<Root> roots(const Spot& spot, const std::string& path, const std::vector<std::string>& dropbox,
                        const std::string& home) {
  const Parts parts = pathComponents(path);
  const bool own = isOwn(parts, home);
  const std::string storage = joinPath(home, "Library/CloudStorage");
  std::string provider = spot.service;
  // Folder names carry no space: "Google Drive" has to become "GoogleDrive" to equal what
  // providerOf returns.
  std::erase(provider, ' ');
  Parts kept;
  for (auto& name : listing(storage)) {
    if (providerOf(name) == provider) kept.push_back(std::move(name));
  }

  std::vector<Root> out;
  if (spot.service == "Dropbox") {
    std::vector<std::string> candidates;
    for (const auto& name : kept) candidates.push_back(joinPath(storage, name));
    candidates.insert(candidates.end(), dropbox.begin(), dropbox.end());
    std::sort(candidates.begin(), candidates.end(), text::Before{});
    // unique drops only neighbours, hence the sort before it. A folder found both in CloudStorage
    // and in the client's list is kept once.
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const std::string& a, const std::string& b) { return text::same(a, b); }),
                     candidates.end());
    for (auto& root : candidates) {
      const std::string account = dropboxAccount(lastComponent(root));
      // The slash keeps /x/Dropbox from claiming files in /x/Dropbox (Studio).
      const bool inside = text::startsWith(path, root + "/");
      // Two empty account names prove nothing between different people, so they match only when
      // the path is from the user's own home.
      const bool same = inside || (text::same(account, spot.account) && (own || !account.empty()));
      out.push_back({std::move(root), same});
    }
  } else if (spot.service == "iCloud Drive") {
    // iCloud paths name no account; whose home the path is in decides instead.
    const std::string root = joinPath(home, "Library/Mobile Documents/com~apple~CloudDocs");
    if (Lookup::exists(root)) out.push_back({root, own});
  } else {
    // Anything under "Shared drives" counts as the same in each local Google Drive account,
    // whatever account the path names.
    const bool shared = spot.rest.front() == "Shared drives";
    for (const auto& name : kept) {
      // A name with "@" or "SharedLibraries" identifies the account by itself. One like
      // OneDrive-Personal can exist for anyone, so it counts only for the user's own home.
      const bool named = text::same(name, spot.account) && (own || name.find('@') != std::string::npos ||
                                                            name.find("SharedLibraries") != std::string::npos);
      out.push_back({joinPath(storage, name), shared || named});
    }
  }
  return out;
}

std::vector<std::string> syncedPaths(const std::string& path) {
  const auto found = spot(path);
  if (!found) return {};
  std::vector<std::string> out;
  for (const auto& root : roots(*found, path, dropboxRoots(), Folders::home())) {
    if (!root.same) continue;
    std::string copy = joinParts(root.path, found->rest);
    // The root may be the one the path already lies in; the path itself is no other copy.
    if (!text::same(copy, path)) out.push_back(std::move(copy));
  }
  return out;
}

bool isOwn(const std::string& path, const std::string& home) { return isOwn(pathComponents(path), home); }

std::vector<std::string> possiblePaths(const std::string& path, const std::string& home) {
  std::vector<std::string> out;
  if (const auto found = spot(path)) {
    // Another account is suggested only with three or more components to go by: Jobs/Film/a.mov
    // passes, Film/a.mov does not.
    if (found->rest.size() <= 2) return out;
    for (const auto& root : roots(*found, path, dropboxRoots(), Folders::home())) {
      if (root.same) continue;
      std::string copy = joinParts(root.path, found->rest);
      if (!text::same(copy, path)) out.push_back(std::move(copy));
    }
    return out;
  }
  const Parts parts = pathComponents(path);
  // More than five components again means at least three below the home: /, Users, ann, Jobs,
  // Film, a.mov. The first three are replaced by this machine's home.
  if (parts.size() > 5 && inSomeHome(parts)) {
    std::string copy = joinParts(home, after(parts, 3));
    if (!text::same(copy, path)) out.push_back(std::move(copy));
  }
  return out;
}

bool topFolderExists(const Spot& spot, const std::string& path) {
  // In a shared drive the second component names the drive, so both are looked up.
  std::size_t depth = spot.rest.front() == "Shared drives" ? 2 : 1;
  // Leaves out the file's own name. With a rest of just a.mov the depth is 0 and no component is
  // added to the root. An empty rest would wrap the subtraction.
  depth = std::min(depth, spot.rest.size() - 1);
  const Parts top(spot.rest.begin(), spot.rest.begin() + static_cast<std::ptrdiff_t>(depth));
  for (const auto& root : roots(spot, path, dropboxRoots(), Folders::home())) {
    if (root.same && Lookup::exists(joinParts(root.path, top))) return true;
  }
  return false;
}

const std::vector<std::string>& dropboxRoots() {
  // A local static is set up once, even when several threads arrive together; later changes to the
  // client's file are not seen.
  static const std::vector<std::string> roots = dropboxRootsIn(Folders::home());
  return roots;
}

bool isOnlineOnly(const std::string& path) {
  struct stat file {};
  const auto found = Lookup::spelling(path, Follow::links, &file);
  if (!found) return false;
  // The attribute query gets the spelling found on disk, and the status already filled in saves a
  // second stat.
  return isOnlineOnly(*found, file);
}

bool isOnlineOnly(const std::string& path, const struct stat& file) {
  if (!S_ISREG(file.st_mode)) return false;
  if (Dataless::is(file)) return true;
  // A file with both a size and blocks has contents here, so the attribute query is spared for
  // ordinary files.
  if (file.st_size != 0 && file.st_blocks != 0) return false;
  return Xattr::exists(path, Xattr::kPlaceholder);
}

}  // namespace vantrel::Cloud
