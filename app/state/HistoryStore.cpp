/*
 * Records checks in history.json and reads them back. Recording loads the whole store, adds the
 * report under its folder's root and writes everything back; reading picks out one folder.
 */
#include "app/state/HistoryStore.h"

#include "app/state/Support.h"
#include "core/platform/FileError.h"

namespace vantrel {
namespace {

std::string fileIn(const std::string& data) { return data + "/history.json"; }

}  // namespace

void recordHistory(const Report& report, const std::string& data) {
  auto [store, found] = History::loadStore(fileIn(data));
  // Writing now would replace a file whose content was never seen.
  if (found == stores::Found::unreadable) return;
  // The index creates an empty history on a folder's first check.
  store[report.root].add(report);
  try {
    History::writeStore(fileIn(data), store, found);
  } catch (const FileError&) {
    // The file on disk stays as it was (or set aside); the next check tries again.
  }
}

void recordHistory(const Report& report) { recordHistory(report, support().data); }

std::vector<History::Check> pastChecks(const std::string& folder, const std::string& data) {
  const auto store = History::readStore(fileIn(data));
  const auto entry = store.find(folder);
  return entry == store.end() ? std::vector<History::Check>{} : entry->second.checks;
}

std::vector<History::Check> pastChecks(const std::string& folder) { return pastChecks(folder, support().data); }

}  // namespace vantrel
