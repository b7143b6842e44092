#include "core/formats/ProjectFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "core/files/Cloud.h"
#include "core/files/CopyNames.h"
#include "core/files/OnlineCache.h"
#include "core/files/ReadError.h"
#include "core/formats/AfterEffects.h"
#include "core/formats/Cinema4D.h"
#include "core/formats/Premiere.h"
#include "core/formats/illustrator/Illustrator.h"
#include "core/formats/photoshop/Photoshop.h"
#include "core/platform/Drives.h"
#include "core/platform/FileCopy.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/FileSource.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/Temporaries.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

using Entry = ProjectFile::Format;

// Tried in this order.
const std::vector<Entry> kBuiltIn = {
    {"aep", AfterEffects::links, AfterEffects::relinked},
    {"prproj", Premiere::links, Premiere::relinked, Premiere::linksInFile},
    {"psd", Photoshop::links, Photoshop::relinked, Photoshop::linksInFile},
    {"psb", Photoshop::links, Photoshop::relinked, Photoshop::linksInFile},
    {"ai", Illustrator::links, Illustrator::relinked},
    {"c4d", Cinema4D::links, Cinema4D::relinked},
};

const std::vector<Entry>* replaced = nullptr;
std::function<void(const std::string&)> temporaryWatch;

const std::vector<Entry>& kinds() { return replaced ? *replaced : kBuiltIn; }

std::string extensionOf(const std::string& path) { return NameParts::of(PathParts::of(path).name).extension; }

const Entry* formatOf(const std::string& path) {
  const std::string extension = text::lower(extensionOf(path));
  for (const Entry& kind : kinds()) {
    if (extension == kind.extension) return &kind;
  }
  return nullptr;
}

// What tells that a file was saved meanwhile.
struct Look {
  off_t size;
  timespec modified;

