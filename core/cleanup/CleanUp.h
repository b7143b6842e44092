#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/check/Others.h"
#include "core/check/Result.h"
#include "core/check/Scan.h"
#include "core/platform/Cancel.h"
#include "core/platform/Dates.h"
#include "core/platform/Env.h"
#include "core/platform/JsonFwd.h"
#include "core/platform/Uuid.h"
#include "core/relink/Relink.h"

namespace vantrel {

// Putting old projects away, and back: the facts gathered about the originals that have
// relinked copies (look), the plan made from them (the constructor), the check that the
// index of other folders can vouch for the folder (problem), and the moves.
//
// Every record here is a plain value, copied freely; only Away is stored (cleaned.json).
struct CleanUp {
  // Where originals go.
  struct Place {
    enum class Kind { folder, beside, trash };

    static Place folder(std::string path) { return {Kind::folder, std::move(path)}; }
    // An "_Archive" folder next to each original.
    static Place beside() { return {Kind::beside, {}}; }
    static Place trash() { return {Kind::trash, {}}; }

    Kind kind = Kind::beside;
    std::string path{};  // the chosen folder; empty for the other kinds

    friend bool operator==(const Place&, const Place&) = default;
  };

  // The user's choices for one checked folder.
  struct Options {
    Place place = Place::beside();
    // Any fault found in an original or its copy keeps it from going.
    bool verify = true;
    // The user's explicit on/off by the original's path; overrides an item's default.
    std::map<std::string, bool> ticks{};
    // The environment the look and the run work in, kept alive by the caller while they
    // last; none: the calling thread's.
    const Env* env = nullptr;

    friend bool operator==(const Options&, const Options&) = default;
  };

  // What a look knows of one original.
  struct Fact {
    std::string from;                   // the original, as relinked.json records it
    std::string copy;                   // its relinked copy: the last of a chain of copies
    std::int64_t bytes = 0;             // recorded with that copy
    std::string sum{};                  // the original's content sum as read now; empty when not read
    std::string copySum{};              // the same for the copy
    bool gone = false;                  // nothing is at `from` any more
    std::vector<std::string> faults{};  // finished sentences, in the order found
    bool offline = false;               // the original or the copy is online only now
    bool newer = false;                 // the original was saved after its copy was made
    // A file name the original links and the copy does not, in curly quotes, or "the
    // same files" when the original's links are not known; nothing when the copy links
    // every name the original links.
    std::optional<std::string> only{};
    std::vector<std::string> users{};   // projects that stay and link it or its folder; plain order
    std::vector<std::string> unsure{};  // unknown projects whose kind could use it; plain order
    bool opened = false;                // the copy was saved since it was written, so it opens and works

    friend bool operator==(const Fact&, const Fact&) = default;
  };

  // The answer of a look.
  struct Facts {
    std::string root;         // the checked folder as the fresh scan reports it
    std::vector<Fact> all{};  // one per original, in the file manager's order of `from`
    // Projects of the other-folder index that could not be read and whose kind could use
    // one of the originals.
    std::int64_t unread = 0;
    Scan::Result scan{};  // the fresh scan the look made
  };

  // One original in the plan, identified by `from`.
  struct Item {
    std::string from;
    std::string copy;
    std::int64_t bytes = 0;
    bool on = false;                   // it will be put away
    std::optional<std::string> why{};  // why it stays or cannot go
    bool can = true;                   // the user may tick it on

    friend bool operator==(const Item&, const Item&) = default;
  };

  // One put-away project, an element of the list in cleaned.json. Plain value.
  struct Away {
    std::string from;   // where the project was
    std::string to;     // where it was put
    Date date = now();  // when the record was made, unless given
    std::string sum;    // lowercase hexadecimal SHA-256 of the file
    // A fresh upper-case UUID for every record made without one; nothing only when
    // given so (a stored record without a mark).
    std::optional<std::string> mark = newUuid();
    // Set while the move this entry records has not been seen to finish: it is logged
    // before the file moves, in either direction.
    bool moving = false;
    // Where the file being moved between drives lies set aside beside its old place until
    // its copy stands at the new one.
    std::optional<std::string> aside{};

    // Requires every key but "mark", "moving" and "aside"; an absent "mark" or "aside"
    // reads as nothing, an absent "moving" as false.
    static Away fromJson(const json::Json& in);
    friend bool operator==(const Away&, const Away&) = default;

    // cleaned.json in Vantrel's data folder.
    static std::string storePath();
    // The entries of the store in file order, read without the lock; a missing,
    // unreadable or undecodable store reads as empty. Never throws.
    static std::vector<Away> all(const std::string& store);
    // Appends the entries in order, under the store's lock. Throws FileError and ReadError
    // "Vantrel's own list can't be read: <path>." when the store exists but does not
    // decode; the store is then left as it was. An empty list touches nothing.
    static void add(const std::vector<Away>& entries, const std::string& store);
    // Removes, under the lock, every stored entry whose `from`, `to` and `mark` equal
    // those of one of `entries` (two absent marks are equal); the rest keep their order.
    // Throws as add does.
    static void remove(const std::vector<Away>& entries, const std::string& store);
    // Puts `now` in the place of every stored entry whose `from`, `to` and `mark` equal
    // those of `entry`; the rest keep their order. Throws as add does.
    static void replace(const Away& entry, const Away& now, const std::string& store);
  };

