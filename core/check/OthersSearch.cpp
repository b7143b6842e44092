// The search of other folders, and the volume identities it and the answers rest on.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/check/FolderWalk.h"
#include "core/check/InOrder.h"
#include "core/check/Others.h"
#include "core/check/ResolverParts.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/ReadError.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Drives.h"
#include "core/platform/Env.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/SystemCalls.h"

namespace vantrel {
namespace {

constexpr std::int64_t kKeepEvery = 200;
constexpr std::string_view kCantReadKind = "Vantrel can't read this kind yet.";
constexpr std::string_view kForbidden = "Nobody here may open it.";

enum class ProjectKind { none, read, noticed };

// What a file is by its path extension, lowercased ("name." and ".hidden" have none).
ProjectKind kindOf(std::string_view name) {
  const std::string extension = lowerExtension(name);
  if (extension == "aepx" || extension == "indd") return ProjectKind::noticed;
  return ProjectFile::isType(extension) ? ProjectKind::read : ProjectKind::none;
}

bool asciiContainsFolder(std::string_view path, std::string_view lowerName) {
  for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    const std::size_t start = at + 1;
    if (path.size() - start < lowerName.size()) return false;
    const std::size_t end = start + lowerName.size();
    if (end != path.size() && path[end] != '/') continue;
    if (text::asciiLowerEquals(path.substr(start, lowerName.size()), lowerName)) return true;
  }
  return false;
}

// Whether a component of the path, lowercased, is one of the applications' auto-save
// folders.
bool inAutoSave(const std::string& path) {
  static constexpr std::string_view kNames[] = {"adobe after effects auto-save", "adobe premiere pro auto-save"};
  // Lowercasing a non-ASCII letter can give an ASCII one (U+0130 gives "i").
  const std::string lowered = text::isAscii(path) ? std::string() : text::lower(path);
  const std::string_view view = lowered.empty() ? std::string_view(path) : std::string_view(lowered);
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](std::string_view name) { return asciiContainsFolder(view, name); });
}

bool isPermissionError(int error) { return error == EACCES || error == EPERM; }

// The folder that holds the drive roots above `path` ("/Volumes" for "/Volumes/Work/…",
// "/media/ann" for "/media/ann/Work/…"); nothing for a path on no drive. A drive path
// that lies on that folder's own disk has nothing mounted at its root.
std::optional<std::string> drivesFolder(const std::string& path, Others::Volumes& volumes) {
  const auto drive = Drives::split(path, volumes.table());
  if (!drive) return std::nullopt;
  return PathParts::of(drive->root).folder;
}

// What reading one project gave: its media links in the reader's order, or why it
// could not be read.
struct Reading {
  std::vector<Link> links;
  std::optional<std::string> why;
};

Reading readLinks(const std::string& path) {
  Reading out;
  try {
    for (auto& link : ProjectFile::links(path)) {
      if (link.use == Link::Use::media) out.links.push_back(std::move(link));
    }
  } catch (const ReadError& error) {
    out.links.clear();
    out.why = error.description();
  } catch (const std::exception& error) {
    out.links.clear();
    out.why = error.what();
  }
  return out;
}

// One call of the search: its caches and count live as long as it.
class Searching {
 public:
  Searching(Others& index, const Others::SearchProgress& progress, const Others::Keep& keep, const Cancel& cancel,
            unsigned readers)
      : index_(index),
        progress_(progress),
        keep_(keep),
        cancel_(cancel),
        threads_(readers == 0 ? Env::current().cores() : readers) {}

  void run() {
    for (auto& folder : index_.folders) {
      if (!searchFolder(folder)) break;
      if (keep_) keep_(index_);
    }
    std::erase_if(index_.projects, [&](const auto& entry) {
      return std::none_of(index_.folders.begin(), index_.folders.end(),
                          [&](const Others::Folder& f) { return isAtOrInside(entry.first, f.path); });
    });
    if (keep_) keep_(index_);
  }

 private:
  struct Walk {
    std::string volume;
    // The entries of the projects met, and of the forbidden items: every path the walk
    // met has one, and the index's keys are unique up to canonical equivalence, so marking
    // the entry stands for noting the path. Sorted once the walk is over.
    std::vector<const Others::Project*> seen;
    PathSet forbidden;
    bool mayPrune = false;
  };

  // False when the search was cancelled before the folder was finished.
  bool searchFolder(Others::Folder& folder) {
    Walk walk;
    walk.volume = Others::volumeID(folder.path, volumes_);
    struct stat status {};
    walk.mayPrune = Lookup::lstat(folder.path, status);
    if (cancel_.stop_requested()) return false;
    next_ = index_.projects.end();  // the last folder's pruning may have removed it
    FolderWalk::run(
        folder.path,
        [&](const FolderWalk::Item& item) {
          look(item, walk);
          return !cancel_.stop_requested();
        },
        [&](const std::string& path, int error) {
          if (isPermissionError(error) && path != folder.path) {
            walk.forbidden.insert(path);
          } else {
            walk.mayPrune = false;
          }
        },
        volumes_.table());
    finishReads(0);  // the items met are all in the index, also when the walk was stopped
    if (cancel_.stop_requested()) return false;
    finish(folder, walk);
    return true;
  }