  bool operator==(const Look& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The temporary file of a relinked copy, made new and held until it is moved into place
// or removed. Write errors name the copy the user asked for, not the hidden name.
class Temporary {
 public:
  Temporary(std::string path, const std::string& named)
      : path_(std::move(path)), held_(make(path_, named)), named_(named) {}
  ~Temporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& path() const { return path_; }
  void write(ByteView bytes) {
    FileCopy::writeAll(held_.fd(), bytes, named_);
    if (::fsync(held_.fd()) != 0) throwFileError(errno, "write", named_);
  }
  void kept() { path_.clear(); }

 private:
  static Temporaries::Hold make(const std::string& path, const std::string& named) {
    try {
      return Temporaries::Hold::make(path, 0644);
    } catch (const FileError& error) {
      throwFileError(error.code().value(), "write", named);
    }
  }

  std::string path_;
  Temporaries::Hold held_;  // let go after the unlink
  std::string named_;
};

}  // namespace

namespace ProjectFile {

const std::vector<Format>& formats() { return kinds(); }

void replaceFormatsForTesting(const std::vector<Format>* formats) { replaced = formats; }

void watchTemporariesForTesting(std::function<void(const std::string&)> watch) { temporaryWatch = std::move(watch); }

const std::vector<std::string>& types() {
  static const std::vector<std::string> list = {"aep", "prproj", "ai", "psd", "psb", "c4d"};
  return list;
}

const KindFacts& factsOf(Kind kind) {
  static constexpr KindFacts kAfterEffects{"aep", true, true}, kPremiere{"prproj", true, true},
      kPhotoshop{"psd", false, false}, kPhotoshopLarge{"psb", false, false}, kIllustrator{"ai", false, false},
      kCinema4D{"c4d", false, true};
  switch (kind) {
    case Kind::afterEffects:
      return kAfterEffects;
    case Kind::premiere:
      return kPremiere;
    case Kind::photoshop:
      return kPhotoshop;
    case Kind::photoshopLarge:
      return kPhotoshopLarge;
    case Kind::illustrator:
      return kIllustrator;
    case Kind::cinema4D:
      return kCinema4D;
  }
  return kPhotoshop;
}

std::optional<KindFacts> factsOf(std::string_view extension) {
  const auto kind = kindOf(extension);
  if (!kind) return std::nullopt;
  return factsOf(*kind);
}

bool isCollectedCopy(const std::string& path, const std::string& root) {
  switch (collectedPlace(path, root)) {
    case CollectedPlace::none:
      return false;
    case CollectedPlace::belowCopyFolder:
      return true;
    case CollectedPlace::inCopyFolder:
      break;
  }
  const auto facts = factsOf(lowerExtension(PathParts::of(path).name));
  return facts && facts->rewritesCopies;
}

std::optional<Kind> kindOf(std::string_view extension) {
  static constexpr std::pair<std::string_view, Kind> kExtensions[] = {
      {"aep", Kind::afterEffects},   {"prproj", Kind::premiere}, {"psd", Kind::photoshop},
      {"psb", Kind::photoshopLarge}, {"ai", Kind::illustrator},  {"c4d", Kind::cinema4D},
  };
  for (const auto& [name, kind] : kExtensions) {
    if (extension == name) return kind;
  }
  return std::nullopt;
}

bool isType(std::string_view extension) {
  const auto& list = types();
  return std::find(list.begin(), list.end(), extension) != list.end();
}

std::vector<Link> links(const std::string& path) {
  // The project is looked at once before its read and once, open, after it: a check reads
  // thousands. The look after also tells a file saved by replacing it (another inode).
  struct stat before {};
  auto spelled = Lookup::spelling(path, Follow::links, &before);
  if (!spelled) throwFileError(errno, "open", path);
  std::string file = path;
  if (Cloud::isOnlineOnly(*spelled, before)) {
    // Contents this machine keeps in the online cache are read from there.
    auto copy = Online::cacheLocation(path);
    if (copy) spelled = Lookup::spelling(*copy, Follow::links, &before);
    if (!copy || !spelled || Cloud::isOnlineOnly(*spelled, before)) throw ReadError::onlineOnly();
    file = std::move(*copy);
  }
  const Entry* kind = formatOf(file);
  FileHandle handle = FileHandle::openLooked(file, before);
  if (kind == nullptr) {
    throw ReadError::because(ReadError::Code::unsupported, "Vantrel can't read ." + extensionOf(file) + " files yet.");
  }
  std::vector<Link> found;
  if (kind->linksInFile != nullptr) {
    FileSource source(handle, static_cast<std::uint64_t>(std::max<off_t>(before.st_size, 0)));
    found = kind->linksInFile(source);
  } else {
    // The bytes are released before the look after, so a folder of large projects read
    // in a loop never holds more than one of them.
    const FileBytes bytes = SafeFiles::readWhole(handle, before.st_size);
    found = kind->links(bytes);
  }
  const struct stat after = handle.status();
  if (Look{after.st_size, after.st_mtim} != Look{before.st_size, before.st_mtim} || after.st_ino != before.st_ino ||
      after.st_dev != before.st_dev) {
    throw ReadError::because(ReadError::Code::changed, "This project was saved while it was being read. Check again.");
  }
  return found;
}

void relink(const std::string& from, const std::string& to, const PathMap& map) {
  const PathParts destination = PathParts::of(to);
  struct stat existing {};
  if (Lookup::lstat(to, existing))
    throw ReadError::because(ReadError::Code::refused, destination.name + " already exists.");

  Bytes written;
  {
    // Written copies are rare and the writers work on the whole document: read it whole.
    const FileBytes source = SafeFiles::readWhole(readablePath(from));
    const Entry* kind = formatOf(from);
    if (kind == nullptr) {
      throw ReadError::because(ReadError::Code::unsupported,
                               "Vantrel can't relink ." + extensionOf(from) + " files yet.");
    }
    // Names on Linux are bytes, but a project holds text: a new path that is not UTF-8
    // would be written as U+FFFD or as bytes the format cannot hold, and open nothing.
    const PathMap checked = [&map](const std::string& path) {
      auto target = map(path);
      if (target && !text::isValidUtf8(*target)) {
        throw ReadError::because(ReadError::Code::cantChange,
                                 "The new path for " + Link(path, Link::Use::media, Link::Entry::file).name() +
                                     " isn't valid text, so this project can't be relinked.");
      }
      return target;
    };
    written = kind->relinked(source, to, checked);
  }

  const std::string extension = NameParts::of(destination.name).extension;
  Temporary temporary(joinPath(destination.folder, Temporaries::newName(extension)), to);
  temporary.write(written);  // synced before anything else sees it
  if (temporaryWatch) temporaryWatch(temporary.path());
  {
    const FileBytes back = SafeFiles::readWhole(temporary.path(), SafeFiles::Cache::drop);
    if (!std::equal(back.begin(), back.end(), written.begin(), written.end())) {
      throw ReadError::because(ReadError::Code::refused, "The copy didn't write correctly. Nothing was kept.");
    }
  }
  SafeFiles::moveNoReplace(temporary.path(), to);  // syncs the folder after the move
  temporary.kept();
}

PathMap lookupIn(const std::map<std::string, std::string>& table) {
  return [&table](const std::string& path) -> std::optional<std::string> {
    const auto entry = table.find(path);
    if (entry == table.end()) return std::nullopt;
    return entry->second;
  };
}

}  // namespace ProjectFile

}  // namespace vantrel
