#include "core/platform/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/platform/Json.h"

namespace vantrel::json {
namespace {

// The two-character escapes of the DOM library's printer; other control characters are
// written as \u00xx with lowercase digits, everything else as it is.
char shortEscape(unsigned char byte) {
  switch (byte) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(plain, at - plain));
    plain = at + 1;
    out += '\\';
    if (const char escape = shortEscape(byte)) {
      out += escape;
    } else {
      out += "u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

}  // namespace

Writer::Writer(Sink sink, std::size_t piece) : sink_(std::move(sink)), piece_(piece) { buffer_.reserve(piece_ + 4096); }

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) buffer_ += ',';
    empty_.back() = false;
  }
}

void Writer::flushIfFull() {
  if (buffer_.size() < piece_) return;
  sink_(buffer_);
  buffer_.clear();
}

void Writer::beginArray() {
  beforeValue();
  buffer_ += '[';
  empty_.push_back(true);
}

void Writer::endArray() {
  buffer_ += ']';
  empty_.pop_back();
  flushIfFull();
}

void Writer::beginObject() {
  beforeValue();
  buffer_ += '{';
  empty_.push_back(true);
}

void Writer::endObject() {
  buffer_ += '}';
  empty_.pop_back();
  flushIfFull();
}

void Writer::key(std::string_view key) {
  beforeValue();
  quoted(key);
  buffer_ += ':';
  afterKey_ = true;
}

void Writer::quoted(std::string_view bytes) {
  // Most texts are ASCII paths, which the stores' escaping leaves as they are.
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    appendQuoted(buffer_, bytes);
  } else {
    appendQuoted(buffer_, escapeText(bytes));
  }
}

void Writer::text(std::string_view bytes) {
  beforeValue();
  quoted(bytes);
  flushIfFull();
}

void Writer::number(double value) {
  beforeValue();
  if (!std::isfinite(value)) {
    buffer_ += "null";
    return;
  }
  // The DOM library's own shortest form (Grisu2), so that a number is written as before.
  char digits[64];
  char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  buffer_.append(digits, static_cast<std::size_t>(end - digits));
}

void Writer::integer(std::int64_t value) {
  beforeValue();
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  buffer_.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

void Writer::boolean(bool value) {
  beforeValue();
  buffer_ += value ? "true" : "false";
}

void Writer::null() {
  beforeValue();
  buffer_ += "null";
}

void Writer::finish() {
  if (buffer_.empty()) return;
  sink_(buffer_);
  buffer_.clear();
}

}  // namespace vantrel::json
