#pragma once

#include <cstdint>
#include <deque>
#include <forward_list>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "core/collect/Collect.h"
#include "core/collect/DestinationIndex.h"
#include "core/files/Paths.h"

namespace vantrel {

class Helpers;

// The speed devices of the planner, each of which can be switched off (to measure it,
// or to compare the plans made with and without it: they must be the same).
struct PlannerSpeed {
  // Threads of the planner's passes: 0 the environment's budget, as long as there is enough work for
  // them; any other number is used even for the smallest plan.
  unsigned threads = 0;
  // Links to a file placed already skip the clash check until the planning is done.
  bool earlyAnswers = true;
  // Helper threads fill the ticked projects' records while the planning goes on (off:
  // every record is filled once the planning is done).
  bool helpersWhilePlanning = true;
};

// The collect planner: makes a Collect (the plan) from a check's result, and holds the
// working state of the planning while it does. Private to the collect layer: other
// layers and the application make plans through Collect's own constructor.
//
// A planner is the plan being made (its Collect part, which the planning fills) plus the
// books that only the planning reads: the chain of projects being planned, the
// destination keys with their places in the indexes, what was learnt ahead of the
// placing about each linked file, the early answers and the records still being filled.
// Much of that state points into the plan's own books and into the check's result, so a
// planner is never copied or moved, and the check's result must outlive it; finished()
// hands the plan out as a plain value. One planner is used by one thread; the planning
// starts helper threads of its own and ends them before it returns.
class CollectPlanner : public Collect {
 public:
  using Speed = PlannerSpeed;

  // What one look at a linked file tells.
  struct FileFacts {
    bool exists = false;                 // Lookup::exists
    bool folder = false;                 // a folder, links followed
    bool onlineOnly = false;             // Cloud::isOnlineOnly
    std::optional<std::int64_t> size{};  // fileSize
  };
  static FileFacts factsOf(const std::string& path);
  // No file: the number of none, where files are numbered.
  static constexpr std::uint32_t kNoFile = std::numeric_limits<std::uint32_t>::max();

  // A fresh planner of a collect of the checked folder `root` into `home`; `had` holds
  // every project path the check knew (read, online only or unread).
  CollectPlanner(std::string root, std::string home, Options options, std::set<std::string> had = {}, Speed speed = {});
  CollectPlanner(const CollectPlanner&) = delete;
  CollectPlanner& operator=(const CollectPlanner&) = delete;

  // The plan of a collect of the `ticked` projects (see Collect's constructor).
  static Collect make(const Scan::Result& scan, const std::vector<std::string>& ticked, Options options,
                      Speed speed = {});

  // What the plannings of one check learn of its links before placing any, whichever
  // projects are ticked: the links by project and, next to the projects, what reaches out
  // and the names Premiere projects link inside the folder; and, for the links of the
  // projects it was learnt for, each link's placing group and family and each linked
  // file's facts, each file once however many links or texts name it. The plan and the
  // counts of one page share one through their options (Options::learning). Points into
  // the check's result, which must outlive it; read-only once made.
  struct Learnt {
    const Scan::Result* scan = nullptr;
    bool beside = false;
    LinksByProject links{};
    std::set<std::string> reaching{};
    std::set<std::string> wanted{};
    std::unordered_set<std::string> onlineOnly{};
    // By link, in the check's order.
    struct Link {
      std::vector<std::string> members{};  // sequenceMembers of its file
      std::uint32_t file = kNoFile;        // in `files`; kNoFile: no file, or not learnt
      std::uint8_t group = 2;              // see linkOrder
      bool learnt = false;
    };
    std::vector<Link> byLink{};
    std::vector<FileFacts> files{};
    // Whether every link of `projects` was learnt.
    bool covers(const std::vector<std::string>& projects) const;
  };
  // What the plannings of the `projects` of `scan` with `options` learn, on `threads`
  // threads: the one their options hold when it covers them, else learnt anew (and then
  // held by the options while in use).
  static std::shared_ptr<const Learnt> learntFor(const Scan::Result& scan, const std::vector<std::string>& projects,
                                                 const Options& options, unsigned threads);
  // What one planning, or the plans of one counts(), share: what was learnt and, for the
  // counts, the listings of the destination folders that their plans index, each listed
  // once. Thread-safe once made.
  struct Shared {
    std::shared_ptr<const Learnt> learnt{};
    // Folder → the regular files below it in the order indexFolder() registers them.
    // Only counts() fills it.
    std::mutex listingsLock{};
    std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>> listings{};
    bool sharesListings = false;
    // What lies in the destination folders, each listed once for all the plans.
    FolderItems items{};
  };
  // The count of `project` alone (see Collect::counts), planned with `shared` into `home`.
  static Count countOf(const Scan::Result& scan, const std::string& project, const Options& options,
                       const std::string& home, Shared& shared);
  // The count of `project` alone told without planning it, where a planning could give
  // no other: next to the projects, an After Effects or Premiere project whose media
  // folder is not on the disk yet and each of whose planned links reaches a plain file
  // (no family, folder, project or sidecars, nothing online only or in that folder
  // already, no two files of one name), so that every file is one copy of its own size.
  // Nothing: it has to be planned.
  static std::optional<Count> quickCount(const std::string& project, const Options& options, const Learnt& learnt);

