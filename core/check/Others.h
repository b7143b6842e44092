#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/check/Moves.h"
#include "core/check/OthersAnswers.h"
#include "core/check/OthersVolumes.h"
#include "core/check/ScanRecords.h"
#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/files/StoreAside.h"
#include "core/platform/Cancel.h"
#include "core/platform/Dates.h"
#include "core/platform/Json.h"
#include "core/platform/Mounts.h"
#include "core/platform/Text.h"

namespace vantrel {

// The index of projects in other folders: the folders the user asked to be searched,
// and for every project found there what later questions need without opening it again
// (its size and date, media links, why it could not be read, the real paths its links
// pass through, the disk it was read from and what the same path held on other disks).
//
// A plain value; every operation works on the caller's copy and takes no lock. The store
// (others.json) is changed only by `change` and `merge`, each under the store's lock file.
// Paths compare as canonically equivalent text, case-sensitive; maps keyed by path are in
// ascending NFC scalar order.
struct Others {
  // One folder the user asked to be searched; its identity is its path.
  struct Folder {
    explicit Folder(std::string at) : path(std::move(at)) {}

    std::string path;                     // canonical
    std::optional<Date> searched{};       // when a search last walked it through and could prune
    std::optional<std::string> volume{};  // the disk under `path` at that search

    const std::string& id() const { return path; }

    // Requires "path"; throws json::DecodeError.
    static Folder fromJson(const json::Json& in);
    friend bool operator==(const Folder&, const Folder&) = default;
  };

  // One indexed project file.
  struct Project {
    // What a project path on a drive held on a disk other than the one now mounted there.
    struct Twin {
      std::vector<Link> links{};
      std::optional<std::string> why{};
      std::optional<std::vector<std::string>> via{};

      // Requires "links"; throws json::DecodeError.
      static Twin fromJson(const json::Json& in);
      friend bool operator==(const Twin&, const Twin&) = default;
    };

    std::int64_t size = 0;             // bytes when last looked at
    Date saved = kDistantPast;         // its content modification date then
    std::vector<Link> links{};         // media links in the reader's order; output links are not kept
    std::optional<std::string> why{};  // why it could not be read
    // Real paths that the links pass through where they differ from the stored paths:
    // ascending, no duplicates.
    std::vector<std::string> via{};
    std::optional<std::string> volume{};  // the disk it was read from
    // Keyed by volume identity; nothing rather than empty.
    std::optional<std::map<std::string, Twin>> twins{};

    // Its own reason, else the first twin's that has one.
    std::optional<std::string> anyWhy() const;
    // Its own links (via paths), then each twin's.
    std::vector<Link> linksInFull() const;
    std::vector<std::string> viaInFull() const;

    // Requires "size", "saved", "links" and "via"; throws json::DecodeError.
    static Project fromJson(const json::Json& in);
    friend bool operator==(const Project&, const Project&) = default;
  };

  using Known = OthersKnown;
  using Lost = OthersLost;
  using Candidate = OthersCandidate;
  using Volumes = OthersVolumes;

  using Projects = std::map<std::string, Project, text::Before>;
  using NameSet = std::set<std::string, text::Before>;
  // (file name of the project about to be looked at, projects met so far including it)
  using SearchProgress = std::function<void(const std::string& name, std::int64_t count)>;
  using Keep = std::function<void(const Others& index)>;
  using Edit = std::function<void(Others& index)>;

  Others() = default;

  std::vector<Folder> folders{};  // in the order they were added; none holds another
  // One entry per project file found, and one per item a search was not allowed to open,
  // keyed by the path as the walk produced it.
  Projects projects{};

  // --- The store

  // The default place of the store: others.json in Vantrel's data folder.
  static std::string file();
  // The index in the store; a store that is missing, unreadable or not of the index's
  // shape reads as the empty index. Takes no lock (the store is replaced atomically).
  static Others from(const std::string& store);
  // The same, with what reading the store found: a store that is there but is not an index
  // reads as empty, found undecodable or unreadable.
  struct Stored;
  static Stored load(const std::string& store);
  // Applies `edit` to the store under its lock and returns the index as written. A store
  // that is there but cannot be read or decoded is first moved aside to
  // "others.json.unreadable-<local date and time>" so that the user's folder list is
  // kept. Throws FileError (lock, move aside, write) or what `edit` throws; the store is
  // unchanged then.
  static Others change(const std::string& store, const Edit& edit, const Cancel& cancel = {});
  // Called on the index a search produced (a copy read from the store before it began):
  // merges it into the store under its lock (mergeStored) and returns what was written.
  Others merge(const std::string& store, const Cancel& cancel = {}) const;
  // For every folder this searched copy looked at no less recently than `stored` did, this
  // copy's stamp and entries replace the stored ones. Folders are never added or removed,
  // so what the user added or removed meanwhile stays so.
  void mergeStored(Others& stored) const;

