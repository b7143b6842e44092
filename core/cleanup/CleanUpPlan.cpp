// The Clean Up plan made from the facts of a look, and the freshness of the index of
// other folders that a plan relies on.
#include <unordered_map>

#include "core/cleanup/CleanUp.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/platform/Drives.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"

namespace vantrel {
namespace {

// An index older than this cannot vouch that no project elsewhere uses an original.
constexpr double kStaleAfter = 26 * 60 * 60;

std::string planQuotedName(const std::string& path) { return curlyQuoted(PathParts::of(path).name); }

std::string unsureSentence(const std::vector<std::string>& unsure) {
  std::string sentence = planQuotedName(unsure.front());
  if (unsure.size() > 1) sentence += " and " + std::to_string(unsure.size() - 1) + " more";
  return sentence + " may use it, and couldn't be read";
}

CleanUp::Item itemOf(const CleanUp::Fact& fact, const CleanUp::Options& options) {
  CleanUp::Item item{.from = fact.from, .copy = fact.copy, .bytes = fact.bytes};
  const bool trash = options.place.kind == CleanUp::Place::Kind::trash;
  const std::string copyName = planQuotedName(fact.copy);
  const auto stays = [&item](std::optional<std::string> why) {
    item.can = false;
    item.on = false;
    item.why = std::move(why);
  };
  // The user's tick decides; without one, an item goes exactly when nothing holds it.
  const auto byTick = [&item, &options](std::optional<std::string> why) {
    item.can = true;
    item.why = std::move(why);
    const auto tick = options.ticks.find(item.from);
    item.on = tick != options.ticks.end() ? tick->second : !item.why.has_value();
  };

  if (fact.gone) {
    stays("It isn't where it was");
  } else if (!Lookup::exists(fact.copy)) {
    stays(fact.faults.empty() ? std::nullopt : std::optional(fact.faults.back()));
  } else if (!fact.faults.empty() && (options.verify || trash || fact.offline)) {
    stays(fact.faults.front());
  } else if (trash && !fact.opened) {
    stays("Open " + copyName + " and save it first");
  } else if (trash && fact.only) {
    stays(copyName + " doesn't use " + *fact.only);
  } else if (fact.newer) {
    byTick(fact.faults.empty() ? std::nullopt : std::optional(fact.faults.front()));
  } else if (!fact.unsure.empty() && trash) {
    stays(unsureSentence(fact.unsure));
  } else if (!fact.unsure.empty()) {
    byTick(unsureSentence(fact.unsure));
  } else {
    byTick(std::nullopt);
  }
  return item;
}

}  // namespace

CleanUp::CleanUp(const Facts& known, const Options& chosen) : root(known.root), options(chosen) {
  const Env::Use in(Env::orCurrent(options.env));
  items.reserve(known.all.size());
  for (const auto& fact : known.all) {
    facts.emplace(fact.from, fact);
    items.push_back(itemOf(fact, options));
  }

  // Keep every original that a staying project uses. A project that is itself an
  // original of this plan which can go leaves its originals tickable, so that ticking
  // both lets both go. Each pass decides on the on states at its start; passes repeat
  // until one switches nothing off.
  std::unordered_map<std::string, std::string> reals;
  const auto real = [&reals](const std::string& path) -> const std::string& {
    auto found = reals.find(path);
    if (found == reals.end()) found = reals.emplace(path, canonicalPath(path)).first;
    return found->second;
  };
  for (bool changed = true; changed;) {
    changed = false;
    PathSet onSet;
    for (const auto& item : items)
      if (item.on) onSet.insert(real(item.from));
    for (auto& item : items) {
      if (!item.can) continue;
      const auto& users = facts.at(item.from).users;
      const auto user = std::find_if(users.begin(), users.end(),
                                     [&](const std::string& path) { return !onSet.contains(real(path)); });
      if (user == users.end()) continue;
      const std::string& userReal = real(*user);
      const bool canGoToo = std::any_of(items.begin(), items.end(), [&](const Item& other) {
        return other.can && text::same(real(other.from), userReal);
      });
      item.why = planQuotedName(*user) + " uses it";
      if (!canGoToo || item.on) {
        changed = changed || item.on;
        item.on = false;
        item.can = canGoToo;
      }
    }
  }
}

std::optional<std::string> CleanUp::problem(const std::string& root, const Others& others, Date now) {
  const std::string parent = PathParts::of(canonicalPath(root)).folder;
  const auto holder =
      std::find_if(others.folders.begin(), others.folders.end(),
                   [&parent](const Others::Folder& folder) { return isAtOrInside(parent, folder.path); });
  if (holder == others.folders.end())
    return curlyQuoted(PathParts::of(parent).name) +
           " hasn't been searched yet. Projects there may use these originals.";

  const auto searched = others.searched();
  if (!searched || !holder->searched) return "The search of other folders isn't finished.";
  // A search dated in the future counts as fresh.
  if (now - *searched < kStaleAfter) return std::nullopt;

  const auto oldest = std::find_if(others.folders.begin(), others.folders.end(),
                                   [&searched](const Others::Folder& folder) { return folder.searched == searched; });
  if (oldest != others.folders.end() && Drives::split(oldest->path))
    return planQuotedName(oldest->path) +
           " was last searched more than a day ago. Connect its drive, or remove it under Other folders.";
  return "Other folders were last searched more than a day ago.";
}

}  // namespace vantrel