  // The destination index (DestinationIndex.h tells its contract): the books that keep
  // two different files off one name where an application could confuse them, and reuse
  // a file already at the destination.

  // Indexes what already lies in `folder`'s tree (hidden items left out; an online-only
  // file counts by its downloaded copy), once: a second call lists nothing, even when
  // files were added since.
  void indexFolder(const std::string& folder);
  // Records that `destination`'s name in `folder` stands for `source`, without a copy.
  void registerName(const std::string& source, const std::string& destination, const std::string& folder);
  // What `destination`'s name stands for in `folder`'s tree.
  std::optional<Entry> entry(const std::string& destination, const std::string& folder) const;
  // Plans one media copy; or nothing when `source` is no regular file, is already at
  // `destination` or is planned there already; or records in `alike` a file there (or
  // planned there) that looks the same; or, for a different file on the same key, stops
  // the plan with "Two files would get the same name: " and the name.
  void addCopy(const std::string& source, const std::string& destination, const std::string& folder);
  // Whether another file of `candidate`'s name lies, or will lie, inside `area` but
  // outside `media`. Always false without an area.
  bool clashes(const std::string& candidate, const std::string& media, const std::optional<std::string>& area) const;
  // `want`, or the first of "want 2", "want 3" … where the whole group of `members` from
  // `from` can go: no other family of theirs goes or lies there, the folder was not made
  // for something else, and every member's place is free or holds that same file.
  std::string familyFolder(const std::vector<std::string>& members, const std::string& from, const std::string& want);

  // The sidecars of the 3D model at `model` that may travel with it (sidecars()); the
  // ones refused for safety get their reason in `left` under their own path.
  std::vector<std::vector<std::string>> sidecarsOf(const std::string& model);
  // Whether a file of this extension (lower case) may have sidecars: "obj" and "gltf".
  static bool mayHaveSidecars(std::string_view extension);

  // ---- One project copy and where each of its linked files goes ----

  // How a project's copy keeps its links: rewritten to the new paths (After Effects,
  // Premiere), or as they are in a byte copy (Illustrator, Photoshop, Cinema 4D), whose
  // application then finds each file by its name beside the copy.
  enum class Copied { relinked, asIs };
  // A project the user ticked, or one copied because a ticked project links it.
  enum class Top { ticked, nested };

  // Plans the copy of `project` at `copy` with its media in `media` ("(Footage)" beside
  // an After Effects or Premiere copy, "tex" in a Cinema 4D copy's folder, the copy's
  // own folder otherwise): each link of `links` travels (placed by place()) or is left
  // out with its reason in `left`; the links of `all` that are not planned keep reaching
  // their files. Appends the project's record to `projects` (after those of the projects
  // it links, which are planned on the way). Never fails.
  void addProject(const std::string& project, const std::string& copy, const std::string& media,
                  const std::vector<Scan::Found>& links, const std::vector<Scan::Found>& all, Top top);
  // Where the linked file or folder at `actual` goes for a project whose media go into
  // `media`, planning what must be copied for it: the file, a linked folder's files, its
  // whole sequence or tile set, a 3D model's sidecars, or a linked project with its own
  // files. `area` is the folder of a Premiere copy (Premiere may open a same-named file
  // anywhere in it); nothing for other kinds. Returns the path the copy's link must
  // reach, or nothing when the file stays behind (the reason, if any, is in `left`).
  std::optional<std::string> place(const std::string& actual, const Scan::Found& link, const std::string& media,
                                   Copied copied, const std::optional<std::string>& area);
  // The links of a Premiere project in the order they are placed, which decides who gets
  // a disputed name: 0 linked projects, 1 files of a sequence, 2 the rest (links without
  // a file too). Each group keeps the given order; an empty group has no entry.
  static std::map<int, std::vector<Scan::Found>> linkOrder(const std::vector<Scan::Found>& links);
  // The names of the family (sequenceMembers) of the linked file at `file`; when there is
  // one, it is recorded in `runsThen` under `file` + "\n" + the link's name, so that the
  // run can refuse a family that grew after planning.
  std::vector<std::string> noteFamily(const std::string& file, const Scan::Found& link);
  // File names grouped by their sequenceKey, each group in the given order; every name
  // given must have a key.
  static std::map<std::string, std::vector<std::string>> familiesByKey(const std::vector<std::string>& names);