  void look(const FolderWalk::Item& item, Walk& walk) {
    if (item.kind != FolderWalk::Kind::other) return;  // folders (packages too) and symbolic links
    const ProjectKind kind = kindOf(item.name);
    if (kind == ProjectKind::none) return;
    const bool noticed = kind == ProjectKind::noticed;
    if (inAutoSave(item.path)) return;
    struct stat status {};
    if (!FolderWalk::status(item, status) || S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode)) return;

    ++count_;
    if (progress_) progress_(std::string(item.name), count_);

    const std::int64_t size = status.st_size;
    const Date date = dateFromTimespec(status.st_mtim);
    const std::string& volume = Others::volumeID(item.path, volumes_);
    auto old = entryFor(item.path);
    const bool unchanged = old != index_.projects.end() && old->second.size == size && old->second.saved == date &&
                           !old->second.why && old->second.volume == volume;
    if (unchanged) {
      updateVia(old->second, item.path);
      walk.seen.push_back(&old->second);
      next_ = std::next(old);
    } else {
      Others::Project fresh =
          freshEntry(item.path, size, date, volume, old != index_.projects.end() ? &old->second : nullptr);
      if (noticed) {
        fresh.why = kCantReadKind;
        store(item.path, std::move(fresh), walk);
      } else if (threads_ <= 1) {
        apply(readLinks(item.path), fresh);
        store(item.path, std::move(fresh), walk);
      } else {
        startRead(item.path, std::move(fresh), walk);
      }
    }
    if (count_ % kKeepEvery == 0 && keep_) {
      finishReads(0);
      keep_(index_);
    }
  }

  static void apply(Reading&& reading, Others::Project& entry) {
    entry.links = std::move(reading.links);
    entry.why = std::move(reading.why);
  }

  // Puts a new entry with its via paths into the index.
  void store(const std::string& path, Others::Project&& fresh, Walk& walk) {
    updateVia(fresh, path);
    const auto stored = index_.projects.insert_or_assign(path, std::move(fresh)).first;
    walk.seen.push_back(&stored->second);
    next_ = std::next(stored);
  }

  // Projects are read ahead on the pool, a few per thread, and stored in walk order; the
  // index changes only on this thread.
  void startRead(const std::string& path, Others::Project&& fresh, Walk& walk) {
    if (!pool_) pool_.emplace(threads_, readLinks);
    pool_->start(path);
    reading_.push_back({path, std::move(fresh), &walk});
    finishReads(2 * static_cast<std::size_t>(threads_) - 1);
  }

  // Stores the reads started, oldest first, until at most `left` are under way.
  void finishReads(std::size_t left) {
    while (reading_.size() > left) {
      Started& next = reading_.front();
      apply(pool_->take(), next.entry);
      store(next.path, std::move(next.entry), *next.walk);
      reading_.pop_front();
    }
  }

  // The index's entry for a path the walk met. A folder's projects mostly come in the
  // index's order, so the entry after the last one met is tried first: one comparison
  // instead of a descent through the whole index.
  Others::Projects::iterator entryFor(const std::string& path) {
    if (next_ != index_.projects.end() && next_->first == path) return next_;
    return index_.projects.find(path);
  }

  // A new entry for a project met: its look, the disk it lies on and the twins of what the
  // path held on other disks; no links yet.
  Others::Project freshEntry(const std::string& path, std::int64_t size, Date date, const std::string& volume,
                             const Others::Project* old) {
    Others::Project fresh{.size = size, .saved = date, .volume = volume};
    std::map<std::string, Others::Project::Twin> twins;
    if (old != nullptr) {
      if (old->twins) twins = *old->twins;
      // What the drive that was mounted at this path before held there.
      if (old->volume && *old->volume != volume && Drives::split(path, volumes_.table())) {
        twins.insert_or_assign(*old->volume,
                               Others::Project::Twin{.links = old->links, .why = old->why, .via = old->via});
      }
    }
    twins.erase(volume);
    if (!twins.empty()) fresh.twins = std::move(twins);
    return fresh;
  }

  // Sets the entry's via paths: the real paths its links (its own, then its twins') pass
  // through, ascending, each once. An entry whose via paths did not change is left as it
  // is, so that a search of an unchanged tree copies nothing.
  void updateVia(Others::Project& entry, const std::string& path) {
    found_.clear();
    const auto add = [&](const Link& link) {
      const std::optional<std::string>* real = nullptr;
      if (link.path.starts_with('/')) {
        real = &realDiffering(link.path);
      } else if (!link.fromPC()) {
        real = &relativeDiffering(path, link.path);
      }
      if (real != nullptr && *real) found_.push_back(&**real);  // the caches' nodes do not move
    };
    for (const auto& link : entry.links) add(link);
    if (entry.twins) {
      for (const auto& [volume, twin] : *entry.twins) {
        for (const auto& link : twin.links) add(link);
      }
    }
    if (found_.size() > 1) {  // stable_sort allocates a buffer even for one item
      std::stable_sort(found_.begin(), found_.end(),
                       [](const std::string* a, const std::string* b) { return text::before(*a, *b); });
      found_.erase(std::unique(found_.begin(), found_.end(),
                               [](const std::string* a, const std::string* b) { return text::same(*a, *b); }),
                   found_.end());
    }
    const bool same = std::equal(found_.begin(), found_.end(), entry.via.begin(), entry.via.end(),
                                 [](const std::string* a, const std::string& b) { return *a == b; });
    if (same) return;
    entry.via.clear();
    for (const auto* real : found_) entry.via.push_back(*real);
  }

  // The same for a relative link, followed from the folder of the project at `project`
  // (a path the walk made: absolute, no trailing "/").
  const std::optional<std::string>& relativeDiffering(const std::string& project, const std::string& relative) {
    const std::size_t slash = project.find_last_of('/');
    const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(project).substr(0, slash);
    key_.assign(folder);
    key_ += '\0';
    key_ += relative;
    if (const auto known = relative_.find(key_); known != relative_.end()) return known->second;
    const auto& answer = realDiffering(joinedPath(std::string(folder), relative));
    return relative_.emplace(key_, answer).first->second;
  }

  // The real form of a path when it differs from the path in more than letter case.
  const std::optional<std::string>& realDiffering(const std::string& path) {
    if (const auto known = differing_.find(path); known != differing_.end()) return known->second;
    const auto [folder, name] = PathParts::of(path);
    const std::string candidate =
        folder.empty() || name.empty() ? canonicalPath(path) : followed(joinPath(volumes_.real(folder), name));
    std::optional<std::string> answer;
    if (candidate != path && !text::same(text::lower(candidate), text::lower(path))) answer = candidate;
    return differing_.emplace(path, std::move(answer)).first->second;
  }

  // A candidate that is itself a symbolic link, resolved; each is looked at once.
  const std::string& followed(std::string candidate) {
    if (const auto known = followed_.find(candidate); known != followed_.end()) return known->second;
    struct stat status {};
    std::string real =
        Lookup::lstat(candidate, status) && S_ISLNK(status.st_mode) ? canonicalPath(candidate) : candidate;
    return followed_.emplace(std::move(candidate), std::move(real)).first->second;
  }

  void finish(Others::Folder& folder, Walk& walk) {
    // A disk other than the one searched before, or a drive path with no drive mounted:
    // what is missing may only be on the absent disk.
    const auto drives = drivesFolder(folder.path, volumes_);
    const bool inDoubt =
        folder.volume ? *folder.volume != walk.volume : drives && walk.volume == Others::volumeID(*drives, volumes_);
    if (inDoubt) {
      if (drives) {
        walk.mayPrune = false;
      } else if (walk.seen.empty() && std::any_of(index_.projects.begin(), index_.projects.end(),
                                                  [&](const auto& e) { return isAtOrInside(e.first, folder.path); })) {
        walk.mayPrune = false;
      }
    }

    for (const auto& path : walk.forbidden) {
      const auto stored = index_.projects.insert_or_assign(
          path, Others::Project{.size = 0, .saved = kDistantPast, .why = std::string(kForbidden)});
      walk.seen.push_back(&stored.first->second);
    }
    std::sort(walk.seen.begin(), walk.seen.end(), std::less<>());

    if (!walk.mayPrune) return;
    std::erase_if(index_.projects, [&](const auto& entry) {
      const auto& [path, project] = entry;
      if (!isAtOrInside(path, folder.path) ||
          std::binary_search(walk.seen.begin(), walk.seen.end(), &project, std::less<>())) {
        return false;
      }
      if (std::any_of(walk.forbidden.begin(), walk.forbidden.end(),
                      [&](const std::string& f) { return isAtOrInside(path, f); })) {
        return false;
      }
      return !Others::driveAbsent(path, project, volumes_);
    });
    folder.searched = now();
    folder.volume = walk.volume;
  }

  Others& index_;
  const Others::SearchProgress& progress_;
  const Others::Keep& keep_;
  const Cancel& cancel_;
  Others::Volumes volumes_;
  std::unordered_map<std::string, std::optional<std::string>> differing_;
  std::unordered_map<std::string, std::optional<std::string>> relative_;  // folder + NUL + relative path
  std::string key_;                                                       // a key of relative_, built in place
  std::unordered_map<std::string, std::string> followed_;
  std::vector<const std::string*> found_;                    // one entry's via paths, while they are worked out
  Others::Projects::iterator next_ = index_.projects.end();  // the entry after the one the walk met last
  std::int64_t count_ = 0;

  // A project being read on the pool, with its new entry.
  struct Started {
    std::string path;
    Others::Project entry;
    Walk* walk;
  };
  const unsigned threads_;
  std::deque<Started> reading_;           // oldest first, in the pool's order
  std::optional<InOrder<Reading>> pool_;  // made at the first read; last, so that its threads stop first
};

}  // namespace

