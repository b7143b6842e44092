#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/files/ReadError.h"
#include "core/platform/Cancel.h"
#include "core/platform/FileHandle.h"
#include "core/platform/Json.h"

namespace vantrel {

// The JSON stores that the core itself changes (relinked.json, cleaned.json,
// others.json) are read, changed and written under an exclusive flock(2) on a lock file
// beside them: "." + the store's file name + ".lock". The lock belongs to the open
// descriptor, so it serialises tasks of this process and other processes alike.

// Holds a store's lock for its lifetime. Making it creates the store's folder (and any
// missing folders above it) and the lock file (0644) when missing; the lock file is never
// removed. It waits for another holder without a time limit, or, when `cancel` can be
// stopped, polls until it gets the lock or `cancel` is stopped (then throws Cancelled),
// so a stuck holder cannot hang a task for ever. Throws FileError.
class StoreLock {
 public:
  explicit StoreLock(const std::string& store, const Cancel& cancel = {});
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  static std::string lockPath(const std::string& store);

 private:
  FileHandle file_;  // closing it releases the lock
};

// Runs `body` while holding the store's lock and returns what it returns; the lock is
// released however the body ends.
template <typename Body>
decltype(auto) withLock(const std::string& store, Body&& body, const Cancel& cancel = {}) {
  StoreLock lock(store, cancel);
  return std::forward<Body>(body)();
}

namespace stores {
// The store's text, or nothing when no item exists at its path. An item that cannot be
// read throws the own-list refusal.
std::optional<std::string> readOwnList(const std::string& store);
// "Vantrel's own list can't be read: " + path + "."
ReadError ownListRefusal(const std::string& store);
void writeOwnList(const std::string& store, const json::Json& list);
}  // namespace stores

// Reads the store's JSON array of `Record`, lets `edit` change the list and writes it
// back atomically. A missing store reads as an empty list. A store that exists but cannot
// be read or decoded throws ReadError "Vantrel's own list can't be read: <path>." and is
// left as it is; so does an error thrown by `edit`. Call it inside withLock for the same
// store. `Record` needs `static Record fromJson(const json::Json&)` and a `to_json`.
template <typename Record, typename Edit>
void updateList(const std::string& store, Edit&& edit) {
  std::vector<Record> list;
  if (const auto text = stores::readOwnList(store)) {
    try {
      const json::Json array = json::parseStored(*text);
      if (!array.is_array()) throw json::DecodeError("the list is not an array");
      list.reserve(array.size());
      for (const auto& element : array) list.push_back(Record::fromJson(element));
    } catch (const json::DecodeError&) {
      throw stores::ownListRefusal(store);
    }
  }
  std::forward<Edit>(edit)(list);
  json::Json array = json::Json::array();
  for (const auto& record : list) array.push_back(record);
  stores::writeOwnList(store, array);
}

}  // namespace vantrel
