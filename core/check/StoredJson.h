#pragma once

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/Json.h"
#include "core/platform/JsonWriter.h"

// Strict readers of the stores' JSON over simdjson's on-demand parser, for the stores
// too large to read through a DOM (the list of recent checks, the index of other
// folders): a missing key or a value of the wrong kind fails the whole decoding with
// json::DecodeError, as the json:: readers do, and texts come back through the stores'
// escaping. Values are read in the order of the text, once each; used by one parse on
// one thread. Below them, the writers of what more than one such store holds.
namespace vantrel::StoredJson {

using simdjson::ondemand::json_type;
using Value = simdjson::ondemand::value;
using Object = simdjson::ondemand::object;
using Array = simdjson::ondemand::array;

[[noreturn]] inline void fail(std::string_view key, std::string_view what) {
  throw json::DecodeError("\"" + std::string(key) + "\" " + std::string(what));
}

// The value of a simdjson result; its error makes the decoding fail at `key`.
template <typename T>
T take(simdjson::simdjson_result<T>&& result, std::string_view key) {
  T value;
  if (std::move(result).get(value) != simdjson::SUCCESS) fail(key, "does not decode");
  return value;
}

inline json_type typeOf(Value& value, std::string_view key) { return take(value.type(), key); }

// The stores keep each byte of a text that is not UTF-8 as a private-use character.
inline std::string storedText(std::string_view stored) {
  if (stored.find('\xEE') == std::string_view::npos) return std::string(stored);
  return json::unescapeText(stored);
}

inline std::string_view rawText(Value& value, std::string_view key) {
  if (typeOf(value, key) != json_type::string) fail(key, "is not a text");
  return take(value.get_string(), key);
}

inline std::string textOf(Value& value, std::string_view key) { return storedText(rawText(value, key)); }

inline bool isNull(Value& value, std::string_view key) { return typeOf(value, key) == json_type::null; }

inline bool boolOf(Value& value, std::string_view key) {
  if (typeOf(value, key) != json_type::boolean) fail(key, "is not true or false");
  return take(value.get_bool(), key);
}

inline double numberOf(Value& value, std::string_view key) {
  if (typeOf(value, key) != json_type::number) fail(key, "is not a number");
  return take(value.get_double(), key);
}

inline std::int64_t intOf(Value& value, std::string_view key) {
  if (typeOf(value, key) != json_type::number) fail(key, "is not a whole number");
  simdjson::ondemand::number number;
  if (value.get_number().get(number) != simdjson::SUCCESS) fail(key, "is not a whole number");
  if (number.is_int64()) return number.get_int64();
  if (number.is_uint64()) fail(key, "is too large");
  // A whole number written with a fraction part (2.0) still reads as an integer.
  const double whole = number.get_double();
  if (std::trunc(whole) == whole && std::fabs(whole) < 9.2e18) return static_cast<std::int64_t>(whole);
  fail(key, "is not a whole number");
}

inline Object objectOf(Value& value, std::string_view key) {
  if (typeOf(value, key) != json_type::object) fail(key, "is not an object");
  return take(value.get_object(), key);
}

inline Array arrayOf(Value& value, std::string_view key) {
  if (typeOf(value, key) != json_type::array) fail(key, "is not a list");
  return take(value.get_array(), key);
}

// Calls `each(key, value)` for every member of `object`, in the order of the text.
template <typename Each>
void forMembers(Object& object, std::string_view what, const Each& each) {
  for (auto member : object) {
    simdjson::ondemand::field field = take(std::move(member), what);
    const std::string_view key = take(field.unescaped_key(), what);
    each(key, field.value());
  }
}

template <typename Each>
void forElements(Array& array, std::string_view what, const Each& each) {
  for (auto element : array) {
    Value value = take(std::move(element), what);
    each(value);
  }
}

inline std::vector<std::string> textsOf(Value& value, std::string_view key) {
  Array array = arrayOf(value, key);
  std::vector<std::string> texts;
  forElements(array, key, [&](Value& element) { texts.push_back(textOf(element, key)); });
  return texts;
}

// Which of an object's required keys were met, one bit each.
class Required {
 public:
  void met(unsigned bit) { met_ |= 1u << bit; }
  // The first of `keys` not met fails the decoding.
  void check(std::initializer_list<std::string_view> keys) const {
    unsigned bit = 0;
    for (const auto key : keys) {
      if ((met_ & (1u << bit)) == 0) fail(key, "is missing");
      ++bit;
    }
  }

 private:
  unsigned met_ = 0;
};

inline std::optional<int> narrowed(Value& value, std::string_view key) {
  if (isNull(value, key)) return std::nullopt;
  const std::int64_t wide = intOf(value, key);
  if (wide < INT32_MIN || wide > INT32_MAX) throw json::DecodeError(std::string(key) + " is out of range");
  return static_cast<int>(wide);
}

inline Link linkOf(Value& value) {
  Object object = objectOf(value, "use");
  std::string path;
  std::optional<Link::Use> use;
  bool isFolder = false;
  std::optional<int> up;
  std::optional<int> tail;
  std::optional<bool> single;
  Required required;
  forMembers(object, "link", [&](std::string_view key, Value& member) {
    if (key == "path") {
      path = textOf(member, key);
      required.met(0);
    } else if (key == "use") {
      const std::string word = textOf(member, key);
      if (word != "media" && word != "output") throw json::DecodeError("\"use\" is neither media nor output");
      use = word == "media" ? Link::Use::media : Link::Use::output;
      required.met(1);
    } else if (key == "isFolder") {
      isFolder = boolOf(member, key);
      required.met(2);
    } else if (key == "up") {
      up = narrowed(member, key);
    } else if (key == "tail") {
      tail = narrowed(member, key);
    } else if (key == "single") {
      single = isNull(member, key) ? std::nullopt : std::optional<bool>(boolOf(member, key));
    }
  });
  required.check({"path", "use", "isFolder"});
  Link link(std::move(path), *use, isFolder ? Link::Entry::folder : Link::Entry::file, up, tail);
  link.single = single;
  return link;
}

// --- Writers, byte for byte as dumpStored writes the same value

inline void writeLink(json::Writer& out, const Link& link) {
  out.beginObject();
  out.key("isFolder");
  out.boolean(link.isFolder);
  out.key("path");
  out.text(link.path);
  if (link.single) {
    out.key("single");
    out.boolean(*link.single);
  }
  if (link.tail) {
    out.key("tail");
    out.integer(*link.tail);
  }
  if (link.up) {
    out.key("up");
    out.integer(*link.up);
  }
  out.key("use");
  out.text(word(link.use));
  out.endObject();
}

inline void writeTexts(json::Writer& out, const std::vector<std::string>& texts) {
  out.beginArray();
  for (const auto& text : texts) out.text(text);
  out.endArray();
}

}  // namespace vantrel::StoredJson