const std::vector<Mount>& Others::Volumes::table() {
  if (!table_) table_ = Mounts::table();
  return *table_;
}

const std::string& Others::Volumes::real(std::string_view folder) { return folderDisk(folder).real; }

// The canonical form of an existing folder whose name is no symbolic link is its
// parent's followed by that name: one look at the folder instead of a walk of its whole
// path, and siblings share their parent's answer. Such a folder is on its parent's disk
// unless a mount point lies directly in the parent.
const Others::Volumes::FolderDisk& Others::Volumes::folderDisk(std::string_view folder) {
  if (const auto known = folderDisks_.find(folder); known != folderDisks_.end()) return known->second;
  const std::string path(folder);
  const auto [parent, name] = PathParts::of(path);
  FolderDisk made;
  struct stat status {};
  if (parent.empty() || parent == path || name.empty() || name == "." || name == ".." ||
      SystemCalls::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
    made.real = canonicalPath(path);
    made.identity = identityOf(made.real);
  } else {
    const FolderDisk& above = folderDisk(parent);  // the map's nodes do not move
    made.real = joinPath(above.real, name);
    made.identity = above.pointsInside ? identityOf(made.real) : above.identity;
  }
  const auto& holders = pointFolders();
  made.pointsInside = std::find(holders.begin(), holders.end(), made.real) != holders.end();
  return folderDisks_.emplace(path, std::move(made)).first->second;
}