  // While one lives, reconcile leaves the entry with this mark alone: its move is under
  // way in this process.
  class Moving {
   public:
    explicit Moving(std::optional<std::string> mark);
    ~Moving();
    Moving(const Moving&) = delete;
    Moving& operator=(const Moving&) = delete;

   private:
    std::optional<std::string> mark_;
  };

  // Settles what a run or a put back that was stopped half way (the process killed, the
  // machine off) logged in cleaned.json (`log`) and did not do, so that every file is at
  // its own path or at the `to` of its entry, and every entry can be put back:
  // - an original set aside by a move between drives is removed once its copy stands at
  //   the new place with the entry's sum, else renamed back to where the move began, and
  //   a copy of the old contents at the new place is removed;
  // - an entry whose `to` holds nothing while its original is at `from` (the move never
  //   happened, or the file went back) leaves the log, when it was logged as moving or
  //   the original has the entry's sum; its trash information file goes too;
  // - an entry whose file is at `to` is no longer marked as moving.
  // Entries of moves under way in this process (Moving) are left alone. Returns the
  // entries that left the log because their file is at its own path. Never throws.
  static std::vector<Away> reconcile(const std::string& log, const Cancel& cancel = {});

  // What putting away or putting back did.
  struct Done {
    std::vector<Away> away{};                     // the entries made, or undone
    std::map<std::string, std::string> failed{};  // path → why it failed
    std::optional<std::string> refused{};         // the whole run was refused: nothing was done

    friend bool operator==(const Done&, const Done&) = default;
  };

  // --- The plan

  // One item per fact, in the order of `facts.all`, decided by the options; then every
  // original that a staying project still uses is switched off. Pure.
  CleanUp(const Facts& known, const Options& chosen);
  explicit CleanUp(const Facts& known) : CleanUp(known, Options()) {}

  std::vector<Item> items;
  std::string root;
  Options options;
  std::map<std::string, Fact> facts;  // by `from`

  // The items that are on, in order.
  std::vector<Item> ready() const;

  // A finished message when Clean Up must not run for the folder `root` because the
  // index of other folders cannot vouch that no project elsewhere uses its originals:
  // no searched folder holds it, a search is unfinished, or the oldest search is 26 hours
  // old or more at `now`. Pure apart from the canonical form of `root`.
  static std::optional<std::string> problem(const std::string& root, const Others& others, Date now);

  // --- The look

  // Scans `folder` afresh and gathers the facts of every original in it that has a
  // relinked copy. `records` is relinked.json, `away` cleaned.json, `others` the index of
  // other folders. Reads every original and readable copy once for its sum; a sum that
  // fails or is cancelled becomes a fault of its original. Never throws; writes nothing;
  // runs on the caller's task.
  static Facts look(const std::string& folder, const std::vector<Relink::Record>& records,
                    const std::vector<Away>& away, const Others& others, const Cancel& cancel = {});

  // Used file (real path) → the projects that use it, from found links: through what
  // was found and through a renamed drive, every member of a linked sequence counting,
  // and projects that were put away (`entries`) using nothing.
  static std::map<std::string, std::set<std::string>> usedBy(const std::vector<Scan::Found>& links,
                                                             const std::string& root, const std::vector<Away>& entries);

  // Whether a project of `project`'s kind can link a file of `file`'s kind (by their
  // lowercased extensions).
  static bool canUse(const std::string& project, const std::string& file);

  // The lowercased last components of the links' paths (Windows paths split at both
  // slashes); "" for a path without components.
  static std::set<std::string> fileNames(const std::vector<Scan::Found>& links);

  // The safe moves of put-away projects. Synchronous, plain paths, any thread; failures
  // are ReadError sentences for the user or the file system's FileError.

  // Throws ReadError "It's locked against changes. Unlock it first." when the item
  // itself (a final symbolic link not followed) is immutable or append-only. An item
  // that cannot be examined passes.
  static void checkUnlocked(const std::string& path);

  // [size, modification seconds, nanoseconds] of the file (links followed); empty when
  // it cannot be examined. Compared as a whole.
  static std::vector<std::int64_t> fileStamp(const std::string& path);

  // Right after `original` was renamed to `moved` on one volume: the sum `moved` has.
  // When it is not `sum` (saved during the move), the file is renamed back and ReadError
  // "It was saved while it was being moved. It stayed where it was." is thrown; when it
  // cannot go back, it stays and its new sum is returned. A sum that cannot be taken
  // counts as `sum`.
  static std::string confirmMoved(const std::string& original, const std::string& moved, const std::string& sum);

