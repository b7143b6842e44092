#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::json {

// Compact JSON text made piece by piece, for stores too large to build as a DOM first.
// What it writes is byte for byte what dumpStored writes for the same value: texts and
// keys in the stores' escaped form, numbers as the DOM library prints them (a double that
// is not finite as null). The DOM orders an object's keys by their bytes; so must the
// caller. The text reaches `sink` in pieces of about `piece` bytes, and the rest in
// finish(), which a writer's owner must call; an exception of the sink goes through.
// One writer is used by one thread.
class Writer {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit Writer(Sink sink, std::size_t piece = std::size_t{1} << 16);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void beginArray();
  void endArray();
  void beginObject();
  void endObject();
  // The key of the next value of the open object.
  void key(std::string_view key);

  void text(std::string_view bytes);
  void number(double value);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();

  // Hands what is left to the sink.
  void finish();

 private:
  void beforeValue();
  void quoted(std::string_view bytes);
  void flushIfFull();

  Sink sink_;
  std::size_t piece_;
  std::string buffer_;
  // For each open array or object: whether it holds nothing yet.
  std::vector<bool> empty_;
  bool afterKey_ = false;
};

}  // namespace vantrel::json