  // Linked projects nested deeper than this are copied as plain files without their own
  // files; no chain of projects, however they link each other, is planned without end.
  static constexpr std::size_t kNestingLimit = 32;
  // Projects that link the same projects by several paths are planned once per path
  // (each copy has its own media folder), which grows geometrically with the depth; past
  // this many nested plans in one collect, further linked projects are plain copies too.
  static constexpr std::size_t kNestedPlansLimit = 2000;

  // Whether the ticked project `a` is planned before `b`: every other kind before
  // Premiere, deeper Premiere projects first, then the older first, then by path.
  static bool planOrder(const std::string& a, const std::string& b);
  // Whether a folder holds a project somewhere below it (hidden items and linked folders
  // inside it are not looked into); true also once 50,000 items were looked at in vain.
  static bool holdsProjects(const std::string& path);
  // Asks about a Premiere project's inside link when a copy of another file of that name
  // is planned where the project, left in place, could open it instead.
  void askPremiere(const Scan::Found& found);

 private:
  // A project whose planning is under way: projects nested in it are planned inside that.
  struct Planning {
    std::string source;  // canonical
    std::string copy;
    Top top;
  };
  // The chain of projects being planned, outermost first. A project linked from inside
  // the chain that is already on it gets its planned copy instead of a new plan.
  std::vector<Planning> planning_{};
  std::size_t nestedPlans_ = 0;  // nested projects planned with their own files so far
  // `planned` with each destination's key (nameKey) beside it: clashes() compares keys
  // for every placed link.
  DestinationKeys destinationKeys_{};

  // Plans the copy at `to` of the linked project at `actual` with its own files (or, when
  // it cannot be read or lies too deep, as a plain file); returns `to`.
  std::string placeProject(const std::string& actual, const std::string& to, const std::string& media);
  // addProject over the links where they are: `some` are the links that travel (nothing:
  // all of them). The planner groups a check's many links by pointer, not by copy.
  // A ticked project's links in their placing order, learnt on every core before the
  // planning, each with the number of its file in sourceFacts_ when it travels alone
  // (and so may be answered early), kNoFile otherwise.
  struct Ahead {
    std::vector<const Scan::Found*> ordered{};
    std::vector<std::uint32_t> file{};
  };
  // With `ahead` (a ticked project all of whose links are planned), its links keep the
  // order learnt ahead and its record's writes are made by the helper that fills it;
  // links to a file placed already in the media folder are answered early.
  void planProject(const std::string& project, const std::string& copy, const std::string& media,
                   const std::vector<const Scan::Found*>& all, const std::vector<const Scan::Found*>* some, Top top,
                   Ahead* ahead = nullptr);
  // The members of the families that the byte copy `copy` of `project` links, into
  // `media` itself, where the copy's application finds them by name; `lostPaths`: the
  // links that stay behind.
  void copyFamiliesBeside(const std::string& project, const std::string& copy, const std::string& media,
                          const std::vector<const Scan::Found*>& links, const std::vector<std::string_view>& lostPaths);
  // indexFolder(), and the names of `folder` it indexed.
  std::unordered_map<std::string, Entry>& indexed(const std::string& folder);
  // clashes() with the media folder's names already looked up (nothing: none indexed).
  bool clashesIn(const std::string& candidate, const std::string& media,
                 const std::unordered_map<std::string, Entry>* index, const std::optional<std::string>& area) const;
  // What clashesNamed() looked up for a name in a media folder, kept by a caller that
  // asks again: entries that, once there, stay where they are (their contents may change).
  struct Looked {
    const DestinationKeys::List* list = nullptr;  // in destinationKeys_
    const Entry* own = nullptr;                   // in the media folder's index
    // The last answer was no clash, with `list` this long (0: none) and the area at this version:
    // the list only grows, and the index's entry for the name changes only with it.
    std::size_t clearWith = 0;
    std::uint64_t clearIn = 0;
  };
  // Next to the projects: whether an item of the checked folder's tree with the name key
  // `name` lies inside the area (its key from `areaKey()`) but outside the media folder
  // (`mediaKey()`), where Premiere could open it in place of the copy. The keys are made
  // only when an item of that name is there.
  template <typename MediaKey, typename AreaKey>
  bool liesInAreaOutside(const std::string& name, const MediaKey& mediaKey, const AreaKey& areaKey) const;
  // clashesIn() with the name key of the candidate's name made already.
  bool clashesNamed(const std::string& name, const std::string& media,
                    const std::unordered_map<std::string, Entry>* index, const std::optional<std::string>& area,
                    Looked* looked = nullptr) const;
  // Whether this process may read the item (access(2) for reading).
  static bool readable(const std::string& path);

