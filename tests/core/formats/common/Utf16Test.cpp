/*
 * Tests conversion between UTF-8 and UTF-16 in both byte orders. Decoding is strict and gives
 * nullopt for malformed input, while encoding puts a replacement character where the UTF-8 is
 * invalid.
 */
#include <gtest/gtest.h>

#include "core/formats/common/Utf16.h"

namespace vantrel {
namespace {

TEST(Utf16, DecodesStrictly) {
  struct Case {
    Bytes bytes;
    utf16::Order order;
    std::optional<std::string> text;
  };
  // The pair D83D DE00 is U+1F600: 0x10000 + (0x3D << 10) + 0x200. Half a pair or an odd byte
  // count refuses the whole input, but empty input is valid and gives empty text.
  const Case cases[] = {
      {{0, 'a', 0, 0xE9}, utf16::Order::bigEndian, "a\xC3\xA9"},
      {{'a', 0, 0xE9, 0}, utf16::Order::littleEndian, "a\xC3\xA9"},
      {{0xD8, 0x3D, 0xDE, 0x00}, utf16::Order::bigEndian, "\xF0\x9F\x98\x80"},  // a pair
      {{0xD8, 0x3D}, utf16::Order::bigEndian, std::nullopt},                    // lone high
      {{0xD8, 0x3D, 0, 'a'}, utf16::Order::bigEndian, std::nullopt},
      {{0xDE, 0x00, 0, 'a'}, utf16::Order::bigEndian, std::nullopt},  // lone low
      {{0, 'a', 0}, utf16::Order::bigEndian, std::nullopt},           // odd
      {{}, utf16::Order::bigEndian, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16::decode(c.bytes, c.order), c.text);
}

TEST(Utf16, EncodesUtf8) {
  const std::string text = "/a\xC3\xA9\xF0\x9F\x98\x80";
  const Bytes big = utf16::encode(text, utf16::Order::bigEndian);
  EXPECT_EQ(big, (Bytes{0, '/', 0, 'a', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ(utf16::decode(utf16::encode(text, utf16::Order::littleEndian), utf16::Order::littleEndian), text);
  // The stray byte FF becomes U+FFFD, and the text before it is kept.
  EXPECT_EQ(utf16::encode("a\xFF", utf16::Order::bigEndian), (Bytes{0, 'a', 0xFF, 0xFD}));
  EXPECT_EQ(utf16::fromLatin1(Bytes{'a', 0xE9}), "a\xC3\xA9");
}

}  // namespace
}  // namespace vantrel
