// Collect's decisions for one project copy: which links travel, which stay behind and
// why, and the families that a byte-copied project's application finds by name.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "core/check/Families.h"
#include "core/collect/CollectPlanner.h"
#include "core/collect/NameView.h"
#include "core/files/CanonicalPath.h"
#include "core/files/Paths.h"
#include "core/files/Sameness.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Lookup.h"
#include "core/platform/PathParts.h"
#include "core/platform/Spread.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// Why a link that does not travel stays behind, by its standing.
std::string leftOutReason(Standing standing) {
  switch (standing) {
    case Standing::possible:
      return "It may be someone else's file";
    case Standing::oneMac:
      return "It's on another person's Mac";
    case Standing::driveOff:
      return "Its drive isn't connected";
    case Standing::locked:
      return "You can't open its folder";
    default:
      return "It's missing";
  }
}

// The placing group of a Premiere project's link (see linkOrder).
int placingGroup(const Scan::Found& found) {
  if (!found.actual) return 2;
  if (ProjectFile::isType(lowerExtension(nameView(*found.actual)))) return 0;
  return sequenceMembers(*found.actual, found).size() >= 2 ? 1 : 2;
}

// The links in the order they are placed: a Premiere project's by linkOrder, any other
// project's as the check found them. `groupOf` gives a link's placing group.
template <class GroupOf>
std::vector<const Scan::Found*> placingOrder(const std::vector<const Scan::Found*>& links, bool premiere,
                                             const GroupOf& groupOf) {
  if (!premiere) return links;
  std::vector<std::pair<int, const Scan::Found*>> grouped;
  grouped.reserve(links.size());
  for (const Scan::Found* found : links) grouped.emplace_back(groupOf(*found), found);
  // Mostly every link is in one group: the given order then is the order.
  if (std::ranges::adjacent_find(grouped, std::ranges::not_equal_to{}, &std::pair<int, const Scan::Found*>::first) ==
      grouped.end()) {
    return links;
  }
  std::ranges::stable_sort(grouped, {}, &std::pair<int, const Scan::Found*>::first);
  std::vector<const Scan::Found*> ordered;
  ordered.reserve(links.size());
  for (const auto& [group, found] : grouped) ordered.push_back(found);
  return ordered;
}

// The positions of `count` texts (textAt(i) is the i-th) in byte order, equal texts by
// position. The paths of one project mostly share a long beginning: that is skipped, and
// the next eight bytes are compared as one number before any text is.
template <class TextAt>
std::vector<std::uint32_t> byteOrder(std::size_t count, const TextAt& textAt) {
  // The texts lie all over memory: all are asked for before any is read.
  for (std::size_t at = 0; at < count; ++at) __builtin_prefetch(textAt(at).data());
  std::size_t common = count == 0 ? 0 : textAt(0).size();
  for (std::size_t at = 1; at < count && common > 0; ++at) {
    const std::string_view first = textAt(0).substr(0, common);
    const std::string_view text = textAt(at);
    common = static_cast<std::size_t>(std::ranges::mismatch(first, text).in1 - first.begin());
  }
  struct Keyed {
    std::uint64_t head;  // the eight bytes after `common`, a missing byte as 0
    std::uint32_t at;
  };
  std::vector<Keyed> keyed(count);
  for (std::size_t at = 0; at < count; ++at) {
    const std::string_view text = textAt(at);
    std::uint64_t head = 0;
    for (std::size_t byte = common; byte < common + 8; ++byte) {
      head = (head << 8) | (byte < text.size() ? static_cast<unsigned char>(text[byte]) : 0u);
    }
    keyed[at] = {head, static_cast<std::uint32_t>(at)};
  }
  // A smaller head never belongs to a larger text, so this is exactly the byte order.
  std::ranges::sort(keyed, [&](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    if (const int by = textAt(a.at).substr(common).compare(textAt(b.at).substr(common)); by != 0) return by < 0;
    return a.at < b.at;
  });
  std::vector<std::uint32_t> order(count);
  for (std::size_t at = 0; at < count; ++at) order[at] = keyed[at].at;
  return order;
}

// The writes to a project record's tables, made in order and filled in at the end: a
// B-tree filled in sorted order only ever grows at its end, without searching or shifting.
// As with operator[], the last write of a key wins.
// `order`: the writes' byteOrder.
void fill(absl::btree_map<std::string, std::string>& table,
          const std::vector<std::pair<std::string_view, std::string_view>>& writes,
          const std::vector<std::uint32_t>& order) {
  for (std::size_t at = 0; at < order.size(); ++at) {
    if (at + 1 < order.size() && writes[order[at + 1]].first == writes[order[at]].first) continue;
    const auto& [key, value] = writes[order[at]];
    // Made in place: a pair's const key would be copied out of a made pair.
    table.emplace_hint(table.end(), key, value);
  }
}

