// relinked.json: the lasting list of every project file a relink wrote.
#include <algorithm>

#include "core/files/Stores.h"
#include "core/platform/SafeFiles.h"
#include "core/relink/Relink.h"

namespace vantrel {

void Relink::Record::add(const std::vector<Record>& records, const std::string& file) {
  if (records.empty()) return;
  withLock(file, [&] {
    updateList<Record>(file, [&records](std::vector<Record>& list) {
      // A new record for the same original and the same written file replaces the old
      // one, which leaves its place: the list stays in the order things were written.
      std::erase_if(list, [&records](const Record& stored) {
        return std::any_of(records.begin(), records.end(), [&stored](const Record& added) {
          return added.from == stored.from && added.to == stored.to;
        });
      });
      list.insert(list.end(), records.begin(), records.end());
    });
  });
}

std::vector<Relink::Record> Relink::Record::all(const std::string& file) {
  try {
    const json::Json list = json::parseStored(asText(SafeFiles::readWhole(file)));
    if (!list.is_array()) return {};
    std::vector<Record> records;
    records.reserve(list.size());
    for (const auto& element : list) records.push_back(fromJson(element));
    return records;
  } catch (const std::exception&) {
    // Unknown to this reader; the writer refuses to replace such a store.
    return {};
  }
}

}  // namespace vantrel