  // Where a found file of the check went in one media folder, found again without the
  // placing key: `placed`'s own entry (its nodes never move), the kept text it held when
  // last asked, and the name key of that text's name.
  static constexpr std::size_t kNoMedia = std::numeric_limits<std::size_t>::max();
  struct Went {
    std::size_t media = kNoMedia;  // mediaNumber
    const std::string* to = nullptr;
    const std::string* kept = nullptr;  // in kept_
    std::string name{};
    Looked looked{};  // for `name` in that media folder
    // placedRewrites_ when `kept` was last compared with the entry.
    std::uint64_t rewrites = 0;
  };
  // What the planner of a check's result learns before it gives out any name, on every
  // core: facts that do not depend on the order of planning. Looked up by the address of
  // the check's own records and texts, which outlive the planning; forgotten when it ends.
  struct SourceFacts : FileFacts {
    // By media folder: most files go into one, whose entry sits here to be found at once.
    Went first{};
    std::forward_list<Went> went{};  // the others; entries stay put
  };
  // Where the file went in that media folder (by mediaNumber), or nothing yet.
  static Went* wentTo(SourceFacts& source, std::size_t media);
  struct Prepared {
    int group = 2;                                      // see linkOrder
    const std::vector<std::string>* members = nullptr;  // sequenceMembers of the link's file, as learnt
    SourceFacts* source = nullptr;                      // of the link's file, in sourceFacts_
  };

  // A ticked project's real path and size (0: no regular file), by its path.
  struct ProjectFacts {
    std::string real{};
    std::int64_t bytes = 0;
    bool notOnline = false;  // known not to be online only
  };
  std::unordered_map<std::string, ProjectFacts> projectFacts_{};
  // Whether the ticked project at `path` was seen not to be online only while planning.
  bool knownNotOnline(const std::string& path) const;
  // What was learnt of the links; the facts of a ticked project's link are read from it.
  const Learnt* learnt_ = nullptr;
  const Scan::Found* preparedFirst_ = nullptr;  // the first link of a ticked project in the check
  std::vector<bool> prepared_{};                // by link from preparedFirst_: of a ticked project
  std::vector<SourceFacts> sourceFacts_{};      // one per file, however many texts name it
  std::vector<SourceFacts*> sourceOfFile_{};    // by the file's number in what was learnt
  // By the address of a found file's path; the texts of one file share its facts.
  absl::flat_hash_map<const std::string*, SourceFacts*> sources_{};
  // The prepared facts of a link of the check, or nothing.
  std::optional<Prepared> preparedOf(const Scan::Found& found) const;
  // The prepared facts of the found file whose path is this very text, or nothing.
  const SourceFacts* sourceOf(const std::string& path) const;
  // sequenceMembers(file, found), prepared when it can be; `made` holds them when not.
  const std::vector<std::string>& membersOf(const std::string& file, const Scan::Found& found,
                                            std::vector<std::string>& made) const;
  // noteFamily() without a copy of the members.
  const std::vector<std::string>& familyOf(const std::string& file, const Scan::Found& link,
                                           std::vector<std::string>& made);
  int groupOf(const Scan::Found& found) const;
  // Takes the facts above for the links of `ticked` projects and the files they reach
  // from `learnt`, which covers them, and calls `tickedOwn.learn` for each ticked project
  // on every core. False when none of those links' files has a family.
  struct TickedOwn {
    std::size_t count = 0;
    std::function<void(std::size_t)> learn;
  };
  bool prepare(const std::vector<Scan::Found>& all, const std::vector<const std::vector<const Scan::Found*>*>& ticked,
               const Learnt& learnt, const TickedOwn& tickedOwn);