  // Moves the file `from`, whose content sum the caller proved to be `sum`, to `to`
  // (making missing folders) and returns the sum it has there. On one volume a rename;
  // across volumes a copy with every piece of metadata Linux can keep, proven by sums,
  // with the original first set aside beside itself and removed only once the copy is in
  // place, synced, and the original unchanged. `lastCheck` runs just before the original
  // is set aside; what it throws passes through. `settingAside` is then told the name the
  // original is about to take, so that a caller can record it first (reconcile finishes
  // or undoes a move stopped there); what it throws ends the move before the original is
  // touched. Throws the ReadError sentences above
  // and "That drive can't keep everything the system knows about it. It stayed where it
  // was."; FileError (EEXIST when `to` is taken, OutOfSpace); Cancelled from the sums of
  // the copy. After any failure the original is at its own path, unchanged, and neither
  // a temporary copy nor a folder this call made is left.
  static std::string moveKeepingMetadata(const std::string& from, const std::string& to, const std::string& sum,
                                         const std::function<void()>& lastCheck = {}, const Cancel& cancel = {},
                                         const std::function<void(const std::string& aside)>& settingAside = {});

  // Tests only: called at these moments with the path of the file concerned. In
  // moveKeepingMetadata: renamed (the moved file), copyProved (the original), asideNoted
  // (the set-aside name, not yet taken), setAside (the set-aside original), beforeUnlink
  // (the set-aside original), finished (the moved file, its set-aside original removed);
  // putting away also calls renamed after a move into the trash. Putting away: logged (the
  // entry's `to`, once its entry is in cleaned.json and before anything of the move),
  // reserved (the trash path whose information file was just written). What it throws
  // ends the move as a failure there would.
  enum class MoveStep { renamed, copyProved, asideNoted, setAside, beforeUnlink, finished, logged, reserved };
  static void setMoveHookForTesting(std::function<void(MoveStep step, const std::string& path)> hook);
  // Calls that hook, when one is set.
  static void reachedStep(MoveStep step, const std::string& path);

  // --- Putting away and putting back

  // (items handled so far, items in all, what is being done: a file name or a step)
  using Progress = std::function<void(std::int64_t done, std::int64_t total, const std::string& name)>;

  // When the last search of the other folders began (after a refresh: when it ended) and
  // how many seconds it took.
  struct SearchClock {
    Date began = 0;
    double took = 0;
  };

  // What one run of putting away shares between its items (defined with the run).
  struct Going;

  // Puts this plan's ready originals away, to its options' place. Trusts nothing the
  // user saw: the other folders are searched once more (others.json is rewritten with
  // the result), the plan is made afresh from the files, relinked.json (`records`) and
  // cleaned.json (`log`, settled first by reconcile), and any difference from this plan
  // refuses the whole run; then moveAway. This plan is not changed. Exactly one holds in
  // the result: `refused` (and nothing was moved), or `away` and `failed` tell what
  // happened to each item handled.
  // A cancelled run returns what went before it. Never throws; runs on the caller's task.
  Done run(const std::string& records, const std::string& log, const std::string& others, const Progress& progress,
           const Cancel& cancel = {}) const;

  // The second half of run, on the fresh plan: moves the ready items whose `from` is in
  // `wanted`, each logged in cleaned.json before it moves and marked as moving until it
  // is in place (its entry removed again when the move fails), the projects that use
  // other leaving originals first, each checked once more just before it goes. `index`
  // is the run's searched index of other folders, `clock` that search's.
  Done moveAway(const std::set<std::string>& wanted, const std::string& log, const std::string& others, Others index,
                SearchClock clock, const Progress& progress, const Cancel& cancel = {}) const;

  // The last check of one item (`real`: its canonical path) before it moves: no project
  // in another folder that stays uses it, no original that stays uses it, and no project
  // of the other folders became unreadable since the run began that could use it. When
  // the index is older than twice what its search took, the other folders are searched
  // again first. Throws ReadError with the sentence for the user, or Cancelled.
  static void recheckItem(const Item& item, const std::string& real, Going& going);

  // Puts the chosen entries back where they were, in order, each only when that is safe:
  // its folder is there, its name is free, and the file at `to` is the one put away;
  // the file moves back with its metadata, its entries leave cleaned.json (`log`), its
  // trash information file goes and an emptied archive folder is removed. The log is
  // settled first (reconcile): a chosen entry it drops because its file is already at
  // its own path counts as put back. An entry is marked as moving in the log before its
  // file moves; when the log cannot take that, the file stays. Each entry
  // succeeds or fails by itself; `refused` is never set. Cancellation is not looked for
  // between entries: a cancelled task fails the sums of the later ones. Never throws.
  static Done back(const std::vector<Away>& entries, const std::string& log, const Cancel& cancel = {});

  // Whether a put-away file lies in a trash (where no folder is ever removed).
  static bool inTrash(const std::string& to);
};

// Keys are the field names; "mark" is left out when it holds nothing.
void to_json(json::Json& out, const CleanUp::Away& away);

}  // namespace vantrel
