#include "core/platform/Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::text {
namespace {

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

std::string mapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  const auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(options));
  std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

// Decodes one scalar value; on invalid input takes one byte as its own value so that
// comparisons stay total.
std::int32_t next(std::string_view text, std::size_t& at) {
  utf8proc_int32_t scalar = 0;
  const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                     static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
  if (used <= 0) {
    scalar = static_cast<unsigned char>(text[at]);
    at += 1;
  } else {
    at += static_cast<std::size_t>(used);
  }
  return scalar;
}

}  // namespace

bool isAscii(std::string_view text) {
  // Eight bytes at a time: every path comparison of the core asks this of both texts.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  }
  return true;
}

bool asciiLowerEquals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out += text[at];
      continue;
    }
    const int high = at + 2 < text.size() ? hexDigit(text[at + 1]) : -1;
    const int low = at + 2 < text.size() ? hexDigit(text[at + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    at += 2;
  }
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

bool isValidUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII are passed over 32 bytes at a time: project texts are mostly ASCII.
    if (text.size() - at >= 32) {
      std::uint64_t words[4];
      std::memcpy(words, text.data() + at, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080'8080'8080'8080ULL) == 0) {
        at += sizeof words;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    utf8proc_int32_t scalar = 0;
    const auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                       static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
    if (used <= 0) return false;
    at += static_cast<std::size_t>(used);
  }
  return true;
}

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string nfd(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
}

std::string lower(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (!isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto scalar = utf8proc_tolower(next(text, at));
    utf8proc_uint8_t buffer[4];
    const auto length = utf8proc_encode_char(scalar, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  }
  return out;
}

int compare(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
  }
  const std::string left = nfc(a);
  const std::string right = nfc(b);
  // Scalar-value order equals byte order for valid UTF-8; invalid bytes still order totally.
  const int c = std::string_view(left).compare(right);
  return (c > 0) - (c < 0);
}

bool same(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

bool before(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

bool startsWith(std::string_view text, std::string_view prefix) {
  if (isAscii(text) && isAscii(prefix)) return text.starts_with(prefix);
  return std::string_view(nfc(text)).starts_with(nfc(prefix));
}

bool endsWith(std::string_view text, std::string_view suffix) {
  if (isAscii(text) && isAscii(suffix)) return text.ends_with(suffix);
  return std::string_view(nfc(text)).ends_with(nfc(suffix));
}

}  // namespace vantrel::text

namespace vantrel::text {
namespace {

std::vector<std::int32_t> scalars(std::string_view text) {
  std::vector<std::int32_t> out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) out.push_back(next(text, at));
  return out;
}

bool isDigit(std::int32_t c) { return c >= '0' && c <= '9'; }

// Spaces, punctuation, symbols and controls come first, then numbers, then the rest.
int rank(std::int32_t c) {
  if (isDigit(c)) return 1;
  if (c < 0 || c > 0x10FFFF) return 2;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
    case UTF8PROC_CATEGORY_CC:
      return 0;
    case UTF8PROC_CATEGORY_ND:
      return 1;
    default:
      return 2;
  }
}

int sign(std::int64_t value) { return (value > 0) - (value < 0); }

// Folded text as scalar values, or as ASCII bytes (each its own scalar).
std::int32_t scalarAt(const std::vector<std::int32_t>& s, std::size_t at) { return s[at]; }
std::int32_t scalarAt(const std::string& s, std::size_t at) { return static_cast<unsigned char>(s[at]); }

// The digit run that starts at `at`, without leading zeros, as its start and length;
// `at` moves past it.
template <class Scalars>
std::pair<std::size_t, std::size_t> number(const Scalars& s, std::size_t& at) {
  while (at + 1 < s.size() && scalarAt(s, at) == '0' && isDigit(scalarAt(s, at + 1))) ++at;
  const std::size_t start = at;
  while (at < s.size() && isDigit(scalarAt(s, at))) ++at;
  return {start, at - start};
}

enum class Level { base, accents, lettercase };

// Compares two folded scalar sequences token by token: a digit run is one token worth
// its value, any other scalar is a token of its own.
template <class A, class B>
int compareTokens(const A& a, const B& b, Level level) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool numberA = isDigit(scalarAt(a, i));
    const bool numberB = isDigit(scalarAt(b, j));
    if (numberA && numberB) {
      const auto [startX, lengthX] = number(a, i);
      const auto [startY, lengthY] = number(b, j);
      if (lengthX != lengthY) return lengthX < lengthY ? -1 : 1;
      for (std::size_t k = 0; k < lengthX; ++k) {
        const std::int32_t x = scalarAt(a, startX + k);
        const std::int32_t y = scalarAt(b, startY + k);
        if (x != y) return x < y ? -1 : 1;
      }
      continue;
    }
    const std::int32_t x = scalarAt(a, i++);
    const std::int32_t y = scalarAt(b, j++);
    if (x == y) continue;
    if (const int c = sign(rank(x) - rank(y)); c != 0) return c;
    if (level == Level::lettercase && x >= 0 && y >= 0 && utf8proc_tolower(x) == utf8proc_tolower(y)) {
      return utf8proc_isupper(x) ? 1 : -1;
    }
    return x < y ? -1 : 1;
  }
  return (i < a.size()) - (j < b.size());
}