  // A project record's table writes in the order they were made, kept until the record
  // is filled: the check's records outlive the planning, so the ticked projects' records
  // are filled on helper threads while the planning goes on. Views into the check's
  // records or into kept_.
  struct Writes {
    std::vector<std::string_view> links{};
    std::vector<std::pair<std::string_view, std::string_view>> map{};
    std::vector<std::pair<std::string_view, std::string_view>> aims{};
    std::vector<std::string_view> lost{};
  };
  // A ticked project's record tables, made from its writes on a helper thread while the
  // planning goes on (the records move as `projects` grows) and moved into place at the end.
  // Each planned link's new place, in the order the links were placed; nothing for a
  // link that stays behind.
  using Answers = std::vector<const std::string*>;
  // The writes of a project record: every link of `all`, and the planned ones (`some`,
  // nothing: all) placed in the `ordered` order with their `answers`.
  static Writes writesOf(const std::vector<const Scan::Found*>& all, const std::vector<const Scan::Found*>* some,
                         const std::vector<const Scan::Found*>& ordered, const Answers& answers, bool relinked);
  struct Deferred {
    std::size_t record = 0;  // in `projects`
    Writes writes{};
    // Set when the helper makes the writes itself: from these, which outlive it; it
    // frees what was learnt ahead once done.
    const std::vector<const Scan::Found*>* all = nullptr;
    Ahead* ahead = nullptr;
    Answers answers{};
    bool relinked = false;
    Project tables{};  // only the tables
  };
  std::deque<Deferred> deferred_{};  // entries stay put while helpers fill them
  Helpers* fillers_ = nullptr;       // while the ticked projects are planned
  static void fillRecord(Project& record, const Writes& writes);
  static void fillDeferred(Deferred& later);  // its writes made if need be, and its tables
  // Records made but not handed over yet; each is handed over once made.
  std::vector<Deferred*> unfilled_{};
  void handOver(std::size_t least);  // when at least this many wait
  // The threads of the planner's passes (Speed::threads), and the least share of
  // `normal` jobs worth a thread of its own (every job, with threads given).
  unsigned planningThreads() const;
  std::size_t leastPerThread(std::size_t normal) const;
  // The placing key of a media folder and a source, built in one buffer that is reused.
  std::string placeKey_{};
  // The media folders of the planning by number, with their indexes (`names`' entries
  // never move); the last one asked about is compared before any look-up.
  std::unordered_map<std::string, std::size_t> mediaNumbers_{};
  std::vector<std::unordered_map<std::string, Entry>*> mediaIndexes_{};
  std::string lastMedia_{};
  std::size_t lastMediaNumber_ = 0;
  std::vector<std::string> mediaKeys_{};  // insideKeyOf each media folder, by number
  // The number of a media folder, indexed (indexed()) when it is new.
  std::size_t mediaNumber(const std::string& media);
  // home() + "/" when the planner made up a home that did not exist: nothing below it
  // can exist, and asking the disk would only cost time. Empty otherwise.
  std::string freshHome_{};
  // Whether something may be at `path`: false only below a fresh home.
  bool mayExist(const std::string& path) const;
  // What lies in the destination folders: the planner's own, or those its count shares.
  FolderItems ownItems_{};
  FolderItems* items_ = &ownItems_;
  // Anything at all at `path`, a broken symbolic link too: a copy could not be moved onto
  // it. Not asked of the disk below a fresh home.
  bool itemAt(const std::string& path) const;
  // freeName() with the names `taken`, asking the folder listings (itemAt) rather than
  // the disk whether anything lies at a candidate.
  std::string freePlace(const std::string& want, const std::function<bool(const std::string&)>& rejects = {}) const;
  // What the placer knows already when it asks for a copy: the media folder's index, the
  // file's facts, and (`free`) that nothing is taken or lies at the destination.
  struct Placing {
    std::unordered_map<std::string, Entry>* index = nullptr;
    const SourceFacts* source = nullptr;
    bool free = false;
  };
  // addCopy() and registerName() with the name key of `destination`'s name and the key
  // of `destination` made already; `index`: names[folder].
  void addCopyNamed(const std::string& source, const std::string& destination, const std::string& folder,
                    const std::string& name, const std::string& key, const Placing& placing);
  void registerNamed(const std::string& source, const std::string& destination, const std::string& folder,
                     const std::string& name, const std::string& key,
                     std::unordered_map<std::string, Entry>* index = nullptr);
  // The area of the project being planned, which clashes() asks for at nearly every link;
  // set by planProject through setArea.
  std::optional<std::string> areaOf_{};
  // The last area planned in, its key (insideKeyOf) and its number, which changes only
  // with that area: the projects of one folder share it.
  std::string versionedArea_{};
  std::string areaKey_{};
  std::uint64_t areaVersion_ = 0;
  void setArea(std::optional<std::string> area);
  // The places handed to links so far, each kept unchanged where it is until the
  // records that view it are filled.
  std::deque<std::string> kept_{};
  const std::string* keep(std::string text);
  // place() without a copy of the result: a text in kept_, or nothing. An earlier placing
  // of the file in the media folder answers when it meets no clash (placedBefore);
  // otherwise the placing rules decide (placeAnew).
  const std::string* placeKept(const std::string& actual, const Scan::Found& link, const std::string& media,
                               Copied copied, const std::optional<std::string>& area);