void fill(absl::btree_set<std::string>& table, const std::vector<std::string_view>& items,
          const std::vector<std::uint32_t>& order) {
  for (std::size_t at = 0; at < order.size(); ++at) {
    if (at > 0 && items[order[at]] == items[order[at - 1]]) continue;
    table.emplace_hint(table.end(), items[order[at]]);
  }
}

std::vector<const Scan::Found*> pointersTo(const std::vector<Scan::Found>& links) {
  std::vector<const Scan::Found*> out;
  out.reserve(links.size());
  for (const Scan::Found& found : links) out.push_back(&found);
  return out;
}

}  // namespace

bool CollectPlanner::readable(const std::string& path) {
  const auto spelling = Lookup::spelling(path);
  return spelling && ::access(spelling->c_str(), R_OK) == 0;
}

int CollectPlanner::groupOf(const Scan::Found& found) const {
  if (const auto known = preparedOf(found)) return known->group;
  return placingGroup(found);
}

std::map<int, std::vector<Scan::Found>> CollectPlanner::linkOrder(const std::vector<Scan::Found>& links) {
  std::map<int, std::vector<Scan::Found>> groups;
  for (const Scan::Found& found : links) groups[placingGroup(found)].push_back(found);
  return groups;
}

std::vector<std::string> CollectPlanner::noteFamily(const std::string& file, const Scan::Found& link) {
  std::vector<std::string> made;
  return familyOf(file, link, made);
}

const std::vector<std::string>& CollectPlanner::familyOf(const std::string& file, const Scan::Found& link,
                                                         std::vector<std::string>& made) {
  const std::vector<std::string>& members = membersOf(file, link, made);
  if (!members.empty()) runsThen[file + "\n" + link.link.name()] = RunThen{file, link, members};
  return members;
}

void CollectPlanner::addProject(const std::string& project, const std::string& copy, const std::string& media,
                                const std::vector<Scan::Found>& links, const std::vector<Scan::Found>& all, Top top) {
  const std::vector<const Scan::Found*> allOf = pointersTo(all);
  if (&links == &all) {
    planProject(project, copy, media, allOf, nullptr, top);
  } else {
    const std::vector<const Scan::Found*> linksOf = pointersTo(links);
    planProject(project, copy, media, allOf, &linksOf, top);
  }
}

void CollectPlanner::fillDeferred(Deferred& later) {
  if (later.all) later.writes = writesOf(*later.all, nullptr, later.ahead->ordered, later.answers, later.relinked);
  fillRecord(later.tables, later.writes);
  // Freed here rather than by the planning thread.
  later.writes = {};
  later.answers = {};
  if (later.ahead) *later.ahead = {};
}

void CollectPlanner::handOver(std::size_t least) {
  if (unfilled_.empty() || unfilled_.size() < least) return;
  fillers_->add([batch = std::exchange(unfilled_, {})] {
    for (Deferred* later : batch) fillDeferred(*later);
  });
}

void CollectPlanner::fillRecord(Project& record, const Writes& writes) {
  const auto inOrder = [](const auto& items, const auto& textAt) {
    return byteOrder(items.size(), [&](std::size_t at) { return textAt(items[at]); });
  };
  const auto itself = [](std::string_view text) { return text; };
  const auto first = [](const std::pair<std::string_view, std::string_view>& write) { return write.first; };
  const std::vector<std::uint32_t> linkOrder = inOrder(writes.links, itself);
  fill(record.links, writes.links, linkOrder);
  // Mostly every link was planned in its project's order: the old paths are then the
  // very texts of the links, in the same order.
  const bool asLinks = std::ranges::equal(writes.map, writes.links, [](const auto& write, std::string_view link) {
    return write.first.data() == link.data() && write.first.size() == link.size();
  });
  fill(record.map, writes.map, asLinks ? linkOrder : inOrder(writes.map, first));
  fill(record.aims, writes.aims, inOrder(writes.aims, first));
  fill(record.lost, writes.lost, inOrder(writes.lost, itself));
}