std::vector<std::int32_t> folded(std::string_view text, Level level) {
  // Plain ASCII has no compatibility forms or marks; folding it only lowers its case.
  if (isAscii(text)) return scalars(level == Level::lettercase ? std::string(text) : lower(text));
  int options = UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE;
  if (level != Level::lettercase) options |= UTF8PROC_CASEFOLD;
  if (level == Level::base) options |= UTF8PROC_STRIPMARK;
  return scalars(isValidUtf8(text) ? mapped(text, options) : std::string(text));
}

}  // namespace

namespace {

// Calls visit(start, scalar, valid, startsCharacter) for each scalar of `text`: a byte
// that is no UTF-8 is a character of its own and breaks the grapheme state.
template <class Visit>
void eachScalar(std::string_view text, Visit visit) {
  std::int32_t state = 0;
  std::int32_t previous = -1;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const std::int32_t scalar = next(text, at);
    const bool valid = at - start > 1 || static_cast<unsigned char>(text[start]) < 0x80;
    visit(start, scalar, valid, !valid || previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar, &state));
    previous = valid ? scalar : -1;
    if (!valid) state = 0;
  }
}

}  // namespace

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  eachScalar(text, [&](std::size_t, std::int32_t, bool, bool startsCharacter) {
    if (startsCharacter) ++count;
  });
  return count;
}

bool isNumberCharacter(std::int32_t scalar) {
  if (scalar < 0 || scalar > 0x10FFFF) return false;
  const auto category = utf8proc_category(scalar);
  return category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL || category == UTF8PROC_CATEGORY_NO;
}

std::size_t trailingNumbers(std::string_view text) {
  std::size_t run = text.size();  // where the current run of number characters began
  eachScalar(text, [&](std::size_t start, std::int32_t scalar, bool valid, bool startsCharacter) {
    if (!startsCharacter) return;
    if (!valid || !isNumberCharacter(scalar)) {
      run = text.size();
    } else if (run == text.size()) {
      run = start;
    }
  });
  return run;
}

