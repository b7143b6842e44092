#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "absl/container/btree_map.h"
#include "absl/container/btree_set.h"
#include "absl/container/node_hash_map.h"
#include "core/check/Scan.h"
#include "core/collect/CollectOffered.h"
#include "core/files/Paths.h"
#include "core/platform/Env.h"

namespace vantrel {

// The plan of one collect: which linked files and which projects are copied where, next
// to copies of the projects that point at the new places, and why anything stays behind.
// A plain value with no pointers into itself, copied freely between the page's state and
// its background tasks; the only part copies share is the options' Tree. The planner
// (CollectPlanner, private to this layer) makes a plan in one go and nothing changes it
// afterwards; the run reads it. Nothing of it is stored.
//
// Paths compare by their key (nameKey: NFC, lower case) wherever a destination drive may
// ignore case and composition; file names in the indexes are name keys too.
struct Collect : CollectOffered {
  // One media copy.
  struct Copy {
    std::string from;  // as the check found it; a downloaded copy is read for an online-only file
    std::string to;
    std::int64_t bytes = 0;  // the file's size when planned
    friend bool operator==(const Copy&, const Copy&) = default;
  };

  // One project copy.
  struct Project {
    std::string from;
    std::string to;
    std::int64_t bytes = 0;  // the project's size when planned; 0 when it is not a regular file
    // The tables below are sorted like std::map and std::set but keep their entries in
    // few blocks: a plan holds a hundred of each per project, built and freed at once.
    // Old link path (as the project stores it) to the path the copy's link must hold;
    // used when the copy is written relinked (After Effects, Premiere).
    absl::btree_map<std::string, std::string> map{};
    // A link's path as the copy will hold it to the file that link must reach there;
    // the finished copy is checked against it.
    absl::btree_map<std::string, std::string> aims{};
    absl::btree_set<std::string> links{};  // every link path of the project when planned
    absl::btree_set<std::string> lost{};   // link paths the copy is already known not to reach
    bool top = false;                      // ticked by the user, not only linked by a ticked project
  };

  // The index of the checked folder's items by name, built at the first question and
  // never updated: one per Options value, shared by its copies and so by every plan made
  // from them. Building holds its lock, so two plans never build it twice; look-ups once
  // it is built take none. Thread-safe.
  class Tree {
   public:
    // The paths below `folder` of the items (files and folders, hidden ones left out)
    // whose name has the name key of `name`. The first question builds the index of its
    // `folder`; later ones are answered from it.
    std::vector<std::string> paths(const std::string& name, const std::string& folder);
    // An indexed item's path with its key (nameKey), made once when the index is built.
    struct Item {
      std::string path;
      std::string key;
    };
    // paths() without copies: every indexed item with the name key of `name`, wherever
    // it lies in the indexed tree (below `folder` when its key starts with insideKeyOf
    // of it). The list lives as long as the tree; the first question builds the index.
    const std::vector<Item>& items(const std::string& name, const std::string& folder);
    bool isBuilt() const;

   private:
    std::mutex lock_;
    std::atomic<bool> built_ = false;
    std::optional<std::unordered_map<std::string, std::vector<Item>>> all_;
  };

  // What the plannings made with one Options value learn of a check's links and their
  // files before they place any (the planner's own, kept opaque here): held only while a
  // planning uses it, so that the plan and the counts of one page, made side by side,
  // learn it once. Thread-safe through its lock.
  struct Learning {
    std::mutex lock;
    std::weak_ptr<const void> made;
  };

  // The user's choices. A copy shares the tree and the learning; new options start with
  // an unbuilt tree and nothing learnt.
  struct Options {
    // Where the new folder (the checked folder's name + "_collected") is made; without
    // one the copies go next to each project.
    std::optional<std::string> folder{};
    bool byType = false;        // media copies are sorted into folders by their kind
    bool projectCopies = true;  // copies of the ticked projects are written
    std::shared_ptr<Tree> tree = std::make_shared<Tree>();
    std::shared_ptr<Learning> learning = std::make_shared<Learning>();
    // The environment the planning and the run work in, kept alive by the caller while
    // any plan made with these options is in use; none: the calling thread's.
    const Env* env = nullptr;
    // Takes the planning's working books, once the plan is made, to free them on another
    // thread (their last owner); none: they are freed before the plan is handed over.
    std::function<void(std::shared_ptr<const void> books)> dropBooks{};
  };

  // What a file name stands for in a destination folder's tree.
  struct Entry {
    std::string from;
    std::string to;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // A family (or a linked folder) as it was seen when planned; the run refuses to copy
  // one that has grown since.
  struct RunThen {
    std::string at;                  // a member's path, or the folder's
    std::optional<Scan::Found> f{};  // the link; nothing for a folder
    std::vector<std::string> names{};
  };

  // A project's path and its link paths when planned.
  struct Read {
    std::string from;
    absl::btree_set<std::string> links{};
  };
  // Plans a collect of the ticked `projects` (paths as the scan has them) from a check's
  // result, in one go. Reads the disk (status, marks, folder listings, volume facts),
  // writes nothing, never throws: every problem ends up in left, asks, waiting or stops.
  Collect(const Scan::Result& scan, const std::vector<std::string>& projects, Options options);
  // An empty plan, to be filled by hand: `root` is the checked folder, `home` where the
  // copies go, `had` every project path the check knew (read, online only or unread).
  // These never change afterwards.
  Collect(std::string root, std::string home, Options options, std::set<std::string> had = {});