const std::vector<std::string>& Others::Volumes::pointFolders() {
  if (!pointFolders_) {
    pointFolders_.emplace();
    for (const auto& mount : table()) {
      if (mount.point != "/") pointFolders_->push_back(PathParts::of(mount.point).folder);
    }
  }
  return *pointFolders_;
}

const std::string& Others::Volumes::identityOf(const std::string& canonical) {
  static const std::string kNone;
  const auto mount = Mounts::holding(canonical, table());
  if (!mount) return kNone;
  if (const auto known = byPoint_.find(mount->point); known != byPoint_.end()) return known->second;
  std::string identity = mount->isLocal && !mount->uuid.empty() ? mount->uuid : mount->point;
  return byPoint_.emplace(mount->point, std::move(identity)).first->second;
}

const std::string& Others::volumeID(const std::string& path, Volumes& volumes) {
  // The disk holding the path's canonical form. Only its folder is made canonical: a
  // project is never a symbolic link, and a path that is itself a mount point is found
  // among the mount points inside its folder.
  std::string_view view = path;
  while (view.size() > 1 && view.ends_with('/')) view.remove_suffix(1);
  const std::size_t slash = view.find_last_of('/');
  if (slash == std::string_view::npos || view == "/") return volumes.identityOf(canonicalPath(path));
  const std::string_view folder = slash == 0 ? std::string_view("/") : view.substr(0, slash);
  const std::string_view name = view.substr(slash + 1);
  const Volumes::FolderDisk& place = volumes.folderDisk(folder);
  if (place.pointsInside) {
    const std::string canonical = joinPath(place.real, std::string(name));
    for (const auto& mount : volumes.table()) {
      if (mount.point == canonical) return volumes.identityOf(canonical);
    }
  }
  return place.identity;
}

bool Others::driveAbsent(const std::string& path, const Project& entry, Volumes& volumes) {
  const std::string volume = volumeID(path, volumes);
  if (entry.twins) {
    for (const auto& [twin, content] : *entry.twins) {
      if (twin != volume) return true;
    }
  }
  if (entry.volume) return *entry.volume != volume;
  if (const auto drives = drivesFolder(path, volumes)) return volume == volumeID(*drives, volumes);
  return false;
}

void Others::search(const SearchProgress& progress, const Keep& keep, const Cancel& cancel, unsigned readers) {
  Searching(*this, progress, keep, cancel, readers).run();
}

void Others::search(const Cancel& cancel) { search(SearchProgress(), Keep(), cancel); }

}  // namespace vantrel
