#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/check/LinksByProject.h"
#include "core/check/OnceMap.h"
#include "core/check/Scan.h"
#include "core/files/Link.h"
#include "core/files/Paths.h"
#include "core/relink/Relink.h"

namespace vantrel {

// The relink planner: makes a Relink (the plan) from a check's result and the user's
// choices, step by step, and holds the working state of the planning while it does.
// Private to the relink layer: other layers and the application make plans through
// Relink's own constructor.
//
// The working state points into the check's result and the options, which must outlive
// the planner; a planner is never copied and makes one plan. Called on one thread, it
// shares the work of each project and of each missing file over the options' `threads`
// and returns once they are done; the plan is the same on any number of threads. Like
// the plan, it reads file attributes, checks whether files exist, lists folders of UDIM
// tiles and reads one extended attribute; it writes nothing.
class RelinkPlanner {
 public:
  using Rule = Relink::Rule;
  using Way = Relink::Way;

  // How one missing file was found: its way, the found path and, for `rule`, the rule.
  struct Finding {
    Way way;
    std::string path;
    std::optional<Rule> rule{};
  };
  // The rules that moved a path to where nothing of the link's kind exists, with those paths.
  using Misses = std::map<Rule, std::set<std::string>>;

  // The plan for `scan` and `options` (see Relink's constructor).
  static Relink make(const Scan::Result& scan, const Relink::Options& options);

  RelinkPlanner(const Scan::Result& scan, const Relink::Options& options);
  RelinkPlanner(const RelinkPlanner&) = delete;
  RelinkPlanner& operator=(const RelinkPlanner&) = delete;

  // Runs the steps below in order and hands the plan out. Once per planner.
  Relink finished();

 private:
  // Canonical paths of one plan: the same few thousand media files in a few folders come
  // up again and again. An item that is not itself a symbolic link has the canonical
  // path of its folder followed by its name, so only folders are resolved in full.
  // Shared by the planner's threads when made for them; answers stay valid for its life.
  class Canonical {
   public:
    explicit Canonical(Sharing sharing) : paths_(sharing), folders_(sharing) {}
    const std::string& operator()(const std::string& path);

   private:
    std::string resolve(const std::string& path);

    OnceMap<std::string, std::string> paths_;
    OnceMap<std::string, std::string> folders_;
  };

  // The first of `rules` that leads `path` to an existing target of the link's kind; each
  // rule that applies but misses records the path in `misses`.
  static std::optional<Finding> byRules(const std::vector<const Rule*>& rules, const std::string& path,
                                        const Link& link, Misses& misses);
  // The first way that finds the file of `found`, whose full path is `path`: picked, fresh
  // rules, synced, kept rules, guess, possible. Any of the planner's threads, each with
  // its own `misses`.
  static std::optional<Finding> findWay(const Scan::Found& found, const std::string& path,
                                        const Relink::Options& options, Misses& misses, Canonical& canonical);
  // The candidate of a guess: the paths that the look found under the link's name and
  // that hold a target of its kind, best first.
  static std::optional<std::string> guess(const Scan::Found& found, const std::string& path,
                                          const Relink::Places& places, Canonical& canonical);

  // Whether a project of the plan starts ticked.
  enum class Tick { off, on };

  // Where a missing file met once went: its group and the found path.
  struct Recorded {
    std::size_t group;
    std::string to;
  };

  // The steps, in the order they run.

  // The check's projects with a link that needs a fix, ticked by default or by the user.
  void addProjects();
  // Each missing file of a ticked project, once: the way it was found and its group, or
  // `lost`.
  void findFixes();
  // A rule that leaves files of its folder unfound starts unticked.
  void untickShortRules();
  // The plan's count of fixes and each ticked project's map of the fixes it gets.
  void mapFixes();
  // With `replace`, each project is written over itself.
  void replaceInPlace();
  // A project that opens a project getting a copy must open that copy, so it gets one
  // too; and so on, until nothing more follows.
  void addFollowers();
  // Each ticked project's copy: a free "_relinked" name beside it or in a "_relinked"
  // folder, with found links pinned when the copy lives one folder down.
  void nameCopies();

  // The group that `finding`, for the missing file at `path`, belongs to, with no fixes
  // and not yet ticked. Any of the threads.
  static Relink::Group groupFor(const Finding& finding, const std::string& path);
  // The place in the plan's groups of `group`, the group of `finding`: the one of the
  // same id, or `group` itself, added and ticked.
  std::size_t placeOf(Relink::Group group, const Finding& finding);
  // Whether `path` (a project of the check) is ticked: by the user, else by default.
  bool projectTick(const std::string& path);
  // Whether `path` starts ticked unless the user says otherwise. Any of the threads.
  bool defaultTick(const std::string& path) const;
  // The user's explicit tick of a project or group; nothing when not given.
  std::optional<bool> tick(const std::string& key) const;
  // The project's links as the check found them; nothing for a project with none.
  const std::vector<const Scan::Found*>* linksOf(const std::string& path) const;
  // The found links of `links` to the canonical paths of their files, by stored path.
  std::map<std::string, std::string> leadsOf(const std::vector<const Scan::Found*>& links);
  // A project of the plan with its size, links and leads, not yet mapped. Any of the threads.
  Relink::Project projectOf(const std::string& path, const std::vector<const Scan::Found*>& links, Tick tick);

  const Scan::Result& scan_;
  const Relink::Options& options_;
  const unsigned threads_;
  Relink plan_;
  const LinksByProject byProject_;
  // Originals that have relinked copies, left alone unless the user ticks them.
  const PathSet originals_;
  std::unordered_map<std::string, bool> defaults_;  // projects' default ticks, asked again for followers
  Canonical canonical_;
  std::unordered_set<std::string> ticked_;                        // the ticked projects with a link that needs a fix
  std::unordered_map<std::string, std::optional<Recorded>> met_;  // missing file's key → where it went; nothing: lost
  // What each link of a ticked project that needs a fix was met as, by its place in the check.
  std::vector<const std::optional<Recorded>*> metAs_;
  std::unordered_map<std::string, std::size_t> groupAt_;  // group id → its place in the plan's groups
  Misses misses_;
};

}  // namespace vantrel
