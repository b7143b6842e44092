#include "core/platform/Json.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace vantrel::json {
namespace {

[[noreturn]] void fail(std::string_view key, std::string_view what) {
  throw DecodeError("\"" + std::string(key) + "\" " + std::string(what));
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none (the
// Unicode standard's table of well-formed byte sequences).
std::size_t sequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const auto tail = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return at + i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return tail(1, low, high) && tail(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return tail(1, low, high) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// A character of U+EF80 to U+EFFF starts here: EE BE or EE BF, then a continuation byte.
bool escapeAt(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xEE &&
         (static_cast<unsigned char>(text[at + 1]) & 0xFE) == 0xBE &&
         (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80;
}

void appendEscaped(std::string& out, unsigned char byte) {
  // U+EF00 + byte in UTF-8; byte is 80 to FF, so the middle byte is BE or BF.
  out += static_cast<char>(0xEE);
  out += static_cast<char>(0xBC + (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Where the first byte that must be escaped is, or nothing.
std::optional<std::size_t> firstToEscape(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequenceAt(text, at);
    if (length == 0 || escapeAt(text, at)) return at;
    at += length;
  }
  return std::nullopt;
}

// Applies `change` to every text and key of `value`: it answers the new text, or nothing
// when the text stays. Iterative, as a damaged store may nest deeply.
template <typename Change>
void changeTexts(Json& value, const Change& change) {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json& item = *pending.back();
    pending.pop_back();
    if (item.is_string()) {
      auto& text = item.get_ref<Json::string_t&>();
      if (auto changed = change(text)) text = std::move(*changed);
    } else if (item.is_array()) {
      for (auto& element : item) pending.push_back(&element);
    } else if (item.is_object()) {
      auto& object = item.get_ref<Json::object_t&>();
      std::vector<std::pair<std::string, std::string>> renamed;
      for (auto& [key, element] : object) {
        if (auto changed = change(key)) renamed.emplace_back(key, std::move(*changed));
        pending.push_back(&element);
      }
      // Moving a node keeps its value where it is, so the pointers above stay good.
      for (auto& [from, to] : renamed) {
        auto node = object.extract(from);
        node.key() = std::move(to);
        object.insert(std::move(node));
      }
    }
  }
}

bool anyToEscape(const Json& value) {
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json& item = *pending.back();
    pending.pop_back();
    if (item.is_string()) {
      if (firstToEscape(item.get_ref<const Json::string_t&>())) return true;
    } else if (item.is_array()) {
      for (const auto& element : item) pending.push_back(&element);
    } else if (item.is_object()) {
      for (const auto& [key, element] : item.get_ref<const Json::object_t&>()) {
        if (firstToEscape(key)) return true;
        pending.push_back(&element);
      }
    }
  }
  return false;
}

}  // namespace

std::string escapeText(std::string_view bytes) {
  const auto first = firstToEscape(bytes);
  if (!first) return std::string(bytes);
  std::string out(bytes.substr(0, *first));
  out.reserve(bytes.size() + 16);
  std::size_t at = *first;
  while (at < bytes.size()) {
    const std::size_t length = sequenceAt(bytes, at);
    if (length == 0) {
      appendEscaped(out, static_cast<unsigned char>(bytes[at]));
      ++at;
    } else if (escapeAt(bytes, at)) {
      for (std::size_t i = 0; i < 3; ++i) appendEscaped(out, static_cast<unsigned char>(bytes[at + i]));
      at += 3;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string unescapeText(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  std::size_t at = 0;
  while (at < stored.size()) {
    if (escapeAt(stored, at)) {
      const auto middle = static_cast<unsigned char>(stored[at + 1]);
      const auto last = static_cast<unsigned char>(stored[at + 2]);
      out += static_cast<char>(((middle - 0xBC) << 6) | (last & 0x3F));
      at += 3;
    } else {
      out += stored[at];
      ++at;
    }
  }
  return out;
}

bool mayHoldEscapes(std::string_view document) {
  // The character's own bytes (EE BE, EE BF) ...
  for (auto at = document.find('\xEE'); at != std::string_view::npos; at = document.find('\xEE', at + 1)) {
    if (at + 1 < document.size() && (static_cast<unsigned char>(document[at + 1]) & 0xFE) == 0xBE) return true;
  }
  // ... or a \u escape that may name it. A backslash always starts a two-character
  // escape, so an escaped backslash is passed over whole.
  for (auto at = document.find('\\'); at != std::string_view::npos && at + 3 < document.size();
       at = document.find('\\', at + 2)) {
    if (document[at + 1] == 'u' && (document[at + 2] | 0x20) == 'e' && (document[at + 3] | 0x20) == 'f') return true;
  }
  return false;
}

const Json& field(const Json& object, std::string_view key) {
  if (!object.is_object()) fail(key, "is asked of something that is not an object");
  const auto found = object.find(key);
  if (found == object.end()) fail(key, "is missing");
  return *found;
}

const Json* optionalField(const Json& object, std::string_view key) {
  if (!object.is_object()) fail(key, "is asked of something that is not an object");
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string asString(const Json& value, std::string_view key) {
  if (!value.is_string()) fail(key, "is not a text");
  return value.get<std::string>();
}

bool asBool(const Json& value, std::string_view key) {
  if (!value.is_boolean()) fail(key, "is not true or false");
  return value.get<bool>();
}

std::int64_t asInt(const Json& value, std::string_view key) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) fail(key, "is too large");
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // A whole number written with a fraction part (2.0) still reads as an integer.
    const double number = value.get<double>();
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  fail(key, "is not a whole number");
}

double asNumber(const Json& value, std::string_view key) {
  if (!value.is_number()) fail(key, "is not a number");
  return value.get<double>();
}

const Json& requireArray(const Json& o, std::string_view k) {
  const Json& value = field(o, k);
  if (!value.is_array()) fail(k, "is not a list");
  return value;
}

const Json& requireObject(const Json& o, std::string_view k) {
  const Json& value = field(o, k);
  if (!value.is_object()) fail(k, "is not an object");
  return value;
}

std::vector<std::string> requireStrings(const Json& o, std::string_view k) {
  std::vector<std::string> out;
  for (const Json& element : requireArray(o, k)) out.push_back(asString(element, k));
  return out;
}

std::optional<std::string> optionalString(const Json& o, std::string_view k) {
  if (const Json* value = optionalField(o, k)) return asString(*value, k);
  return std::nullopt;
}

std::optional<bool> optionalBool(const Json& o, std::string_view k) {
  if (const Json* value = optionalField(o, k)) return asBool(*value, k);
  return std::nullopt;
}

std::optional<std::int64_t> optionalInt(const Json& o, std::string_view k) {
  if (const Json* value = optionalField(o, k)) return asInt(*value, k);
  return std::nullopt;
}

std::optional<double> optionalNumber(const Json& o, std::string_view k) {
  if (const Json* value = optionalField(o, k)) return asNumber(*value, k);
  return std::nullopt;
}

Json parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    throw DecodeError(error.what());
  }
}

std::string dump(const Json& value) {
  // Invalid UTF-8 is replaced rather than failing the whole text.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseStored(std::string_view text) {
  Json value = parse(text);
  if (mayHoldEscapes(text)) {
    changeTexts(value, [](const std::string& stored) -> std::optional<std::string> {
      if (stored.find('\xEE') == std::string::npos) return std::nullopt;
      std::string bytes = unescapeText(stored);
      if (bytes == stored) return std::nullopt;
      return bytes;
    });
  }
  return value;
}

std::string dumpStored(const Json& value) {
  if (!anyToEscape(value)) return dump(value);
  Json escaped = value;
  changeTexts(escaped, [](const std::string& bytes) -> std::optional<std::string> {
    if (!firstToEscape(bytes)) return std::nullopt;
    return escapeText(bytes);
  });
  return dump(escaped);
}

}  // namespace vantrel::json