  // What the page shows. Only the planner writes these.
  std::vector<Copy> copies{};
  std::vector<Project> projects{};
  std::vector<std::string> stops{};   // finished sentences that forbid the run; it throws the first
  std::vector<std::string> online{};  // source paths still only online, sorted
  Messages left{};                    // what will not be in the copy, by path, and why
  // Link name to the file name of a Premiere project that may open another file of
  // that name.
  std::map<std::string, std::string> asks{};
  std::int64_t moving = 0;             // bytes that must really be written
  std::optional<std::int64_t> room{};  // the least free space among the destination drives
  std::string drive{};                 // the name of that drive
  std::int64_t frames = 0;             // copies beyond the linked files: family members, folder contents, sidecars

  // The planner's and the run's books.
  std::vector<std::string> waiting{};  // ticked online-only projects, not planned
  // Per media folder (its path as given): name key to the copy planned under that name
  // anywhere in the folder's tree, or the file already there (from = to).
  std::unordered_map<std::string, std::unordered_map<std::string, Entry>> names{};
  // Destination key → the source planned there.
  absl::node_hash_map<std::string, std::string> taken{};
  // Folder path + "\n" + source path → where that source went in that folder; for a
  // family: folder path + "\nrun\n" + its first member → the folder it went to.
  absl::node_hash_map<std::string, std::string> placed{};  // entries stay put
  std::set<std::string> wanted{};  // names that Premiere projects link inside the folder, lower case
  // Name key to every destination registered under that name, in order.
  std::unordered_map<std::string, std::vector<std::string>> planned{};
  // Destination folder key + "/" + family key → the source folder whose family goes there.
  absl::node_hash_map<std::string, std::string> runs{};
  std::map<std::string, std::string> fixed{};  // member name of a linked Premiere sequence → its folder
  // The projects whose records "Project copies" left out: the run reads them again, as it
  // reads the project of every record.
  std::vector<Read> read{};
  std::map<std::string, std::vector<std::string>> spots{};  // family's first member → folders it went to
  std::set<std::string> lacks{};                            // notes on files the copies will lack, returned by the run
  std::map<std::string, RunThen> runsThen{};
  std::vector<std::pair<std::string, std::string>> alike{};  // taken for one file; confirmed by the run

  const std::string& home() const { return home_; }
  const std::string& root() const { return root_; }
  const Options& options() const { return options_; }
  const std::set<std::string>& had() const { return had_; }

  // The copies' bytes and the project copies' bytes together.
  std::int64_t bytes() const;
  // Nothing to copy (reasons in `left` do not count).
  bool isEmpty() const;

  // What a collect of one project alone would copy: its file copies and the bytes of
  // those and of the project copies together.
  struct Count {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const Count&, const Count&) = default;
  };
  // The count of each of `projects` (paths as the scan has them), in the same order:
  // each exactly what Collect(scan, {project}, options) would copy, made from one look at
  // the check's links and folders that every project's planning shares, on up to
  // `threads` threads (0: the environment's budget). Reads the disk as planning does; writes nothing.
  // Throws Cancelled.
  static std::vector<Count> counts(const Scan::Result& scan, const std::vector<std::string>& projects,
                                   const Options& options, unsigned threads = 0, const Cancel& cancel = {});

  // A byte count for people, in decimal units (1 KB = 1,000 bytes) with the unit chosen
  // to fit: "Zero KB", "1 byte", "999 bytes", "12 KB", "1.2 MB", "1.23 GB", "4.5 TB".
  // Bytes and KB are whole numbers, MB has one decimal, GB and larger two; trailing
  // zeros are dropped ("1 MB", "1.5 GB"); a count that rounds up to 1,000 of a unit
  // moves to the next one. Negative counts carry a "-".
  static std::string size(std::int64_t bytes);

  // Tests see each deep listing of a folder (the destination index, the tree) by the
  // folder's path (nothing: no one watches). Not thread-safe; for tests only.
  static void watchListingsForTesting(std::function<void(const std::string& folder)> watch);

  // The run (CollectRun.cpp, whose header tells its contract): carries out the plan, all
  // or nothing; the plan itself is not changed. Synchronous, on the caller's task.

  // (the planned bytes done so far, the name of the file being copied): before each item,
  // and after every 4 MiB streamed.
  using Progress = std::function<void(std::int64_t bytes, const std::string& name)>;

  // Proves that nothing the plan rests on has changed, copies the media (verified), writes
  // the project copies (relinked for After Effects and Premiere, byte for byte otherwise),
  // checks the result as if it had been moved to another computer and, next to the
  // projects, marks the project copies. Returns the notes for the user in plain string
  // order. Throws the first of `stops` unchanged and before anything is made; ReadError
  // ("… Nothing was kept.") for every other failure, after removing what it made;
  // Cancelled unchanged, also after removing what it made.
  std::vector<std::string> run(const Progress& progress = {}, const Cancel& cancel = {}) const;

  // The smallest name that has joined a family of `runsThen` since planning (of the first
  // family found to have grown); nothing when none has. Members that went away do not count.
  std::optional<std::string> added() const;

  // The notes of the finished copy in `home` checked as if that folder alone had been
  // moved to another computer's desktop, in plain string order. Throws what reading a
  // project copy throws; Cancelled.
  std::vector<std::string> checkMoved(const Cancel& cancel = {}) const;

 protected:
  std::string home_;
  std::string root_;
  Options options_;
  std::set<std::string> had_;
};

}  // namespace vantrel
