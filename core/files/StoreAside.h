#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "core/platform/FileBytes.h"

namespace vantrel::stores {

// A store that is there but cannot be used is never written over. One that does not
// decode reads as empty, as every store does, and is moved aside before the first write
// that would replace it, so the user's history, recent checks or rules stay on disk for
// someone to repair. One that cannot be read at all (no access, an I/O error, a folder)
// is not replaced: the error may pass, and its contents are unknown.

// What reading a store found at its path.
enum class Found {
  nothing,      // no item at the path
  read,         // a text that decoded as a whole
  undecodable,  // a text that did not decode, or only in part
  unreadable,   // an item that could not be read
};

// The store's text and what was found: nothing, read (the text, not yet decoded) or
// unreadable. The caller turns read into undecodable when the text does not decode.
struct Reading {
  Found found = Found::nothing;
  std::string text;
};
Reading readStore(const std::string& store);
// The same, the bytes as read with `padding` zeroed bytes after them, for a parser that
// reads a little past the end of its input, and the status of the file the bytes came
// from (taken from the open descriptor; zeroed unless `found` is read).
struct PaddedReading {
  Found found = Found::nothing;
  FileBytes bytes{};
  struct stat status {};
};
PaddedReading readStorePadded(const std::string& store, std::size_t padding);

// Moves the store beside itself to "<name>.unreadable-<local date and time>" ("-2" and on
// when that is taken) and returns the new path. Throws FileError.
std::string setAside(const std::string& store);

// Makes way for writing `store` whole after a reading that found `found`: an undecodable
// store is set aside (FileError when that fails); an unreadable one throws ReadError
// "Vantrel's own list can't be read: <path>.", and the store must then not be written.
void makeWayFor(const std::string& store, Found found);

}  // namespace vantrel::stores
