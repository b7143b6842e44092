#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/check/Scan.h"
#include "core/files/Link.h"
#include "core/platform/Cancel.h"
#include "core/platform/Dates.h"
#include "core/platform/JsonFwd.h"
#include "core/platform/Temporaries.h"

namespace vantrel {

// Relinked copies of projects: the plan of which projects get one, how each missing file
// was found and where each copy goes; the look for same-named files and suggested rules;
// the records of written copies.
//
// A plan is a plain value made in one call (the constructor, through the planner private
// to this layer) and never updated: a new choice makes a new plan from the same check.
// Nothing here keeps state between calls.
struct Relink {
  // Everything that projects name under `from` now lives under `to`. Stored in
  // "moved folders.json". Equal (and ordered) by both texts exactly, letter case included.
  struct Rule {
    std::string from;  // as projects name it: a Mac path or a PC path
    std::string to;    // the folder on this machine that now holds it

    std::string id() const { return from + "\n" + to; }

    // Where the rule moves `path`: `to` followed by what lies below `from`, when `from`
    // has at least one component and fits the path's leading components (case ignored)
    // with something left over; nothing otherwise.
    std::optional<std::string> apply(const std::string& path) const;

    // Requires the texts "from" and "to"; other keys are ignored. Throws json::DecodeError.
    static Rule fromJson(const json::Json& in);

    // The remembered rules of a store; a missing file, or one that cannot be read or does
    // not decode as a whole, reads as none.
    static std::vector<Rule> read(const std::string& store);
    // Writes the store whole and atomically. A store there that does not decode is first
    // set aside (stores::setAside); one that cannot be read is not replaced: ReadError
    // "Vantrel's own list can't be read: <path>.". Throws FileError when the write fails.
    static void write(const std::string& store, const std::vector<Rule>& rules);
    // "moved folders.json" in the data folder.
    static std::string storePath();

    friend auto operator<=>(const Rule&, const Rule&) = default;
  };

  // Where relinked projects go.
  struct Output {
    enum class Kind { replace, beside, folder };
    Kind kind = Kind::beside;
    std::string backup{};  // only for `replace`: the folder the originals are copied to first

    // The original is copied into `backup`, then replaced in place.
    static Output replace(std::string backup) { return {Kind::replace, std::move(backup)}; }
    // A copy named with "_relinked" beside the original.
    static Output beside() { return {Kind::beside, {}}; }
    // The same copy in a "_relinked" folder beside the original.
    static Output folder() { return {Kind::folder, {}}; }

    // The backup folder counts only for `replace`.
    friend bool operator==(const Output& a, const Output& b) {
      return a.kind == b.kind && (a.kind != Kind::replace || a.backup == b.backup);
    }
  };

  // A lower-cased file name (NFC) to the paths of files with that name; UDIM names keep
  // their "<udim>" token.
  using Places = std::map<std::string, std::vector<std::string>>;

  // The user's choices for one folder. A plain value.
  struct Options {
    std::vector<Rule> rules{};  // tried in this order
    // Rules of `rules` remembered from an earlier relink and not confirmed since: tried
    // after every other rule, their groups start unticked.
    std::set<Rule> kept{};
    std::map<std::string, std::string> picks{};  // a missing file's full path → the file chosen for it
    Places places{};                             // from look()
    // Explicit ticks over the defaults, for projects (key: the path) and groups (key: the
    // group's id, which holds line feeds and so never clashes with a path).
    std::map<std::string, bool> ticks{};
    Output output = Output::beside();
    // The threads that make the plan, the caller's among them; 0: one per core. The plan
    // is the same on any number.
    unsigned threads = 0;

    friend bool operator==(const Options&, const Options&) = default;
  };

  // How a missing file was found; the raw values are fixed.
  enum class Way : int { picked = 0, rule = 1, moved = 2, guess = 3, possible = 4 };
  // Nothing for a number that is no way.
  static std::optional<Way> wayFromRaw(int raw);

  // One missing file.
  struct Fix {
    std::string from;                 // the full path the project names (see fullPath)
    Link link;                        // as the project stores it
    std::optional<std::string> to{};  // where it was found; nothing when no way was found
    friend bool operator==(const Fix&, const Fix&) = default;
  };

  // The fixes found the same way for one pair of folders, ticked as a whole.
  struct Group {
    Way way;
    // For a rule its own folders; otherwise the missing and the found path without the
    // trailing components they share (a picked file: both whole paths).
    std::string from{};
    std::string to{};
    std::vector<Fix> files{};  // in the order found, each with `to`
    bool on = true;
    // `short` in the design (a C++ keyword): only for rule groups, the full paths of
    // missing files that the rule maps to where nothing of the link's kind exists,
    // in plain string order.
    std::vector<std::string> short_{};