  // --- The folder list

  // Adds the canonical form of `path`, unless a listed folder holds it; listed folders
  // that it holds give way to it (their entries stay: it holds them).
  void add(const std::string& path);
  // Removes the folders whose path is exactly `path` and every entry no remaining folder
  // holds.
  void remove(const std::string& path);
  // The earliest folder stamp; nothing when there is no folder or one was never searched.
  std::optional<Date> searched() const;
  // Entries with a reason of their own or a twin's.
  std::int64_t unread() const;

  // --- The search

  // Brings the index up to date with the disks: walks every folder, reads new and changed
  // projects (an unchanged one is never opened), notes what cannot be read, keeps what a
  // drive path held on another disk, prunes gone entries where that is safe to decide and
  // stamps each folder it finished. `progress` is called before each project is looked
  // at; `keep` gets the whole index after every 200 projects, after every folder and at the
  // end. Cancellation is polled after every item, before each walk and after each folder;
  // a cancelled search leaves what it read, stamps nothing more and calls `keep` once
  // more. Never throws, writes nothing; runs on the caller's task. Projects are read on
  // `readers` threads (0: one per core, 1: each in turn on the caller's thread) and
  // taken in walk order: callbacks, index and stops are those of a search one by one.
  void search(const SearchProgress& progress, const Keep& keep, const Cancel& cancel = {}, unsigned readers = 0);
  void search(const Cancel& cancel = {});

  // The volume identity of the disk holding `path`: the file system's UUID when it is
  // local (its mount point when it has none), else its mount point. A path that does not
  // exist counts as lying on the disk of its deepest existing folder. The text lives as
  // long as `volumes`.
  static const std::string& volumeID(const std::string& path, Volumes& volumes);
  // Whether the disk now under `path` is not the one `entry` was read from.
  static bool driveAbsent(const std::string& path, const Project& entry, Volumes& volumes);

  // --- Answers from the stored links (no project is opened)

  // The summary a check stores; nothing when the index has no folders.
  std::optional<Known> known(const std::string& folder) const;
  // The links of indexed projects that land inside `folder`. With `read` (the canonical
  // paths of the projects the caller read itself) the indexed projects inside the folder
  // count too, and looser matches are kept.
  std::vector<ScanRecords::Found> into(const std::string& folder,
                                       const std::optional<PathSet>& read = std::nullopt) const;
  // Projects whose stored links (or via paths) have a component among `names`
  // (lowercased), by ascending project path.
  std::vector<Candidate> naming(const NameSet& names) const;
  // What a check of a move of the folders `from` learns before it knows where they go:
  // the projects that may lose links (the checked folder's, the other moving folders'
  // checked afresh, the indexed ones that name a moving folder), their distinct links, and
  // how the indexed ones are found now. Holds addresses into `checked`, which must outlive
  // it, and nothing of this index. Serves the checks of any destinations of the same
  // folders, on several threads at once; freed from any thread.
  struct MoveBasis;
  std::shared_ptr<const MoveBasis> basis(const std::vector<std::string>& from, const ScanRecords::Result& checked,
                                         const Cancel& cancel = {}) const;
  // The links that find their file now but would lose it after `moves`, whose folders
  // are those `basis` was made for (else std::invalid_argument).
  static Lost broken(const MoveBasis& basis, const Moves& moves, const Cancel& cancel = {});

  // The links that find their file now but would lose it after `moves`, looking at the
  // checked folder's projects, the other moving folders (checked afresh) and the indexed
  // projects that name a moving folder. `checked` is a plain check of the folder: the
  // basis of its folders, then the answer over it.
  Lost broken(const Moves& moves, const ScanRecords::Result& checked, const Cancel& cancel = {}) const;

  // Requires "folders" and "projects"; throws json::DecodeError.
  static Others fromJson(const json::Json& in);
  friend bool operator==(const Others&, const Others&) = default;
};

struct Others::Stored {
  Others index;
  stores::Found found = stores::Found::nothing;
};

void to_json(json::Json& out, const Others::Folder& folder);
void to_json(json::Json& out, const Others::Project::Twin& twin);
void to_json(json::Json& out, const Others::Project& project);
void to_json(json::Json& out, const Others& index);
// "searched" is left out when it holds nothing.
void to_json(json::Json& out, const Others::Known& known);

}  // namespace vantrel
