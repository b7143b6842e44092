// The Clean Up records and cleaned.json, the log of every project put away.
#include "core/cleanup/CleanUp.h"

#include <algorithm>

#include "core/files/Stores.h"
#include "core/platform/Folders.h"
#include "core/platform/Json.h"
#include "core/platform/PathParts.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {

CleanUp::Away CleanUp::Away::fromJson(const json::Json& in) {
  Away away;
  away.from = json::requireString(in, "from");
  away.to = json::requireString(in, "to");
  away.date = json::requireNumber(in, "date");
  away.sum = json::requireString(in, "sum");
  // A new Away starts with a fresh UUID, so this must overwrite it even when the key is absent.
  // Otherwise an unmarked entry would get another mark at each reading, and remove and replace
  // could not match it.
  away.mark = json::optionalString(in, "mark");
  away.moving = json::optionalBool(in, "moving").value_or(false);
  away.aside = json::optionalString(in, "aside");
  return away;
}

void to_json(json::Json& out, const CleanUp::Away& away) {
  out = json::Json::object();
  out["from"] = away.from;
  out["to"] = away.to;
  out["date"] = away.date;
  out["sum"] = away.sum;
  if (away.mark) out["mark"] = *away.mark;
  // Written only when true; fromJson reads the absent key as false, so the round trip holds.
  if (away.moving) out["moving"] = true;
  if (away.aside) out["aside"] = *away.aside;
}

std::string CleanUp::Away::storePath() { return joinPath(Folders::dataFolder(), "cleaned.json"); }

std::vector<CleanUp::Away> CleanUp::Away::all(const std::string& store) {
  try {
    const json::Json list = json::parseStored(asText(SafeFiles::readWhole(store)));
    if (!list.is_array()) return {};
    std::vector<Away> entries;
    entries.reserve(list.size());
    // One element that does not decode throws out of the loop, so the entries already read are
    // dropped too and the result is empty.
    for (const auto& element : list) entries.push_back(fromJson(element));
    return entries;
  } catch (const std::exception&) {
    // Shown as nothing to put back; a change refuses to replace such a store.
    return {};
  }
}

void CleanUp::Away::add(const std::vector<Away>& entries, const std::string& store) {
  if (entries.empty()) return;
  // The edit runs on the list as stored, inside the lock, not on one the caller read earlier
  // through all, which takes no lock.
  withLock(store, [&] {
    updateList<Away>(store,
                     [&entries](std::vector<Away>& list) { list.insert(list.end(), entries.begin(), entries.end()); });
  });
}

void CleanUp::Away::remove(const std::vector<Away>& entries, const std::string& store) {
  if (entries.empty()) return;
  withLock(store, [&] {
    updateList<Away>(store, [&entries](std::vector<Away>& list) {
      std::erase_if(list, [&entries](const Away& stored) {
        return std::any_of(entries.begin(), entries.end(), [&stored](const Away& undone) {
          // The mark tells apart two records of one project put twice at the same path: with marks
          // A and B, undoing A leaves B. Date and sum are not compared, so an entry whose other
          // fields were replaced meanwhile still matches.
          return undone.from == stored.from && undone.to == stored.to && undone.mark == stored.mark;
        });
      });
    });
  });
}

void CleanUp::Away::replace(const Away& entry, const Away& now, const std::string& store) {
  withLock(store, [&] {
    updateList<Away>(store, [&](std::vector<Away>& list) {
      for (auto& stored : list) {
        // The whole entry is overwritten, mark included, so later calls must identify it by the
        // values in `now`. Without a match the list stays unchanged and nothing is added.
        if (stored.from == entry.from && stored.to == entry.to && stored.mark == entry.mark) stored = now;
      }
    });
  });
}

// Returns copies, so changing them leaves the plan's own items as they were.
std::vector<CleanUp::Item> CleanUp::ready() const {
  std::vector<Item> on;
  std::copy_if(items.begin(), items.end(), std::back_inserter(on), [](const Item& item) { return item.on; });
  return on;
}

}  // namespace vantrel
