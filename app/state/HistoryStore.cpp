#include "app/state/HistoryStore.h"

#include <cerrno>
#include <optional>

#include "app/state/Support.h"
#include "core/platform/FileError.h"
#include "core/platform/Json.h"
#include "core/platform/SafeFiles.h"

namespace vantrel {
namespace {

std::string fileIn(const std::string& data) { return data + "/history.json"; }

// The stored histories; nothing when the file is there but cannot be read.
std::optional<History::Store> load(const std::string& file) {
  std::string text;
  try {
    text = asText(SafeFiles::readWhole(file));
  } catch (const FileError& error) {
    const int code = error.code().value();
    if (code == ENOENT || code == ENOTDIR) return History::Store{};
    return std::nullopt;
  }
  History::Store store;
  json::Json all;
  try {
    all = json::parse(text);
  } catch (const json::DecodeError&) {
    return store;
  }
  if (!all.is_object()) return store;
  for (const auto& [folder, history] : all.items()) {
    try {
      store.emplace(folder, History::fromJson(history));
    } catch (const json::DecodeError&) {
      // Left out; the other folders still count.
    }
  }
  return store;
}

}  // namespace

void recordHistory(const Report& report, const std::string& data) {
  auto store = load(fileIn(data));
  if (!store) return;
  (*store)[report.root].add(report);
  try {
    History::writeStore(fileIn(data), *store);
  } catch (const FileError&) {
    // The file on disk stays as it was; the next check tries again.
  }
}

void recordHistory(const Report& report) { recordHistory(report, support().data); }

std::vector<History::Check> pastChecks(const std::string& folder, const std::string& data) {
  const auto store = load(fileIn(data));
  if (!store) return {};
  const auto entry = store->find(folder);
  return entry == store->end() ? std::vector<History::Check>{} : entry->second.checks;
}

std::vector<History::Check> pastChecks(const std::string& folder) { return pastChecks(folder, support().data); }

}  // namespace vantrel