  // One placing under way: the link, what was learnt of its file, and where the file's
  // placings in the media folder are remembered.
  struct Placement {
    const std::string& actual;
    const Scan::Found& link;
    const std::string& media;
    bool asIs = false;
    SourceFacts* known = nullptr;                             // prepared facts of the link's own file
    std::unordered_map<std::string, Entry>* index = nullptr;  // the media folder's names; nothing is taken out
    const std::string* mediaKey = nullptr;                    // insideKeyOf(media), when made already
    Went* memo = nullptr;                                     // where the file went in the media folder
    std::vector<std::string> made{};
    const std::vector<std::string>* members = nullptr;  // the file's family (sequenceMembers), or `made`
  };
  Placement placementOf(const std::string& actual, const Scan::Found& link, const std::string& media, Copied copied);
  // Remembers in the memo that the file went to `slot` (an entry of `placed`), kept as
  // `kept`; `name`: the name key of its name, when made already.
  void note(Placement& at, const std::string& slot, const std::string* kept, const std::string* name = nullptr);
  // Sets where the file went in `placed`, noted for the next link to it; returns it kept.
  const std::string* remember(Placement& at, const std::string& to, const std::string* name = nullptr);
  // The earlier placing of the file in the media folder, when it meets no clash now.
  const std::string* placedBefore(Placement& at, const std::optional<std::string>& area);

  // The placing rules: where a linked file goes, or why it stays behind. A missing file
  // stays ("It's missing"); a project already on the chain being planned takes its copy;
  // a file already in the media folder stays where it is; anything else goes below the
  // media folder (by kind, or in a folder named after its own): a linked folder's files
  // (placeFolderLink), a whole family (placeFamily) or one file with what it brings
  // along (placeOne).
  const std::string* placeAnew(Placement& at, const std::optional<std::string>& area);
  const std::string* placeFolderLink(Placement& at, const std::string& into);
  const std::string* placeFamily(Placement& at, const std::optional<std::string>& area);
  // One file into `into`: a project or a 3D model with sidecars into a folder of its own,
  // under the first free name (freeNameFor).
  const std::string* placeOne(Placement& at, std::string into, bool project, const std::optional<std::string>& area);
  // Copies the sidecars at `sidecarPaths` of the 3D model at `model`, whose own folder is
  // `own`; returns the folder below `own` the model goes into, with room for the sidecars
  // it reaches by climbing out of its folder.
  std::string placeSidecars(const std::string& model, const std::string& own,
                            const std::vector<std::vector<std::string>>& sidecarPaths, const std::string& media);
  // The first name in `into` for the file ("name", "name 2" …): one that stands for the
  // same file already (`answer`, when the file may share), or a free one (`to`, with its
  // name key and key when made, and `free` when nothing is taken or lies there); nothing
  // at all when a byte copy's file stays behind because another file has its name.
  struct FreeName {
    const std::string* answer = nullptr;
    std::string to{};
    std::string nameKey{};
    std::string key{};
    bool free = false;
  };
  FreeName freeNameFor(Placement& at, std::string into, bool shares, const std::optional<std::string>& area);
  // Placings overwritten with another destination so far (see Went).
  std::uint64_t placedRewrites_ = 0;

