#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/formats/common/Cursor.h"
#include "core/platform/Bytes.h"

// Plain substring searches over bytes. Every search stays inside the given view, so a
// reader that asks with any range never touches memory outside its input.
namespace vantrel::bytes {

inline constexpr std::size_t npos = kNotFound;

using vantrel::find;

// The last position where `needle` lies whole inside the view; npos when there is none.
inline std::size_t findLast(ByteView hay, std::string_view needle) {
  if (needle.size() > hay.size()) return npos;
  for (std::size_t at = hay.size() - needle.size() + 1; at-- > 0;) {
    if (std::memcmp(hay.data() + at, needle.data(), needle.size()) == 0) return at;
  }
  return npos;
}

// True when the bytes at `pos` begin with `text` (false when they run out first).
inline bool at(ByteView hay, std::size_t pos, std::string_view text) {
  return pos <= hay.size() && text.size() <= hay.size() - pos &&
         (text.empty() || std::memcmp(hay.data() + pos, text.data(), text.size()) == 0);
}

inline bool isLineBreak(std::uint8_t c) { return c == '\r' || c == '\n'; }
inline bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// The white space of a regular expression's "\s" over ASCII.
inline bool isSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Grows then copies: GCC 12 at -O3 takes vector::insert of a short range for an overread.
inline void append(Bytes& out, ByteView piece) {
  const std::size_t at = out.size();
  out.resize(at + piece.size());
  std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}
inline void append(Bytes& out, std::string_view piece) {
  const ByteView view(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
  append(out, view);
}

// Steps of hand-written pattern matching over a cursor; each consumes what it matched.

// Skips bytes while `pred` holds and says how many it skipped.
template <class Pred>
std::size_t skipWhile(Cursor& c, Pred pred) {
  std::size_t count = 0;
  while (!c.atEnd() && pred(c.rest()[0])) {
    c.skip(1);
    ++count;
  }
  return count;
}

// Consumes `literal` when the cursor stands on it.
inline bool literal(Cursor& c, std::string_view text) {
  if (!c.startsWith(text)) return false;
  c.skip(text.size());
  return true;
}

// "[0-9]+": nothing when no digit stands at the cursor; a run too long for a number
// reads as 0, as a failed conversion does.
inline std::optional<std::int64_t> digits(Cursor& c) {
  std::int64_t value = 0;
  std::size_t count = 0;
  while (!c.atEnd() && isDigit(c.rest()[0])) {
    if (count < 18)
      value = value * 10 + (c.u8() - '0');
    else
      c.skip(1);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return count <= 18 ? value : 0;
}

}  // namespace vantrel::bytes
