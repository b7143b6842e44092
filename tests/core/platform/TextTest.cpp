#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "core/platform/Text.h"

namespace vantrel::text {
namespace {

const std::string kComposed =
    "M\xC3\xA9"
    "dia";  // Média, é precomposed
const std::string kDecomposed =
    "Me\xCC\x81"
    "dia";  // e + combining acute

TEST(Text, CanonicalEquivalence) {
  EXPECT_TRUE(same(kComposed, kDecomposed));
  EXPECT_FALSE(same(kComposed, "media"));
  EXPECT_EQ(nfc(kDecomposed), kComposed);
  EXPECT_EQ(nfd(kComposed), kDecomposed);
  EXPECT_TRUE(startsWith(kDecomposed + "/a", kComposed + "/"));
  EXPECT_FALSE(startsWith(kDecomposed, "Me"));  // "e" + accent is not "e"
  EXPECT_TRUE(endsWith("/x/" + kDecomposed, "/" + kComposed));
}

TEST(Text, LowercaseIsUnicode) {
  EXPECT_EQ(lower("ABC/Def"), "abc/def");
  EXPECT_EQ(lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ → été
  EXPECT_EQ(lower("\xCE\xA3"), "\xCF\x83");                    // Σ → σ
  EXPECT_EQ(lower("bad\xFF"), "bad\xFF");                      // invalid UTF-8 left alone
}

TEST(Text, AsciiChecks) {
  // A byte above 0x7F anywhere, in the 8-byte runs and in the tail after them.
  const std::string ascii(23, 'a');
  EXPECT_TRUE(isAscii(ascii));
  EXPECT_TRUE(isAscii(""));
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    std::string marked = ascii;
    marked[at] = '\x80';
    EXPECT_FALSE(isAscii(marked)) << at;
  }
  EXPECT_TRUE(asciiLowerEquals("Auto-SAVE", "auto-save"));
  EXPECT_FALSE(asciiLowerEquals("Auto-SAVE", "auto-sav"));
  EXPECT_FALSE(asciiLowerEquals("\xC3\x89", "\xC3\xA9"));  // only ASCII letters are folded
}

TEST(Text, ScalarValueOrder) {
  EXPECT_TRUE(before("B", "a"));  // no locale: upper case first
  EXPECT_TRUE(before("a", "b"));
  EXPECT_FALSE(before(kComposed, kDecomposed));
  EXPECT_FALSE(before(kDecomposed, kComposed));
  EXPECT_TRUE(before("z", kComposed + "") == before("z", kDecomposed));
  EXPECT_TRUE(before("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"));  // U+FF21 < U+1F600
  EXPECT_EQ(compare("a", "a"), 0);
}

TEST(Text, CharactersAreWhatAReaderCounts) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"Final", 5},
      {kComposed, 5},
      {kDecomposed, 5},                         // e + accent is one character
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},  // a flag: two regional indicators
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},  // thumbs up with a skin tone
      {"a\r\nb", 3},                            // CR LF is one
      {"ab\xFF", 3},                            // an invalid byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(characters(c.text), c.count) << c.text;
}

TEST(Text, TrimSpacesLeavesLineBreaks) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  Show Reel\t", "Show Reel"},
      {"\u00A0A\u2003", "A"},  // no-break space and em space are spaces
      {"\nA\n", "\nA\n"},
      {" \t ", ""},
      {"", ""},
      {" " + kDecomposed + " ", kDecomposed},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpaces(c.text), c.trimmed) << c.text;
}

TEST(Text, NaturalOrder) {
  // Each list is in ascending natural order; every pair is checked both ways.
  const std::vector<std::vector<std::string>> orders = {
      {"clip 2.mov", "clip 10.mov", "clip 100.mov"},
      {"a", "B", "c"},                                              // case does not lead
      {"x9", "x09z", "x10"},                                        // by value, not by digits
      {"1", "a"},                                                   // numbers before letters
      {"_a", "1", "a"},                                             // punctuation first
      {"e", kComposed.substr(1, 2), "f"},                           // é between e and f
      {"media", "Media", kComposed, "medias"},                      // case, outweighed by accents
      {"a", "A"},                                                   // lower case first
      {"007", "7"},                                                 // equal value: scalar order decides
      {"\uFF212", "a10"},                                           // full-width Ａ reads as A
      {"shot 99999999999999999999", "shot 100000000000000000000"},  // longer than 64 bits
  };
  for (const auto& order : orders) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (std::size_t j = 0; j < order.size(); ++j) {
        const int expected = (i > j) - (i < j);
        EXPECT_EQ(naturalCompare(order[i], order[j]), expected) << order[i] << " / " << order[j];
      }
    }
  }
  EXPECT_EQ(naturalCompare(kComposed, kDecomposed), 0);  // only canonical equivalents are equal
  EXPECT_EQ(naturalCompare("bad\xFF", "bad\xFF"), 0);
  EXPECT_EQ(naturalCompare("bad\xFE", "bad\xFF"), -1);
}

// A sort of many texts folds each once; it gives the order of naturalCompare, whatever
// the mix of digits, zeros, punctuation, case, accents and invalid bytes.
TEST(Text, NaturalSortIsTheNaturalOrder) {
  const std::string pieces[] = {"clip",
                                "Clip",
                                "CLIP",
                                " ",
                                "-",
                                "_",
                                "0",
                                "00",
                                "007",
                                "7",
                                "10",
                                "9",
                                "99999999999999999999",
                                "100000000000000000000",
                                "a",
                                "b",
                                "z",
                                ".mov",
                                "/",
                                kComposed,
                                kDecomposed,
                                "\uFF21",
                                "\xFF",
                                "e\u0301",
                                "\u00C9"};
  std::vector<std::string> texts;
  std::uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int part = 0, parts = 1 + i % 5; part < parts; ++part) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 8) % std::size(pieces)];
    }
    texts.push_back(std::move(text));
  }
  std::vector<std::string> sorted = texts;
  naturalSort(sorted);
  ASSERT_EQ(sorted.size(), texts.size());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_LE(naturalCompare(sorted[i - 1], sorted[i]), 0) << sorted[i - 1] << " / " << sorted[i];
  }
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> same = sorted;
  std::sort(same.begin(), same.end());
  EXPECT_EQ(same, texts);  // the same texts, only reordered
}

TEST(Text, ValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string ascii(40, 'a');  // long enough for the 32-byte steps
  const Case cases[] = {
      {"", true},
      {ascii, true},
      {ascii + "Caf\xC3\xA9", true},
      {"\xF0\x9F\x8E\xAC" + ascii, true},
      {std::string("a\0b", 3) + ascii, true},
      {ascii + "\xC3", false},                         // cut short at the end
      {ascii.substr(0, 31) + "\xC3(" + ascii, false},  // across a step's edge
      {ascii + "\xED\xA0\x80", false},                 // a UTF-16 surrogate
      {ascii + "\xC0\xAF", false},                     // overlong
      {ascii + "\xF4\x90\x80\x80", false},             // past U+10FFFF
      {ascii + "\xFF" + ascii, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Text, PercentDecoding) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain.png", "plain.png"},
      {"a%20b%2Fc%2f", "a b/c/"},
      {"Caf%C3%A9.png", "Caf\xC3\xA9.png"},
      {"%41", "A"},               // an escape that ends the text
      {"50%", std::nullopt},      // a "%" at the end
      {"%4", std::nullopt},       // one digit, cut short
      {"%G1.png", std::nullopt},  // not hexadecimal
      {"%FF.png", std::nullopt},  // not UTF-8 once decoded
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecoded(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace vantrel::text
