#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/check/Others.h"
#include "core/platform/JsonWriter.h"

// The index of other folders read from and written to the text of its store (others.json)
// without building a DOM: the index holds every link of thousands of projects, the check
// of a planned move waits for it and a search writes it again and again. Others::from,
// Others::load and Others::change go through it.
namespace vantrel::OthersJson {

// Readable bytes that must follow the text given to read (their values do not matter):
// the parser reads whole blocks.
inline constexpr std::size_t kPadding = 64;

// The index in `text`, as Others::fromJson reads it from json::parseStored: a text that
// is not an index in every part it reads throws json::DecodeError. A path given twice
// keeps the value of its last. `text` must be followed by kPadding readable bytes. The
// projects are read side by side on the threads of the calling thread's environment
// (Env::current).
Others read(std::string_view text);

// The index as its store holds it: byte for byte json::dumpStored(json::Json(index)).
void write(json::Writer& out, const Others& index);

// Others::load, with the status of the file it read (zeroed unless it found one to read).
struct Loaded {
  Others::Stored stored;
  struct stat status {};
};
Loaded load(const std::string& store);

// Others::change; `written` is called once the store is written and before its lock is
// let go, so that what lies at the store's path then is the index returned.
Others change(const std::string& store, const Others::Edit& edit, const Cancel& cancel,
              const std::function<void()>& written);

}  // namespace vantrel::OthersJson
