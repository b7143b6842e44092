#include <gtest/gtest.h>

#include <string>

#include "core/platform/Json.h"
#include "core/platform/Text.h"

namespace vantrel {
namespace {

// Names as a Linux disk may hold them: Latin-1, a byte no UTF-8 has, a lone continuation
// byte, cut and overlong sequences, an encoded surrogate, and valid characters of the
// range the escapes use.
const std::string kByteNames[] = {
    "/Jobs/Caf\xE9/Edit.prproj",
    "/Jobs/\xFF.psd",
    "/Jobs/a\x80-b.psd",
    "/Jobs/\xBF",
    "/Jobs/cut \xE2\x82",
    "/Jobs/overlong \xC0\xAF",
    "/Jobs/surrogate \xED\xA0\x80",
    "/Jobs/private \xEE\xBE\x80 \xEE\xBF\xBF",
    "/Jobs/private escape written out \xEE\xBB\xA9",
    "\xEE\xBE",
    "\xEE",
    "/Jobs/Caf\xC3\xA9/\xF0\x9F\x8E\xAC \xEF\xBF\xBD.mov",
    "",
};

TEST(JsonStored, EveryTextComesBackByteForByteAsValidUtf8) {
  for (const auto& name : kByteNames) {
    const std::string escaped = json::escapeText(name);
    EXPECT_TRUE(text::isValidUtf8(escaped)) << name;
    EXPECT_EQ(json::unescapeText(escaped), name);
    // Valid text outside the escapes' range stands as it is.
    const bool plain = text::isValidUtf8(name) && name.find("\xEE\xBE") == std::string::npos &&
                       name.find("\xEE\xBF") == std::string::npos;
    if (plain) {
      EXPECT_EQ(escaped, name);
    }
  }
  EXPECT_EQ(json::escapeText("Caf\xE9"), "Caf\xEE\xBF\xA9");  // U+EFE9
  EXPECT_EQ(json::escapeText("\x80"), "\xEE\xBE\x80");        // U+EF80
  EXPECT_EQ(json::escapeText("\xEE\xBE\x80"), "\xEE\xBF\xAE\xEE\xBE\xBE\xEE\xBE\x80");
}

TEST(JsonStored, AStoreKeepsEveryTextAndKeyAndEarlierReadersStillDecodeIt) {
  json::Json value = json::Json::object();
  for (const auto& name : kByteNames) {
    value[name] = {{"path", name}, {"list", {name, 1.5, nullptr, name + "/x"}}};
  }
  const std::string text = json::dumpStored(value);
  EXPECT_TRUE(text::isValidUtf8(text));
  // A reader without the escapes still decodes the file, as one of valid texts.
  const json::Json plain = json::parse(text);
  EXPECT_EQ(plain.size(), std::size(kByteNames));
  EXPECT_EQ(json::parseStored(text), value);
}

TEST(JsonStored, StoresWrittenBeforeReadAsTheyWere) {
  // Before, a bad byte was written as U+FFFD: that text stays, as does every other.
  const std::string old = R"({"/Jobs/Caf\ufffd":["/Jobs/é/a.mov","\u00e9\ud83c\udfac"],"k":"\\u00ef\\uef80"})";
  EXPECT_FALSE(json::mayHoldEscapes(old));
  EXPECT_EQ(json::parseStored(old), json::parse(old));
  // Another writer's \u escape of the range is the same character as its bytes.
  EXPECT_TRUE(json::mayHoldEscapes(R"(["Caf\uEFE9"])"));
  EXPECT_EQ(json::parseStored(R"(["Caf\uefe9"])"), json::Json::array({"Caf\xE9"}));
}

TEST(JsonStored, ADeeplyNestedStoreIsReadWithoutRecursion) {
  constexpr int kDepth = 200'000;
  const std::string text = std::string(kDepth, '[') + "\"\xEE\xBF\xA9\"" + std::string(kDepth, ']');
  const json::Json value = json::parseStored(text);
  const json::Json* inner = &value;
  for (int depth = 0; depth < kDepth; ++depth) inner = &inner->at(0);
  EXPECT_EQ(*inner, "\xE9");
}

}  // namespace
}  // namespace vantrel
