#include "core/platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "core/platform/Env.h"
#include "core/platform/FileError.h"
#include "core/platform/Folders.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel::Trash {
namespace {

constexpr const char* kNoTrash = "Its drive has no Trash that Vantrel can use. It stayed where it was.";
constexpr const char* kInfoSuffix = ".trashinfo";
// Names tried before giving up on a trash whose names are all taken.
constexpr int kMaxNames = 10000;

std::string folderOf(const std::string& path) { return PathParts::of(path).folder; }
std::string nameOf(const std::string& path) { return PathParts::of(path).name; }

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string homeTrash() { return joinPath(Folders::dataHome(), "Trash"); }

bool isHomeTrash(const std::string& folder) {
  if (nameOf(folder) != "Trash") return false;
  if (folder == homeTrash()) return true;
  const auto real = realPath(folder);
  const auto home = realPath(homeTrash());
  if (real && home && *real == *home) return true;
  // The home trash of another data folder (XDG_DATA_HOME changed since): a "Trash"
  // folder with both halves of the layout.
  struct stat files {};
  struct stat info {};
  return ::lstat(joinPath(folder, "files").c_str(), &files) == 0 && S_ISDIR(files.st_mode) &&
         ::lstat(joinPath(folder, "info").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// .Trash-$uid, or $uid inside .Trash.
bool isDriveTrash(const std::string& folder) {
  const std::string name = nameOf(folder);
  if (name.starts_with(".Trash-")) return allDigits(name.substr(7));
  return allDigits(name) && nameOf(folderOf(folder)) == ".Trash";
}

bool isTrashFolder(const std::string& folder) { return isDriveTrash(folder) || isHomeTrash(folder); }

bool isOwnFolder(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// Makes the folder (mode 0700) when missing; true when it is then a real folder, not a
// symbolic link, that this user owns.
bool ownFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return isOwnFolder(path);
}

// A trash folder with both halves ready, or nothing.
std::optional<std::string> ready(const std::string& trash) {
  if (!ownFolder(trash) || !ownFolder(joinPath(trash, "files")) || !ownFolder(joinPath(trash, "info"))) {
    return std::nullopt;
  }
  return trash;
}

// The mount point of the file system that holds `folder` (canonical), on device `device`:
// the highest folder above it on the same device.
std::string mountPoint(std::string folder, dev_t device) {
  if (const auto& top = Env::current().trashTop) return *top;
  while (folder != "/") {
    const std::string parent = folderOf(folder);
    struct stat status {};
    if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// The trash of a file system other than the home trash's, by the shared rules: the
// administrator's sticky .Trash with a folder per user, else the user's own .Trash-$uid.
std::optional<std::string> driveTrash(const std::string& top) {
  const std::string uid = std::to_string(::getuid());
  const std::string shared = joinPath(top, ".Trash");
  struct stat status {};
  if (::lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) {
    if (auto trash = ready(joinPath(shared, uid))) return trash;
  }
  return ready(joinPath(top, ".Trash-" + uid));
}

std::string localDate() {
  const std::time_t moment = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&moment, &local);
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(text, length);
}

// The longest name an item may have in a trash: its information file's name adds
// ".trashinfo" and must fit the 255 bytes of a file name.
constexpr std::size_t kMaxTrashedName = 255 - std::string_view(".trashinfo").size();

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string cutAt(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // Back over continuation bytes to the lead byte of the sequence that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "name.ext", "name 2.ext", "name 3.ext" ..., the name cut short where it would not fit.
std::string numberedName(const std::string& name, int number) {
  if (number < 2 && name.size() <= kMaxTrashedName) return name;
  const auto parts = NameParts::of(name);
  const std::string counter = number < 2 ? "" : " " + std::to_string(number);
  const std::string extension = parts.extension.empty() ? "" : "." + parts.extension;
  if (parts.base.size() + counter.size() + extension.size() <= kMaxTrashedName) {
    return parts.base + counter + extension;
  }
  // An extension too long to keep is cut with the rest.
  if (counter.size() + extension.size() + 16 > kMaxTrashedName) {
    return cutAt(name, kMaxTrashedName - counter.size()) + counter;
  }
  return cutAt(parts.base, kMaxTrashedName - counter.size() - extension.size()) + counter + extension;
}

bool nameUsed(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Writes the information file at `info`, which must not exist; false when it does.
bool writeInfo(const std::string& info, const std::string& original) {
  const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throwFileError(errno, "write", info);
  }
  const std::string text = "[Trash Info]\nPath=" + encodePath(original) + "\nDeletionDate=" + localDate() + "\n";
  std::size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const auto done = ::write(fd, text.data() + written, text.size() - written);
    if (done < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(done);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error != 0) {
    ::unlink(info.c_str());
    throwFileError(error, "write", info);
  }
  return true;
}

}  // namespace

std::string encodePath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("/-_.!~*'()").find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

Item reserve(const std::string& path, const std::function<void(const Item& next)>& claiming) {
  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) throwFileError(errno, "move to the Trash", path);
  const std::string name = nameOf(path);
  const auto folder = realPath(folderOf(path).empty() ? "." : folderOf(path));
  if (!folder) throwFileError(errno, "move to the Trash", path);
  const std::string original = joinPath(*folder, name);

  const std::string dataHome = Folders::dataHome();
  SafeFiles::makeFolders(dataHome, 0700);
  struct stat home {};
  if (::stat(dataHome.c_str(), &home) != 0) throwFileError(errno, "open", dataHome);

  std::optional<std::string> trash;
  std::string written = original;  // absolute in the home trash
  if (home.st_dev == item.st_dev) {
    trash = ready(homeTrash());
    if (!trash) throwFileError(EACCES, "use the Trash at", homeTrash());
  } else {
    const std::string top = mountPoint(*folder, item.st_dev);
    trash = driveTrash(top);
    // Never a copy into the home trash from another drive: the item stays instead.
    if (!trash) throw FileError(EXDEV, kNoTrash);
    if (original.starts_with(top + "/")) written = original.substr(top.size() + 1);  // the drive may move
  }

  for (int number = 1; number <= kMaxNames; ++number) {
    const std::string trashed = numberedName(name, number);
    const Item into{joinPath(joinPath(*trash, "files"), trashed),
                    joinPath(joinPath(*trash, "info"), trashed + kInfoSuffix)};
    if (claiming) {
      if (nameUsed(into.info) || nameUsed(into.path)) continue;  // asked about free names only
      claiming(into);
    }
    if (!writeInfo(into.info, written)) continue;
    if (nameUsed(into.path)) {  // left by another program without its information
      ::unlink(into.info.c_str());
      continue;
    }
    try {
      SafeFiles::syncFolder(joinPath(*trash, "info"));
    } catch (const FileError&) {
      // The information file itself is on disk; a folder that will not sync stops nothing.
    }
    return into;
  }
  throwFileError(EEXIST, "move to the Trash", path, "every name in the Trash is taken");
}

void moveInto(const std::string& path, const Item& item) {
  try {
    SafeFiles::moveNoReplace(path, item.path);
  } catch (const FileError& error) {
    ::unlink(item.info.c_str());  // made by reserve for this move alone
    if (error.code().value() == EXDEV) throw FileError(EXDEV, kNoTrash);
    throw;
  }
}

void release(const Item& item) {
  struct stat status {};
  if (::lstat(item.path.c_str(), &status) != 0 && errno == ENOENT) ::unlink(item.info.c_str());
}

Item put(const std::string& path) {
  for (int attempt = 0; attempt < kMaxNames; ++attempt) {
    const Item item = reserve(path);
    try {
      moveInto(path, item);
      return item;
    } catch (const FileError& error) {
      if (error.code().value() != EEXIST) throw;  // else the name was taken a moment ago: another
    }
  }
  throwFileError(EEXIST, "move to the Trash", path, "every name in the Trash is taken");
}

std::optional<Item> locate(const std::string& path) {
  const std::string name = nameOf(path);
  const std::string files = folderOf(path);
  if (name.empty() || name == "." || name == ".." || nameOf(files) != "files") return std::nullopt;
  const std::string trash = folderOf(files);
  if (!isTrashFolder(trash)) return std::nullopt;
  return Item{path, joinPath(joinPath(trash, "info"), name + kInfoSuffix)};
}

bool holds(const std::string& path) {
  std::string folder = path;
  while (!folder.empty() && folder != "/" && folder != ".") {
    if (isTrashFolder(folder)) return true;
    folder = folderOf(folder);
  }
  return false;
}

}  // namespace vantrel::Trash