    // The way's raw value in decimal, a line feed, `from`, a line feed, `to`.
    std::string id() const;
    friend bool operator==(const Group&, const Group&) = default;
  };

  // One project of the plan.
  struct Project {
    std::string from;
    std::string to{};        // where the relinked file goes; with `replace` the project itself
    std::int64_t bytes = 0;  // its size when planned; 0 when unreadable
    bool on = false;
    int files = 0;  // how many of its links a ticked group fixes
    // The link path as stored → the new path; what the writer hands to ProjectFile::relink.
    std::map<std::string, std::string> map{};
    std::set<std::string> links{};  // the stored paths of its media links at check time
    // For each link that reaches a file: the stored path → the file's canonical path.
    std::map<std::string, std::string> leads{};
    // Gets a copy only because a project it opens gets one.
    bool follows = false;

    const std::string& id() const { return from; }
    friend bool operator==(const Project&, const Project&) = default;
  };

  // One written copy, an element of the list in relinked.json. Plain value.
  struct Record {
    std::string from;   // the project that was read
    std::string to;     // the copy that was written
    Date made = now();  // when the record was made, unless given
    std::optional<std::string> backup{};
    std::string fromSum;  // lowercase hexadecimal SHA-256 of the project before
    std::string toSum;    // ... and of the written result
    std::int64_t bytes = 0;

    // Requires every key but "backup" (a null "backup" reads as none); throws
    // json::DecodeError.
    static Record fromJson(const json::Json& in);
    friend bool operator==(const Record&, const Record&) = default;

    // Adds the records to the store `file` (relinked.json) under its lock: a stored record
    // with the same `from` and `to` as a new one is dropped, the new ones are appended in
    // order. An empty list touches nothing (no folder, no lock file). Throws FileError
    // (folder, lock, write) and ReadError "Vantrel's own list can't be read: <path>."
    // when the store exists but does not decode; the store is then left as it was.
    static void add(const std::vector<Record>& records, const std::string& file);
    // The whole store in file order, read without the lock; a missing, unreadable or
    // undecodable store reads as empty. Never throws.
    static std::vector<Record> all(const std::string& file);
  };

  // What one run did. A plain value.
  struct Done {
    std::vector<Record> made{};                   // in the order written
    std::vector<std::string> gaps{};              // what the written copies would not find, per copy sorted
    std::map<std::string, std::string> failed{};  // a project's `from` → why it was not written
    bool stopped = false;                         // cancelled before the end
    friend bool operator==(const Done&, const Done&) = default;
  };

  // (projects taken before this one, projects to write, the file name of this one)
  using RunProgress = std::function<void(int done, int total, const std::string& name)>;

  // Writes `writes()` one project at a time, each project after the projects it opens
  // (a circle is broken at the first in run order) and pointed at their files written in
  // this run; a project there only to follow is passed over when nothing it opens was
  // written. A failure is recorded under the project's path and the run goes on; a
  // cancellation ends it with `stopped` and what was written so far. `progress` is
  // called before each project. Synchronous; never throws.
  Done run(const RunProgress& progress = {}, const Cancel& cancel = {}) const;

  // Whether `a` is written before `b` when neither opens the other: by the extension as
  // written (so "AEP" before "aep"), then by path.
  static bool runOrder(const Project& a, const Project& b);

  // One written project: its record (with `bytes` 0) and what the written file would
  // not find ("clip.mov, used by Edit_relinked.prproj"), sorted.
  struct Written {
    Record record;
    std::vector<std::string> gaps{};
  };

  // Writes one project of this plan with `map` (stored link path → new path) as the
  // plan's output says: a verified, marked copy at `project.to`; or, for `replace`, a
  // verified temporary beside the original, a verified and marked backup, then the
  // original exchanged for the new file while it still holds what it held when the write
  // began. A failure leaves the original where and as it was (the backup stays once
  // made) and no half-made file; its message is a sentence for the user (ReadError) or
  // the file system's FileError; Cancelled passes through. Synchronous.
  Written writeProject(const Project& project, const std::map<std::string, std::string>& map,
                       const Cancel& cancel = {}) const;
  // The same within a run: `sweep` is the run's, which clears each folder the run writes
  // in of the temporaries killed runs left there, once.
  Written writeProject(const Project& project, const std::map<std::string, std::string>& map, Temporaries::Sweep& sweep,
                       const Cancel& cancel = {}) const;

