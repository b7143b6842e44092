#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by the whole core. Texts are UTF-8. Two texts are equal when
// their canonically composed (NFC) forms are equal; ascending order is the order of
// the Unicode scalar values of the NFC forms, without locale. Bytes that are not
// valid UTF-8 are left as they are by every helper here.
namespace vantrel::text {

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// Unicode simple lowercase mapping of every scalar value (no locale).
std::string lower(std::string_view text);

bool same(std::string_view a, std::string_view b);
// Strict weak order: scalar-value order of the NFC forms.
bool before(std::string_view a, std::string_view b);
// -1, 0 or 1 in the same order as `before`.
int compare(std::string_view a, std::string_view b);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// The number of user-perceived characters (extended grapheme clusters); each byte of
// invalid UTF-8 counts as one.
std::size_t characters(std::string_view text);

// The text without spaces and tabs at either end: Unicode space separators (category Zs)
// and U+0009; line breaks stay.
std::string trimSpaces(std::string_view text);

// Natural order, the order a file browser lists names in: -1, 0 or 1.
//   - Runs of the digits 0-9 compare by their value ("2" before "10"; "007" and "7"
//     are equal at this level), before any letter and after spaces and punctuation.
//   - Letters compare without regard to case, accents and width (full-width forms,
//     ligatures and other compatibility forms count as their plain letters).
//   - Texts that are equal so far are told apart by their accents (unaccented first),
//     then by case (lower case first), and at last by scalar-value order, so that the
//     order is total and only canonically equivalent texts compare equal.
// Characters other than letters and digits order by their folded scalar value, with
// spaces, punctuation and symbols before digits and digits before letters. There is no
// locale: it stands in for the platform's localized standard comparison everywhere.
int naturalCompare(std::string_view a, std::string_view b);
// Sorts in the order of naturalCompare, folding each text once instead of at every
// comparison: the sort of a long list of names.
void naturalSort(std::vector<std::string>& texts);

// A number character: a digit of any script, a numeral letter or another number
// (fractions, superscripts …), by the scalar's general category (Nd, Nl, No).
bool isNumberCharacter(std::int32_t scalar);
// Where the trailing run of number characters of `text` begins; text.size() when the
// text does not end with one. A user-perceived character counts by its first scalar.
std::size_t trailingNumbers(std::string_view text);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view text);

bool isAscii(std::string_view text);
// True when `text`, with its ASCII letters lowercased, equals `lower` (itself lowercase).
bool asciiLowerEquals(std::string_view text, std::string_view lower);
bool isValidUtf8(std::string_view text);

// The value of a hexadecimal digit; -1 for any other character.
int hexDigit(char c);
// The text with its percent escapes undone; nothing when a "%" is not followed by two
// hexadecimal digits or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

// Ordering object for maps and sets keyed by text.
struct Before {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return before(a, b); }
};

// A byte count as the user reads it, in decimal units (1 KB = 1,000 bytes): "Zero KB",
// "1 byte", "512 bytes", "13 KB", "1.5 MB", "4.29 GB".
std::string byteCount(std::int64_t bytes);

}  // namespace vantrel::text
