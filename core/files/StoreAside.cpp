#include "core/files/StoreAside.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "core/files/Stores.h"
#include "core/platform/FileError.h"
#include "core/platform/FileHandle.h"
#include "core/platform/SafeFiles.h"
#include "core/platform/SystemCalls.h"

namespace vantrel::stores {
namespace {

// "2026-12-16T10-20-00", local time: a name part that sorts by date and needs no escaping.
std::string stampForAside() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char out[32];
  const std::size_t length = std::strftime(out, sizeof out, "%Y-%m-%dT%H-%M-%S", &local);
  return std::string(out, length);
}

}  // namespace

Reading readStore(const std::string& store) {
  auto reading = readStorePadded(store, 0);
  return {reading.found, asText(reading.bytes)};
}

PaddedReading readStorePadded(const std::string& store, std::size_t padding) {
  struct stat item {};
  if (SystemCalls::lstat(store.c_str(), &item) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  try {
    FileHandle file = FileHandle::openRegular(store);
    const struct stat status = file.status();
    return {Found::read, SafeFiles::readWholePadded(file, status.st_size, padding), status};
  } catch (const FileError&) {
    return {Found::unreadable, {}};
  }
}

std::string setAside(const std::string& store) {
  const std::string base = store + ".unreadable-" + stampForAside();
  for (int number = 1;; ++number) {
    const std::string aside = number == 1 ? base : base + "-" + std::to_string(number);
    try {
      SafeFiles::moveNoReplace(store, aside);
      return aside;
    } catch (const FileError& error) {
      if (error.code().value() != EEXIST || number >= 1000) throw;
    }
  }
}

void makeWayFor(const std::string& store, Found found) {
  if (found == Found::unreadable) throw ownListRefusal(store);
  if (found != Found::undecodable) return;
  try {
    setAside(store);
  } catch (const FileError& error) {
    // Gone since it was read (set aside by an earlier write that then failed): nothing
    // is left to keep.
    if (error.code().value() != ENOENT) throw;
  }
}

}  // namespace vantrel::stores