  // A link to a file placed already in the media folder is answered from the earlier
  // placing without the clash check, which is made for all of them once the planning is
  // done: what it would have seen then is known from the order of the registrations and,
  // next to the projects, from the folder's tree, which never changes.
  struct Unchecked {
    const Went* memo = nullptr;
    std::uint64_t registrations = 0;  // destinationKeys_.registrations() then
    std::uint64_t areaVersion = 0;    // areaVersion_ then
  };
  bool guessing_ = false;  // while the ticked projects are planned
  std::vector<Unchecked> unchecked_{};
  std::vector<std::string> areaKeys_{};  // areaKey_ of each areaVersion_, from version 1
  Ahead aheadOf(const std::vector<const Scan::Found*>& links, bool premiere) const;
  // A file's last placing that answers its next links early, by its number in
  // sourceFacts_: kept apart from the check's records and the file's facts, which lie
  // all over memory, and copied from the placing's Went.
  struct Early {
    const std::string* kept = nullptr;  // nothing: no answer yet
    const Went* memo = nullptr;
    std::size_t media = kNoMedia;
    std::uint64_t rewrites = 0;
    // The destinations registered under its name (found once there are any), and how
    // many of them there were and areaVersion_ at its last answer left to be checked.
    const DestinationKeys::List* list = nullptr;
    std::size_t uncheckedWith = std::numeric_limits<std::size_t>::max();
    std::uint64_t uncheckedIn = 0;
  };
  std::vector<Early> early_{};
  // By copy: its source was looked at while planning and is not online only. Read by
  // the drive checks of the planning; empty afterwards.
  std::vector<bool> copiesNotOnline_{};
  bool uncheckedHold(std::size_t from, std::size_t to) const;  // unchecked_[from, to) are right
  // A whole plan, or only what a count reads: its copies and project copies (no reasons
  // before planning, no questions about Premiere projects left in place, no drive checks).
  enum class Purpose { plan, count };
  // Plans the ticked projects into this planner, which must be fresh. False when a link
  // answered early would have met a clash: the plan is then wrong and must be made again
  // without early answers.
  bool plan(const Scan::Result& scan, const std::vector<std::string>& ticked, const Shared& shared, Purpose purpose);
  // While planning a count: its listings are shared, and its names stand in for `wanted`.
  Shared* shared_ = nullptr;
  bool counting_ = false;  // the records' tables are not made, nor what only a whole plan reads
  const std::set<std::string>* sharedWanted_ = nullptr;

  Collect finished() &&;  // the plan made, without the working state
  // The steps of plan(). Reasons known before any project is planned: the unread items,
  // the online-only projects, earlier copies saved since.
  void noteBeforePlanning(const Scan::Result& scan, const std::vector<std::string>& ticked, bool beside);
  // What the planning learns of the ticked projects ahead, on every core.
  struct TickedFacts {
    std::vector<std::size_t> order{};   // the ticked projects by number, in planning order (planOrder)
    std::vector<ProjectFacts> facts{};  // by number
    std::vector<Ahead> aheads{};        // by number
    bool families = true;               // some link of a ticked project has a family
  };
  TickedFacts learnTicked(const Scan::Result& scan, const std::vector<std::string>& ticked, const Learnt& learnt);
  // Every frame of a sequence that a ticked Premiere project links stays with its folder.
  void fixSequences(const std::vector<std::string>& ticked, const LinksByProject& links);
  // Plans the ticked `project`: its copy's name and media folder, and its links.
  void planTicked(const std::string& project, const LinksByProject& links, const std::set<std::string>& reaching,
                  Ahead* ahead);
  // The questions about Premiere projects left in place, and the drive checks.
  void askAndCheck(const Scan::Result& scan);
  // Forgets what was learnt by the check's addresses and moves the filled records'
  // tables into `projects`.
  void moveRecordsIn();

  const Speed speed_;
};

}  // namespace vantrel