CollectPlanner::Writes CollectPlanner::writesOf(const std::vector<const Scan::Found*>& all,
                                                const std::vector<const Scan::Found*>* some,
                                                const std::vector<const Scan::Found*>& ordered, const Answers& answers,
                                                bool relinked) {
  Writes writes;
  writes.links.reserve(all.size());
  for (const Scan::Found* found : all) writes.links.push_back(found->link.path);
  writes.map.reserve(ordered.size());
  writes.aims.reserve(all.size());
  // A link that is not planned keeps reaching what it reaches now, wherever that is.
  if (some) {
    std::set<std::string_view> toPlan;
    for (const Scan::Found* found : *some) toPlan.insert(found->link.path);
    for (const Scan::Found* found : all) {
      if (!toPlan.contains(found->link.path) && found->actual)
        writes.aims.emplace_back(found->link.path, *found->actual);
    }
  }
  for (std::size_t at = 0; at < ordered.size(); ++at) {
    const Scan::Found& found = *ordered[at];
    const std::string& path = found.link.path;
    if (const std::string* went = answers[at]) {
      writes.map.emplace_back(path, *went);
      // A rewritten copy holds the new path; a byte copy still holds the old one.
      writes.aims.emplace_back(relinked ? std::string_view(*went) : std::string_view(path), *went);
    } else {
      writes.lost.push_back(path);
      // A link that was not looked for keeps no aim.
      if (found.actual && found.standing != Standing::possible) writes.aims.emplace_back(path, *found.actual);
    }
  }
  return writes;
}

CollectPlanner::Ahead CollectPlanner::aheadOf(const std::vector<const Scan::Found*>& links, bool premiere) const {
  Ahead out{.ordered = placingOrder(links, premiere, [this](const Scan::Found& found) { return groupOf(found); })};
  out.file.reserve(out.ordered.size());
  for (std::size_t at = 0; at < out.ordered.size(); ++at) {
    const Scan::Found* found = out.ordered[at];
    const auto known = preparedOf(*found);
    const bool alone =
        known && known->source && known->members->empty() && found->actual && found->standing != Standing::possible;
    out.file.push_back(alone ? static_cast<std::uint32_t>(known->source - sourceFacts_.data()) : kNoFile);
  }
  return out;
}

