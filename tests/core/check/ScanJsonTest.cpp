/*
 * Holds the streaming writer and reader of ScanJson to the behaviour of the DOM code, which serves
 * as the reference. Lists from richList are written both ways and must give the same bytes; texts
 * are read both ways and must give the same records or be refused by both. The helpers turn a
 * DecodeError into an empty optional, so a refusal can be compared like a value. Loose, wrong and
 * damaged texts go through the same pair of readers, and the last test compares json::Writer with
 * the DOM printer value by value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/check/Scan.h"
#include "core/check/ScanJson.h"
#include "core/platform/Json.h"
#include "core/platform/JsonWriter.h"

namespace vantrel {
namespace {

using json::Json;

// The list of recent checks as the stores wrote it with the DOM.
std::string listByDom(const std::vector<ScanJson::Dated>& list) {
  // Made an array explicitly, because a default Json is null and an empty list has to print as [].
  Json array = Json::array();
  for (const auto& dated : list) array.push_back({{"checked", dated.checked}, {"scan", dated.scan}});
  return json::dumpStored(array);
}

// piece sets how much text the writer gathers before it hands it to the callback, so the result
// must not depend on it. text is returned only after finish(), when the writer has nothing more to
// hand over.
std::string listByWriter(const std::vector<ScanJson::Dated>& list, std::size_t piece) {
  std::string text;
  json::Writer out([&](std::string_view made) { text += made; }, piece);
  out.beginArray();
  for (const auto& dated : list) ScanJson::writeDated(out, dated.checked, dated.scan);
  out.endArray();
  out.finish();
  return text;
}

// The list as the stores read it with the DOM; nothing where that fails.
std::optional<std::vector<ScanJson::Dated>> listByDomReader(const std::string& text) {
  try {
    const Json list = json::parseStored(text);
    // The root and each element have their kind checked by hand, so a wrong kind gives nothing
    // here without relying on an exception from the field lookups.
    if (!list.is_array()) return std::nullopt;
    std::vector<ScanJson::Dated> read;
    for (const auto& element : list) {
      if (!element.is_object()) return std::nullopt;
      read.push_back({json::requireNumber(element, "checked"), Scan::Result::fromJson(json::field(element, "scan"))});
    }
    return read;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// The view passed on ends at text.size(), so the 0xFF bytes are readable but are not part of the
// list. padded dies on return, so the records that come back must not refer to its bytes.
std::optional<std::vector<ScanJson::Dated>> listByReader(const std::string& text) {
  // The reader may read past the end: the padding it asks for, and no more.
  const std::string padded = text + std::string(ScanJson::kPadding, '\xFF');
  try {
    return ScanJson::readList(std::string_view(padded.data(), text.size()));
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// Comparing bits also tells -0.0 from 0.0, which == takes as equal; richList has such a date. The
// sizes are compared first so that b[n] exists for each n.
bool sameLists(const std::vector<ScanJson::Dated>& a, const std::vector<ScanJson::Dated>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t n = 0; n < a.size(); ++n) {
    // Dates compare by their bits: a NaN is not equal to itself.
    if (std::memcmp(&a[n].checked, &b[n].checked, sizeof(Date)) != 0 || !(a[n].scan == b[n].scan)) return false;
  }
  return true;
}

Scan::Found foundOf(const std::string& project, const std::string& path, Standing standing) {
  return Scan::Found{.project = project, .link = Link(path, Link::Use::media, Link::Entry::file), .standing = standing};
}

// Every field and every optional part, texts that need escaping in JSON and in the
// stores (bytes that are not UTF-8, the private-use range the stores use for them),
// and numbers of every printed form.
std::vector<ScanJson::Dated> richList() {
  Scan::Result result{.root = "/Users/ann/Jobs/Caf\xC3\xA9 \"Spring\""};
  const std::string project = result.root + "/Edits/Edit\\1.prproj";
  result.projects = {project, result.root + "/Edits/Cut\xFF.aep", result.root + "/\xEE\xBE\x80.psd"};
  result.autoSaves = 2;
  result.nested = -3;
  result.outputs = std::numeric_limits<std::int64_t>::max();
  const Standing standings[] = {Standing::missing,  Standing::synced, Standing::possible, Standing::oneMac,
                                Standing::driveOff, Standing::locked, Standing::elsewhere, Standing::inside};
  // n picks the optional parts, so that they occur alone, together and not at all. For example, 1
  // has actual, onlineOnly and stays false; 2 has none of them; 3 has both actual and copy; 4 has
  // only stays, as true.
  int n = 0;
  for (const Standing standing : standings) {
    Scan::Found found = foundOf(project, "/Volumes/Media/clip " + std::to_string(n) + ".mov", standing);
    if (n % 2 == 1) found.actual = "/Volumes/Media 2/clip\t" + std::to_string(n) + ".mov";
    if (n % 3 == 0) found.copy = result.root + "/Old/clip\x01\x1F\x7F" + std::to_string(n) + ".mov";
    found.onlineOnly = n % 4 == 1;
    if (n % 3 == 1) found.stays = n % 2 == 0;
    // Replaces the whole link, so single has to be set after it. Across the list single is true
    // once, set to false once, and untouched in the other records.
    if (n == 2) {
      found.link = Link("C:\\Footage\\a\x80.mov", Link::Use::output, Link::Entry::folder, 3, -2);
      found.link.single = true;
    }
    if (n == 5) found.link.single = false;
    result.links.push_back(found);
    ++n;
  }
  // The ninth record belongs to another project. Its path mixes control characters that JSON must
  // escape with a line separator and a character of four UTF-8 bytes.
  result.links.push_back(foundOf(result.root + "/Other.prproj", "\n\r\b\f/\xE2\x80\xA8 \xF0\x9F\x8E\xAC.wav",
                                 Standing::inside));
  // The paths are deliberately not sorted, with /A.aep after two that start with /B. One message
  // is empty and one ends in a line break.
  result.unread = {{result.root + "/B\xFF.aep", "This project is damaged."},
                   {result.root + "/B\xC3\xBF.aep", "Another \"one\"."},
                   {result.root + "/A.aep", ""},
                   {result.root + "/\xEE\xBF\xBF.c4d", "Locked\n"}};
  result.onlineOnly = {result.root + "/Cloud.prproj"};
  // One third has no exact decimal form, so its date survives only if enough digits are written.
  result.others = Others::Known{.folders = {"/Other", "/Other 2\xFE"},
                                .searched = 1.0 / 3.0,
                                .projects = 9,
                                .unread = std::numeric_limits<std::int64_t>::min(),
                                .links = {result.links[1], result.links[2]}};

  Scan::Result plain{.root = "/Jobs/Plain"};
  Scan::Result known = plain;
  known.others = Others::Known{.folders = {}, .projects = 0, .unread = 0, .links = {}};
  // The full result has to stay first: tests take list[0] and one shortens the list to it. The
  // small results after it carry dates that are hard to print, such as a negative zero and 5e-324,
  // the smallest positive double.
  return {{0.1 + 0.2 + 756'000'000.0, result},
          {7e8, plain},
          {-1.5e9 + 1.0 / 3.0, known},
          {1e-300, plain},
          {1e21, plain},
          {123456789012345678.0, plain},
          {-0.0, plain},
          {5e-324, plain}};
}

TEST(ScanJsonTest, WritesByteForByteWhatTheStoresWroteBefore) {
  const auto list = richList();
  const std::string before = listByDom(list);
  // Pieces of one byte and of the usual size make the same text.
  EXPECT_EQ(listByWriter(list, 1), before);
  EXPECT_EQ(listByWriter(list, 1 << 16), before);
  EXPECT_EQ(listByWriter({}, 1 << 16), "[]");

  std::string result;
  // A single result, outside any list, with the writer's default piece size.
  json::Writer out([&](std::string_view made) { result += made; });
  ScanJson::writeResult(out, list[0].scan);
  out.finish();
  EXPECT_EQ(result, json::dumpStored(Json(list[0].scan)));
}

// One text is enough for both writers, as the test above shows that they make the same bytes.
TEST(ScanJsonTest, ReadsWhatEitherWayWroteAsTheStoresReadIt) {
  const auto list = richList();
  const std::string text = listByDom(list);
  const auto read = listByReader(text);
  ASSERT_TRUE(read);
  EXPECT_TRUE(sameLists(*read, list));
  const auto before = listByDomReader(text);
  ASSERT_TRUE(before);
  EXPECT_TRUE(sameLists(*read, *before));
  // The records of one project share its path again, as when checked.
  EXPECT_EQ(&(*read)[0].scan.links[0].project.str(), &(*read)[0].scan.links[7].project.str());
}

TEST(ScanJsonTest, RecordsThatNameTheSameFoundFileShareItsPathAfterReading) {
  ScanJson::Dated dated{.checked = 100, .scan = Scan::Result{.root = "/a"}};
  // Plain paths, and one of a byte that is not UTF-8, which the stores write as a
  // private-use character.
  for (const std::string& actual : {std::string("/m/clip.mov"), std::string("/m/clip\xFF.mov")}) {
    // Gives links 0 and 1 the first path and links 2 and 3 the second, each pair spread over two
    // projects. All four have the same copy, so that path is expected to be shared by all of them.
    for (const char* project : {"/a/One.prproj", "/a/Two.prproj"}) {
      Scan::Found found = foundOf(project, "/old/clip.mov", Standing::elsewhere);
      found.actual = actual;
      found.copy = "/a/Copies/clip.mov";
      dated.scan.links.push_back(found);
    }
  }
  dated.scan.links.push_back(foundOf("/a/Two.prproj", "/old/gone.mov", Standing::missing));
  const auto read = listByReader(listByDom({dated}));
  ASSERT_TRUE(read);
  ASSERT_TRUE(sameLists(*read, {dated}));
  const auto& links = (*read)[0].scan.links;
  EXPECT_EQ(&links[0].actual.str(), &links[1].actual.str());
  EXPECT_EQ(&links[2].actual.str(), &links[3].actual.str());
  EXPECT_NE(&links[1].actual.str(), &links[2].actual.str());
  // The byte itself must come back, not the private-use character that stood for it in the text.
  EXPECT_EQ(*links[3].actual, "/m/clip\xFF.mov");
  EXPECT_EQ(&links[0].copy.str(), &links[3].copy.str());
  EXPECT_FALSE(links[4].actual);
  EXPECT_FALSE(links[4].copy);
}

TEST(ScanJsonTest, ReadsTheSameAsTheDomReaderWhereTheFormIsLoose) {
  // Departs from what the writer makes in ways that must still be read: a count as 2.0, a repeated
  // key in unread, nulls for optional parts, an unknown standing word and an unknown key with
  // nested values.
  const std::string scan = R"({"root":"/a","projects":[],"autoSaves":2.0,"nested":0,"outputs":0,)"
                           R"("onlineOnly":[],"unread":{"/x":"one","/x":"two"},"links":[)"
                           R"({"project":"/a/E","link":{"path":"/a/b","use":"media","isFolder":false,)"
                           R"("up":null,"tail":2},"standing":"someday","actual":null,"onlineOnly":false,)"
                           R"("extra":[1,{"deep":[]}]}],"others":null})";
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it has to be
  // read as a floating-point date. The replaced length 4 covers "/x" with its quotes and leaves
  // the message; 11 covers the root key with its value.
  const std::string cases[] = {
      "[]",
      " [ ] ",
      "[{\"checked\":1,\"scan\":" + scan + "}]",
      "[{\"scan\":" + scan + ",\"checked\":18446744073709551616}]",
      "[{\"checked\":-2,\"scan\":" + scan + ",\"more\":\"x\"}]",
      // NFC and NFD spellings of one path: the last in byte order is kept.
      "[{\"checked\":1,\"scan\":" + std::string(scan).replace(scan.find("\"/x\":\"two\""), 4, "\"/e\xCC\x81\"") +
          "}]",
      "[{\"checked\":1,\"scan\":" + std::string(scan).replace(scan.find("\"/x\":\"one\""), 4, "\"/\xC3\xA9\"") +
          "}]",
      R"([{"checked":1,"scan":)" + std::string(scan).replace(scan.find("\"root\":\"/a\""), 11,
                                                               "\"root\":\"/\\uef80\\u00e9\"") +
          "}]",
  };
  for (const auto& text : cases) {
    const auto before = listByDomReader(text);
    const auto read = listByReader(text);
    // Both must succeed before they are compared, so two refusals do not pass as agreement.
    ASSERT_TRUE(before) << text;
    ASSERT_TRUE(read) << text;
    EXPECT_TRUE(sameLists(*read, *before)) << text;
  }
}

TEST(ScanJsonTest, RefusesWhatTheDomReaderRefuses) {
  const std::string good = R"({"checked":1.5,"scan":{"root":"/a","projects":[],"autoSaves":0,"nested":0,)"
                           R"("outputs":0,"links":[],"unread":{},"onlineOnly":[]}})";
  // Changes the first place where from occurs. If from is not in the text, find gives npos and
  // replace throws, so a mistyped case cannot pass unnoticed.
  const auto changed = [&](std::string_view from, std::string_view to) {
    std::string text = "[" + good + "]";
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string cases[] = {
      "",
      "recent",
      "{}",
      "[" + good + ",1]",
      "[" + good + "] []",
      "[" + good + "] x",
      "[" + good,
      R"([{"scan":{}}])",
      changed("1.5", "\"1.5\""),
      changed("1.5", "null"),
      changed("\"links\":[],", ""),
      changed("\"root\":\"/a\"", "\"root\":null"),
      changed("\"autoSaves\":0", "\"autoSaves\":1.5"),
      changed("\"autoSaves\":0", "\"autoSaves\":9223372036854775808"),
      changed("\"autoSaves\":0", "\"autoSaves\":1e19"),
      changed("\"unread\":{}", "\"unread\":{\"/x\":1}"),
      changed("\"unread\":{}", "\"unread\":[]"),
      changed("\"projects\":[]", "\"projects\":[1]"),
      changed("\"links\":[]", "\"links\":[{}]"),
      changed("\"links\":[]", R"("links":[{"project":"/a/E","link":{"path":"/b","use":"other","isFolder":false},)"
                              R"("standing":"missing","onlineOnly":false}])"),
      changed("\"links\":[]", R"("links":[{"project":"/a/E","link":{"path":"/b","use":"media","isFolder":false,)"
                              R"("up":2147483648},"standing":"missing","onlineOnly":false}])"),
      changed("\"links\":[]", R"("links":[{"project":"/a/E","link":{"path":"/b","use":"media","isFolder":false},)"
                              R"("standing":"missing","onlineOnly":false,"stays":1}])"),
      changed("\"onlineOnly\":[]", "\"onlineOnly\":[],\"others\":{\"folders\":[],\"projects\":0,\"links\":[]}"),
      changed("\"/a\"", "\"/\\ud800\""),
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(listByDomReader(text)) << text;
    EXPECT_FALSE(listByReader(text)) << text;
  }
}

TEST(ScanJsonTest, DamagedTextsReadAsTheDomReaderReadsThem) {
  std::vector<ScanJson::Dated> list = richList();
  list.resize(1);
  const std::string text = listByDom(list);
  // Every cut: no prefix of a list is a list.
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    ASSERT_FALSE(listByReader(text.substr(0, cut))) << cut;
  }
  // A changed byte anywhere: the same answer as before, or at least no more accepted.
  int differing = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A quote or backslash can move the end of a string, a brace or comma changes the structure,
    // and 0x80 alone is not valid UTF-8. Where the byte is already there, the text stays whole and
    // both readers see a good list.
    for (const char byte : {'0', '"', '}', ',', 'x', '\\', '\x80'}) {
      std::string damaged = text;
      damaged[at] = byte;
      const auto before = listByDomReader(damaged);
      const auto read = listByReader(damaged);
      if (read && before) {
        // Two refusals need no check. A text that just one reader accepts is a failure below,
        // whichever reader it is.
        ASSERT_TRUE(sameLists(*read, *before)) << at << " " << byte;
      } else if (read.has_value() != before.has_value()) {
        ++differing;
        ADD_FAILURE() << "at " << at << " byte " << byte << ": " << (read ? "read" : "refused") << ", before "
                      << (before ? "read" : "refused") << "\n" << damaged.substr(at > 40 ? at - 40 : 0, 80);
      }
      // Stops at the sixth difference, so that one mistake does not flood the output.
      if (differing > 5) return;
    }
  }
}

TEST(JsonWriterTest, WritesEachValueAsTheDomPrinterDoes) {
  const double numbers[] = {0.0,  -0.0,    1.0,     -1.5,   0.1,     1e-5,    1e-4,  123456789.0,
                            1e15, 1e16,    1e17,    1e300,  5e-324,  2.5e-8,  1e21,  std::numeric_limits<double>::max(),
                            NAN,  INFINITY, -INFINITY};
  const std::int64_t integers[] = {0, -1, 42, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
  std::string texts[] = {"", "plain", "\"quoted\" \\ /", "caf\xC3\xA9", "\xFF\xFE", "\xEE\xBE\x80", "\x7F"};
  std::string controls;
  // Adds all 32 control characters one by one, starting with NUL, which would end the text early
  // if it came from a plain literal.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);

  Json dom = Json::array();
  std::string written;
  // With pieces of 3 bytes, longer values have to be handed over in parts.
  json::Writer out([&](std::string_view made) { written += made; }, 3);
  out.beginArray();
  for (const double number : numbers) {
    dom.push_back(number);
    out.number(number);
  }
  for (const auto integer : integers) {
    dom.push_back(integer);
    out.integer(integer);
  }
  for (const auto& text : texts) {
    dom.push_back(text);
    out.text(text);
  }
  dom.push_back(controls);
  out.text(controls);
  dom.push_back(true);
  out.boolean(true);
  dom.push_back(nullptr);
  out.null();
  dom.push_back(Json::array());
  out.beginArray();
  out.endArray();
  dom.push_back({{"\xFF", Json::object()}, {"b", Json::array({false, Json::array()})}});
  out.beginObject();
  // The DOM prints its keys sorted, although "\xFF" was given first above. The writer puts out
  // keys in the order of the calls, so the caller has to sort them: "b" comes before "\xFF".
  out.key("b");
  out.beginArray();
  out.boolean(false);
  out.beginArray();
  out.endArray();
  out.endArray();
  out.key("\xFF");
  out.beginObject();
  out.endObject();
  out.endObject();
  out.endArray();
  out.finish();
  EXPECT_EQ(written, json::dumpStored(dom));
}

}  // namespace
}  // namespace vantrel