std::string validUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    next(text, at);
    const bool valid = at - start > 1 || static_cast<unsigned char>(text[start]) < 0x80;
    if (valid) {
      out.append(text.substr(start, at - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string trimSpaces(std::string_view text) {
  const auto isSpace = [](std::int32_t c) {
    return c == '\t' || (c >= 0 && c <= 0x10FFFF && utf8proc_category(c) == UTF8PROC_CATEGORY_ZS);
  };
  // Where the first character that is not a space begins and where the last one ends.
  std::optional<std::size_t> begin;
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (isSpace(next(text, at))) continue;
    if (!begin) begin = start;
    end = at;
  }
  return begin ? std::string(text.substr(*begin, end - *begin)) : std::string();
}

int naturalCompare(std::string_view a, std::string_view b) {
  for (const Level level : {Level::base, Level::accents, Level::lettercase}) {
    if (const int c = compareTokens(folded(a, level), folded(b, level), level); c != 0) return c;
  }
  return compare(a, b);
}

namespace {

// For ASCII text folded at the first level (lowercased): bytes whose plain order is the
// order compareTokens gives at that level. A character is its rank and itself; a digit
// run is the rank of digits, its length without leading zeros (four bytes, high first)
// and those digits.
std::string tokenKey(const std::string& lowered) {
  std::string key;
  key.reserve(lowered.size() * 2);
  for (std::size_t at = 0; at < lowered.size();) {
    if (isDigit(scalarAt(lowered, at))) {
      const auto [start, length] = number(lowered, at);
      key += static_cast<char>(1);
      for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((length >> shift) & 0xFF);
      key.append(lowered, start, length);
    } else {
      const std::int32_t c = scalarAt(lowered, at++);
      key += static_cast<char>(rank(c));
      key += static_cast<char>(c);
    }
  }
  return key;
}

}  // namespace

void naturalSort(std::vector<std::string>& texts) {
  // Each text folded once at the first level, which tells almost every pair apart; a tie
  // there is settled by the whole comparison. Plain ASCII folds to its lowercase bytes.
  struct Keyed {
    std::string lowered{};               // ASCII
    std::string key{};                   // ASCII: tokenKey of `lowered`
    std::vector<std::int32_t> folded{};  // other text
    bool ascii = false;
    std::string text{};
  };
  std::vector<Keyed> keyed;
  keyed.reserve(texts.size());
  for (auto& text : texts) {
    Keyed made{.ascii = isAscii(text)};
    if (made.ascii) {
      made.lowered = lower(text);
      made.key = tokenKey(made.lowered);
    } else {
      made.folded = folded(text, Level::base);
    }
    made.text = std::move(text);
    keyed.push_back(std::move(made));
  }
  const auto base = [](const Keyed& a, const Keyed& b) {
    if (a.ascii) {
      return b.ascii ? sign(a.key.compare(b.key)) : compareTokens(a.lowered, b.folded, Level::base);
    }
    return b.ascii ? compareTokens(a.folded, b.lowered, Level::base) : compareTokens(a.folded, b.folded, Level::base);
  };
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (const int c = base(a, b); c != 0) return c < 0;
    return naturalCompare(a.text, b.text) < 0;
  });
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::move(keyed[i].text);
}

std::string byteCount(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  const std::string sign = bytes < 0 ? "-" : "";
  // Work unsigned so that the most negative count has a magnitude too.
  const std::uint64_t count = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
  if (count == 1) return sign + "1 byte";
  if (count < 1000) return sign + std::to_string(count) + " bytes";

  struct Unit {
    const char* name;
    int decimals;
  };
  static constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
  double scaled = static_cast<double>(count);
  std::size_t unit = 0;
  for (;;) {
    scaled /= 1000.0;
    const double step = std::pow(10.0, kUnits[unit].decimals);
    const double rounded = std::round(scaled * step) / step;
    if (rounded < 1000.0 || unit + 1 == std::size(kUnits)) {
      scaled = rounded;
      break;
    }
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", kUnits[unit].decimals, scaled);
  std::string number = text;
  if (number.find('.') != std::string::npos) {
    while (number.ends_with('0')) number.pop_back();
    if (number.ends_with('.')) number.pop_back();
  }
  return sign + number + " " + kUnits[unit].name;
}

}  // namespace vantrel::text