void CollectPlanner::planProject(const std::string& project, const std::string& copy, const std::string& media,
                                 const std::vector<const Scan::Found*>& all,
                                 const std::vector<const Scan::Found*>* some, Top top, Ahead* ahead) {
  const std::vector<const Scan::Found*>& links = some ? *some : all;
  // The check's records outlive the planning; a nested project's links do not.
  const bool defer = fillers_ && planning_.empty();
  taken[nameKey(copy)] = project;
  const auto known = projectFacts_.find(project);
  const ProjectFacts* learnt = known == projectFacts_.end() ? nullptr : &known->second;
  Project record{.from = project, .to = copy, .bytes = learnt ? learnt->bytes : fileSize(project).value_or(0)};
  record.top = top == Top::ticked;

  const std::string extension = lowerExtension(PathParts::of(project).name);
  const auto facts = ProjectFile::factsOf(extension);
  const bool relinked = facts && facts->rewritesCopies;
  const bool premiere = extension == "prproj";
  const Copied copied = relinked ? Copied::relinked : Copied::asIs;
  std::optional<std::string> area;
  if (premiere) area = PathParts::of(copy).folder;
  // A nested project has its own area; the outer one comes back after it.
  std::optional<std::string> outerArea = areaOf_;
  setArea(area);

  planning_.push_back(Planning{learnt ? learnt->real : canonicalPath(project), copy, top});
  std::vector<const Scan::Found*> madeOrder;
  if (!ahead) madeOrder = placingOrder(links, premiere, [this](const Scan::Found& found) { return groupOf(found); });
  const std::vector<const Scan::Found*>& ordered = ahead ? ahead->ordered : madeOrder;
  Answers answers(ordered.size(), nullptr);
  // The media folder's number, asked for by the first link that travels alone as
  // placeKept would.
  std::size_t mediaNo = kNoMedia;
  const bool guess = ahead && guessing_;
  const auto early = [&](std::size_t at) -> Early* {
    if (!guess || ahead->file[at] == kNoFile) return nullptr;
    if (mediaNo == kNoMedia) mediaNo = mediaNumber(media);
    return &early_[ahead->file[at]];
  };
  for (std::size_t at = 0; at < ordered.size(); ++at) {
    Early* answer = early(at);
    // The file was placed in the media folder already, and no placing was overwritten
    // since: its place is the answer, its clash check is made once the planning is done.
    if (answer && answer->kept && answer->media == mediaNo && answer->rewrites == placedRewrites_) {
      answers[at] = answer->kept;
      // Its check would see what the last one left to be made sees, unless a destination
      // of its name was registered since or the area changed.
      if (area) {
        if (!answer->list) answer->list = destinationKeys_.find(answer->memo->name);
        const std::size_t listed = answer->list ? answer->list->size() : 0;
        if (answer->uncheckedWith != listed || answer->uncheckedIn != areaVersion_) {
          answer->uncheckedWith = listed;
          answer->uncheckedIn = areaVersion_;
          unchecked_.push_back(Unchecked{answer->memo, destinationKeys_.registrations(), areaVersion_});
        }
      }
      continue;
    }
    const Scan::Found& found = *ordered[at];
    if (!found.actual || found.standing == Standing::possible) {
      left[found.link.path] = leftOutReason(found.standing);
      continue;
    }
    const std::string* went = placeKept(*found.actual, found, media, copied, area);
    answers[at] = went;
    // A placing the file's Went remembers answers its next links.
    if (answer && went) {
      const Went* memo = wentTo(sourceFacts_[ahead->file[at]], mediaNo);
      if (memo && memo->kept == went) *answer = Early{went, memo, mediaNo, memo->rewrites};
    }
  }
  planning_.pop_back();
  setArea(std::move(outerArea));

  // A count reads the copies and the project copies' sizes, never a record's tables: only
  // a byte copy's links that stay behind are made, for the families beside it.
  if (counting_) {
    if (!relinked) copyFamiliesBeside(project, copy, media, links, writesOf(all, some, ordered, answers, relinked).lost);
    projects.push_back(std::move(record));
    return;
  }

  // A ticked project's copy that is rewritten has its writes made by the helper that
  // fills its record; the others are made here.
  const bool writeLater = defer && relinked && !some && ahead;
  Writes writes;
  if (!writeLater) writes = writesOf(all, some, ordered, answers, relinked);

  // The application of a byte copy finds the other members of a family by their names
  // beside the copy, so they must land in the media folder itself.
  if (!relinked) copyFamiliesBeside(project, copy, media, links, writes.lost);

  if (defer) {
    Deferred& later = deferred_.emplace_back(Deferred{.record = projects.size(), .writes = std::move(writes)});
    if (writeLater) {
      later.all = &all;
      later.ahead = ahead;
      later.answers = std::move(answers);
      later.relinked = relinked;
    }
    unfilled_.push_back(&later);
    handOver(1);
  } else {
    fillRecord(record, writes);
  }
  projects.push_back(std::move(record));
}

void CollectPlanner::copyFamiliesBeside(const std::string& project, const std::string& copy, const std::string& media,
                                        const std::vector<const Scan::Found*>& links,
                                        const std::vector<std::string_view>& lostPaths) {
  std::vector<std::string_view> lost = lostPaths;
  std::ranges::sort(lost);
  const std::string copyName = PathParts::of(copy).name;
  for (const Scan::Found* each : links) {
    const Scan::Found& found = *each;
    if (!found.actual || std::ranges::binary_search(lost, std::string_view(found.link.path))) continue;
    std::vector<std::string> made;
    const std::vector<std::string>& members = membersOf(*found.actual, found, made);
    if (members.empty()) continue;
    runsThen[*found.actual + "\n" + found.link.name()] = RunThen{*found.actual, found, members};
    const auto [folder, own] = PathParts::of(*found.actual);
    const bool tiles = text::lower(found.link.name()).find("<udim>") != std::string::npos;
    for (const std::string& member : members) {
      if (member == own) continue;
      const std::string source = joinPath(folder, member);
      const std::string destination = joinPath(media, member);
      if (const auto standsFor = entry(destination, media); standsFor && standsFor->from != source) {
        if (looksSame(standsFor->from, source)) {
          alike.emplace_back(standsFor->from, source);
        } else if (tiles) {
          left[source] = "Another file has the same name, and the app looks for it by name";
          lacks.insert(member + ", used by " + copyName);
          continue;
        } else {
          left[source] = "Another file has the same name. It only matters if " + PathParts::of(project).name +
                         " plays these as a sequence";
          continue;
        }
      }
      if (!readable(source)) {
        left[source] = "You can't open it";
        continue;
      }
      const std::size_t before = copies.size();
      addCopy(source, destination, media);
      frames += static_cast<std::int64_t>(copies.size() - before);
    }
  }
}

}  // namespace vantrel