  // Puts the new file `temporary` (content sum `newSum`) in the place of `original`,
  // which must still hold `originalSum`: an atomic exchange, or where the file system
  // cannot exchange, a set-aside of the original, a move and a removal. When the original
  // changed meanwhile, everything is put back and ReadError "It was saved while this was
  // running. Nothing was changed." is thrown; when putting back fails, the ReadError
  // tells where each version is, found by sums. `temporary` is gone on every way out; a
  // version that is not the new file is kept beside the original under a free name.
  // Other failures throw FileError.
  static void swapIn(const std::string& temporary, const std::string& original, const std::string& originalSum,
                     const std::string& newSum);

  // Removes `leftover` when it holds the new file (`newSum`); otherwise keeps it beside
  // `original` under a free name, since it may be the user's work. Answers where a kept
  // leftover now is (nothing when removed or absent). Never throws.
  static std::optional<std::string> dropLeftover(const std::string& leftover, const std::string& newSum,
                                                 const std::string& original);

  // Tests only, to play another program saving the original: called at these moments of
  // a replacement with the path concerned (the original once the backup is copied; the
  // original just before the exchange; the temporary right after the exchange, when it
  // holds what stood at the original; the set-aside original on a file system that
  // cannot exchange). Process-wide.
  enum class WriteStep { backedUp, beforeSwap, swapped, setAside };
  static void setWriteHookForTesting(std::function<void(WriteStep step, const std::string& path)> hook);

  // The plan for one checked folder from its check and the user's choices. Never throws
  // and does not poll for cancellation (the caller drops a plan it no longer wants). It
  // reads file attributes, checks whether files exist, lists folders of UDIM tiles and
  // reads one extended attribute; it writes nothing.
  Relink(const Scan::Result& scan, const Options& options);
  // An empty plan for the folder.
  explicit Relink(std::string root_ = {}, Output output_ = Output::beside())
      : root(std::move(root_)), output(std::move(output_)) {}

  std::vector<Group> groups{};      // in the order their first fix was found
  std::vector<Project> projects{};  // in the check's order, then the projects that follow
  std::vector<Fix> lost{};          // missing files no way found, in the order met
  int files = 0;                    // fixes in ticked groups
  std::string root;                 // the checked folder
  Output output;

  // The projects to write: ticked, and with a fix or following; in plan order.
  std::vector<Project> writes() const;

  // The files in `folder` (walked deeply from its canonical path; hidden items, the
  // insides of folders behind symbolic links and folders that cannot be read left out)
  // named like the missing files of `scan`, by lower-cased name; for a missing UDIM name,
  // each folder holding one of its tiles once, as folder + the name with its token.
  // `progress` gets the count of items looked at, every 500 items. Stops when `cancel`
  // is set (before the walk: an empty answer; during it: what was gathered). Never throws.
  static Places look(const std::string& folder, const Scan::Result& scan,
                     const std::function<void(std::int64_t looked)>& progress = {}, const Cancel& cancel = {});

  // The rule that turns `missing` (a Fix::from) into `found`, and how many other fixes
  // that are lost or in unticked groups it would find; nothing when the paths share no
  // folder or the rule finds no other file.
  struct Suggestion {
    Rule rule;
    int files = 0;
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
  };
  std::optional<Suggestion> suggest(const std::string& missing, const std::string& found) const;

  // The path without its last component, PC paths split at both separators: "C:/Media"
  // for "C:\Media\clip.mov", "/" for "/a.mov", "" for a bare name.
  static std::string folder(const std::string& path);

  // Why `destination` (a backup or archive folder) would put files inside the checked
  // folder `root`, as a sentence; nothing when it is acceptable. Compares canonical paths.
  static std::optional<std::string> problem(const std::string& destination, const std::string& root);

  // A link needs a fix unless the check found its file ("inside", "elsewhere", "locked").
  static bool needsFix(const Scan::Found& found);

  // The full path the link of `found` names: as stored when absolute or a PC path, else
  // followed from the project's folder.
  static std::string fullPath(const Scan::Found& found);
};

// Keys are the field names; "backup" is left out when it holds nothing.
void to_json(json::Json& out, const Relink::Record& record);
// {"from": …, "to": …}
void to_json(json::Json& out, const Relink::Rule& rule);

// How many trailing components two paths share, compared without letter case.
int commonTail(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Components (of Link::components) back into a path: "/" first stays a leading "/",
// the rest joined with "/".
std::string joinedComponents(const std::vector<std::string>& components);

// A name between the curly quotation marks that sentences about files use: “Edit.prproj”.
std::string curlyQuoted(const std::string& name);

// The backup mark "vantrel.backup" on the backup copy of a replaced original: the
// original's path, a line feed, the backup's path. A failure to set it is not reported.
void markBackup(const std::string& original, const std::string& backup);
// Whether the file is a backup that a replacing relink made (and not that backup's
// original). An absent or unreadable mark means no.
bool isBackup(const std::string& path);

}  // namespace vantrel
