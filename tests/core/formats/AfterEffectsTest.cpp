/*
 * Builds After Effects projects chunk by chunk, then lists their links and rewrites them with new
 * paths. A project is a big-endian RIFX container of nested chunks, and each link is a JSON record
 * in an "alas" chunk. AfterEffects::links walks the chunks in file order; AfterEffects::relinked
 * makes the same walk, asks a PathMap about each media path and writes a new record where it
 * answers. Results are read back with the test reader and written again, so a wrong size or pad
 * byte shows as a difference. Damaged, cut and very deep input must end in a ReadError.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/files/ReadError.h"
#include "core/formats/AfterEffects.h"
#include "core/formats/common/Cursor.h"
#include "core/platform/Json.h"
#include "tests/support/AfterEffectsBuilder.h"
#include "tests/support/Environment.h"
#include "tests/support/FormatChecks.h"

namespace vantrel {
namespace {

using testing::mapping;

namespace aep = testing::aep;
using aep::Chunk;
using aep::Record;

constexpr const char* kNotAfterEffects = "This isn't an After Effects project, or it's damaged.";
constexpr const char* kCutShort = "This After Effects project is cut short.";
constexpr const char* kDamaged = "This After Effects project is damaged.";
constexpr const char* kBadLink = "A link in this project can't be read.";
// The place the rewritten project is meant for. Ascend counts are measured from here when a path
// changes.
constexpr const char* kHome = "/Users/me/Ad/Edit/cut.aep";

// As readFailure, with the JSON parser's own messages marked "json: ".
std::string failure(const std::function<void()>& run) {
  const std::string message = testing::readFailure(run);
  return message.starts_with("[json.exception.") ? "json: " + message : message;
}

// A count left out means that the record holds none that can be used, which is different from a
// count of 0.
Link media(std::string path, std::optional<int> up = std::nullopt, std::optional<int> tail = std::nullopt) {
  return Link(std::move(path), Link::Use::media, Link::Entry::file, up, tail);
}
Link output(std::string path, std::optional<int> up = std::nullopt, std::optional<int> tail = std::nullopt) {
  return Link(std::move(path), Link::Use::output, Link::Entry::file, up, tail);
}

// A record as After Effects writes one for a file that shares `up` levels with the project.
std::string record(std::string path, int base = 2, int target = 2) {
  // The counts are stored as given and not worked out from the path, so a record can carry counts
  // that do not suit it.
  return aep::recordJson({.fullpath = std::move(path), .base = base, .target = target});
}

// Gives no new path for anything, so a rewrite with it has to return its input byte for byte.
const PathMap kKeepAll = testing::keepEverything();

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Wraps `inner` in `depth` lists. When `inner` is a list itself the total is one more, so
// nested(399, list) is 400 lists deep.
Chunk nested(int depth, Chunk inner) {
  for (int i = 0; i < depth; ++i) inner = aep::list("Fold", {std::move(inner)});
  return inner;
}

// A project with aliases in each place a project keeps them.
aep::File sampleProject() {
  // RIFX chunks start at even offsets, so a payload of 3 bytes is followed by a pad byte that its
  // size does not count.
  Chunk odd = aep::leaf("tdsn", std::string_view("abc", 3));
  odd.pad = 0xAB;  // pad bytes are copied as they are
  Chunk last = aep::leaf("tdsn", std::string_view("xyz", 3));
  last.pad = std::nullopt;  // the end of a run: its list has an odd size
  return {.top =
              {
                  aep::leaf("head", std::string_view("\x00\x5d\x00\x04\x0b\x00\x00\x00", 8)),
                  aep::alias(record("/Users/me/Ad/top.mov", 1, 1)),
                  aep::list("Fold", {aep::leaf("idta", "1234"), aep::footage(record("/Users/me/Ad/Footage/a.mov")), odd,
                                     aep::list("Fold", {aep::footage(record("/Users/me/Ad/Footage/b.mov")), last})}),
                  aep::renderOutput(record("/Users/me/Ad/Renders/out.mov")),
                  aep::footage(record("/Users/me/Ad/Footage/a.mov")),
                  aep::list("btdk", {aep::alias(record("/Users/me/Ad/hidden.mov"))}),
              },
          .trailing = bytesOf("after the container")};
}

// Depth first, as the chunks lie in the file. The file used twice is listed twice, and the alias
// inside "btdk" is absent because that list is not opened.
const std::vector<Link> kSampleLinks = {
    media("/Users/me/Ad/top.mov", 1, 1),       media("/Users/me/Ad/Footage/a.mov", 2, 2),
    media("/Users/me/Ad/Footage/b.mov", 2, 2), output("/Users/me/Ad/Renders/out.mov", 2, 2),
    media("/Users/me/Ad/Footage/a.mov", 2, 2),
};

TEST(AfterEffects, LinksFromEveryPlaceInFileOrder) {
  EXPECT_EQ(AfterEffects::links(aep::write(sampleProject())), kSampleLinks);
}

TEST(AfterEffects, OutputMarkReachesEveryDepthBelowTheRenderQueue) {
  // The mark holds for all that lies below "LRdr", here up to five lists down, and ends with that
  // list: m.mov comes right after it and is media again. A render queue that is itself two lists
  // down still marks its alias.
  const aep::File file{.top = {
                           aep::list("LRdr", {aep::alias(record("/o1.mov")), nested(5, aep::alias(record("/o2.mov"))),
                                              aep::list("btdk", {aep::alias(record("/hidden.mov"))})}),
                           nested(3, aep::alias(record("/m.mov"))),
                           nested(2, aep::renderOutput(record("/o3.mov"))),
                       }};
  EXPECT_EQ(AfterEffects::links(aep::write(file)), (std::vector<Link>{output("/o1.mov", 2, 2), output("/o2.mov", 2, 2),
                                                                      media("/m.mov", 2, 2), output("/o3.mov", 2, 2)}));
}

TEST(AfterEffects, AliasRecords) {
  struct Case {
    const char* name;
    Chunk alias;
    Link link;
  };
  Chunk afterZero = aep::alias(R"({"fullpath":"/a.mov"})");
  // The length is given because the text starts with a 0, which would otherwise end it at once.
  // The braces after that 0 would break the parse if the record were read past its first 0.
  const std::string_view junk("\x00junk}{", 7);
  afterZero.payload.insert(afterZero.payload.end(), junk.begin(), junk.end());
  // A count is used only if it is a JSON number without a fraction that fits an int: 2.0 gives 2,
  // while 1.5, "2" and 4294967296 give none. Negative counts are kept. A folder's stored target
  // count is one higher than a file's, so 3 is read as 2; when the folder flag is not a boolean
  // the record is a file and 3 stays 3. Of a repeated key the last one counts even if its kind is
  // wrong, so a later null takes away an earlier 1.
  const Case cases[] = {
      {"no fullpath", aep::alias(R"({"target_is_folder":false})"), media("")},
      {"fullpath not text", aep::alias(R"({"fullpath":5})"), media("")},
      {"folder",
       aep::alias(R"({"fullpath":"/A/F","target_is_folder":true,"ascendcount_base":2,"ascendcount_target":3})"),
       Link("/A/F", Link::Use::media, Link::Entry::folder, 2, 2)},
      {"folder flag not boolean", aep::alias(R"({"fullpath":"/a","target_is_folder":1,"ascendcount_target":3})"),
       media("/a", std::nullopt, 3)},
      {"counts as text", aep::alias(R"({"fullpath":"/a","ascendcount_base":"2","ascendcount_target":"2"})"),
       media("/a")},
      {"counts with zero fraction", aep::alias(R"({"fullpath":"/a","ascendcount_base":2.0,"ascendcount_target":1.5})"),
       media("/a", 2)},
      {"count too large", aep::alias(R"({"fullpath":"/a","ascendcount_base":1e20,"ascendcount_target":4294967296})"),
       media("/a")},
      {"negative counts", aep::alias(R"({"fullpath":"/a","ascendcount_base":-1,"ascendcount_target":0})"),
       media("/a", -1, 0)},
      {"not terminated", aep::alias(R"({"fullpath":"/a.mov"})", false), media("/a.mov")},
      {"bytes after the terminating 0", afterZero, media("/a.mov")},
      {"PC path", aep::alias(R"({"fullpath":"C:\\Media\\a.mov"})"), media(R"(C:\Media\a.mov)")},
      {"escapes", aep::alias(R"({"fullpath":"\/Caf\u00e9 \"1\".mov"})"), media("/Caf\xC3\xA9 \"1\".mov")},
      {"non-ASCII", aep::alias("{\"fullpath\":\"/Caf\xC3\xA9.mov\"}"), media("/Caf\xC3\xA9.mov")},
      {"repeated key: the last counts", aep::alias(R"({"fullpath":"/a","ascendcount_base":1,"fullpath":"/b"})"),
       media("/b", 1)},
      {"repeated key of another kind",
       aep::alias(R"({"fullpath":"/a","fullpath":7,"ascendcount_base":1,"ascendcount_base":null})"), media("")},
      {"repeated key, escaped", aep::alias(R"({"fullpath":"/a","full\u0070ath":"/b"})"), media("/b")},
      {"nested keys do not count",
       aep::alias(
           R"({"x":{"fullpath":"/no"},"fullpath":"/yes","y":[{"ascendcount_base":5}],"target_is_folder":false})"),
       media("/yes")},
      {"fullpath as an object", aep::alias(R"({"fullpath":{"a":"/b"}})"), media("")},
      {"white space", aep::alias(" \t\r\n{ \"fullpath\" : \"/a\" ,\n\"ascendcount_base\" : 3 } \n"), media("/a", 3)},
      {"minus zero", aep::alias(R"({"fullpath":"/a","ascendcount_base":-0})"), media("/a", 0)},
      {"integer past 64 bits", aep::alias(R"({"fullpath":"/a","ascendcount_base":123456789012345678901})"),
       media("/a")},
      {"nulls", aep::alias(R"({"fullpath":null,"target_is_folder":null})"), media("")},
      {"empty object", aep::alias("{}"), media("")},
  };
  for (const auto& c : cases) {
    // Exactly one link is expected for each record. One without a usable fullpath still gives a
    // link, with an empty path.
    EXPECT_EQ(AfterEffects::links(aep::write({.top = {c.alias}})), std::vector<Link>{c.link}) << c.name;
  }
}

TEST(AfterEffects, Messages) {
  Chunk tooLong = aep::leaf("idta", "1234");
  // The chunk claims 1000 bytes and has 4. The case adds 2000 bytes after the container, so the
  // claim fits the file and only the container's end is crossed.
  tooLong.declared = 1000;
  Chunk childTooLong = aep::leaf("idta", "1234");
  // The claim of 20 bytes crosses the end of its list but stays inside the container, because
  // another chunk of 40 bytes follows the list.
  childTooLong.declared = 20;
  Bytes riff = aep::write({.top = {aep::leaf("head", "12345678")}});
  // RIFF is the little-endian form of the container, so its sizes would be read in the wrong
  // order.
  riff[3] = 'F';
  // The size is right for a container that holds its type and nothing more, yet 12 bytes without
  // any chunk are not accepted as a project.
  const Bytes rifx12 = {'R', 'I', 'F', 'X', 0, 0, 0, 4, 'E', 'g', 'g', '!'};
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  // The JSON messages are the parser's own, and their columns count bytes from 1.
  // {"fullpath":"/a.mov" is 20 bytes long, so its missing brace is reported at column 21; the 0
  // that ends a record is not part of what is parsed.
  const Case cases[] = {
      {"empty", {}, kNotAfterEffects},
      {"12 bytes", rifx12, kNotAfterEffects},
      {"RIFF", riff, kNotAfterEffects},
      {"container past the end", aep::write({.top = {aep::leaf("head", "12345678")}, .declared = 100}), kCutShort},
      {"container too small for its type", aep::write({.top = {aep::leaf("head", "12345678")}, .declared = 2}),
       kDamaged},
      {"chunk past the container", aep::write({.top = {tooLong}, .trailing = Bytes(2000, 0)}), kDamaged},
      {"chunk past its list",
       aep::write({.top = {aep::list("Fold", {childTooLong}), aep::leaf("idta", std::string(40, 'x'))}}), kDamaged},
      {"lists 400 deep", aep::write({.top = {nested(400, aep::leaf("idta", "1234"))}}), kDamaged},
      {"render lists 400 deep", aep::write({.top = {nested(399, aep::list("LRdr", {}))}}), kDamaged},
      {"alias is an array", aep::write({.top = {aep::footage(R"(["/a.mov"])")}}), kBadLink},
      {"alias is a text", aep::write({.top = {aep::footage(R"("/a.mov")")}}), kBadLink},
      {"alias is not JSON", aep::write({.top = {aep::footage(R"({"fullpath":"/a.mov")")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 21: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"alias has a trailing comma", aep::write({.top = {aep::footage(R"({"fullpath":"/a.mov",})")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 22: syntax error while parsing object key "
       "- "
       "unexpected '}'; expected string literal"},
      {"alias has a leading zero", aep::write({.top = {aep::footage(R"({"ascendcount_base":01})")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 22: syntax error while parsing object - "
       "unexpected number literal; expected '}'"},
      {"alias has bytes after the object", aep::write({.top = {aep::footage(R"({"fullpath":"/a.mov"} x)")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 23: syntax error while parsing value - "
       "invalid literal; last read: '\"/a.mov\"} x'; expected end of input"},
      {"alias has a control character", aep::write({.top = {aep::footage("{\"fullpath\":\"/a\tb\"}")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 16: syntax error while parsing value - "
       "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t; last read: '\"/a<U+0009>'"},
      {"alias has invalid UTF-8", aep::write({.top = {aep::footage("{\"fullpath\":\"/a\xC3(\"}")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 17: syntax error while parsing value - "
       "invalid string: ill-formed UTF-8 byte; last read: '\"/a\xC3('"},
      {"alias is empty", aep::write({.top = {aep::footage("")}}),
       "json: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { AfterEffects::links(c.bytes); }), c.message) << c.name;
    // The rewrite must refuse the same input with the same message, even though the map changes
    // nothing. Media records are therefore parsed before it is known whether they change.
    EXPECT_EQ(failure([&] { AfterEffects::relinked(c.bytes, kHome, kKeepAll); }), c.message) << c.name;
  }
}

TEST(AfterEffects, ListsUpTo399DeepAreRead) {
  // The deepest nesting that is accepted; one more list gives the damaged message above.
  const Bytes deep = aep::write({.top = {nested(399, aep::alias(record("/a.mov")))}});
  EXPECT_EQ(AfterEffects::links(deep), std::vector<Link>{media("/a.mov", 2, 2)});
  const Bytes copy = AfterEffects::relinked(deep, "/p.aep", mapping({{"/a.mov", "/b.mov"}}));
  // /p.aep and /b.mov have only the root in common, which does not count as a shared folder, so
  // both counts are 0.
  EXPECT_EQ(AfterEffects::links(copy), std::vector<Link>{media("/b.mov", 0, 0)});
}

TEST(AfterEffects, OutputAliasesAreNotReadWhenRewriting) {
  const Bytes project = aep::write({.top = {aep::renderOutput("not JSON"), aep::footage(record("/a.mov"))}});
  // Listing has to parse the output record and fails on it. Rewriting never changes outputs, so it
  // copies the record unread and succeeds.
  EXPECT_EQ(failure([&] { AfterEffects::links(project); }).rfind("json: ", 0), 0u);
  const Bytes copy = AfterEffects::relinked(project, "/p.aep", mapping({{"/a.mov", "/b.mov"}}));
  const aep::File back = aep::read(copy);
  EXPECT_EQ(back.top[0], aep::renderOutput("not JSON"));
  // Inside a footage list the alias lies three levels down: second child, second child, first
  // child. The other tests reach it by the same steps.
  const Bytes& rewritten = back.top[1].children[1].children[1].children[0].payload;
  // The new record ends at its closing brace, without the 0 that the old one ended with.
  EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()),
            R"({"ascendcount_base":0,"ascendcount_target":0,"fullpath":"/b.mov","platform":"mac",)"
            R"("server_name":"","server_volume_name":"","target_is_folder":false})");
}

TEST(AfterEffects, ShortRemaindersAndTrailingBytesAreKept) {
  // A chunk header takes 8 bytes, four for the type and four for the size, so 1 to 7 bytes at the
  // end of a list or container cannot be a chunk and are carried over as they are.
  for (std::size_t stray = 1; stray <= 7; ++stray) {
    const Bytes remainder(stray, static_cast<std::uint8_t>(0xE0 + stray));
    // The same remainder ends both the list and the container. The bytes after the container start
    // with RIFX on purpose: they must not be taken for a second container.
    const aep::File file{.top = {aep::list("Fold", {aep::footage(record("/a.mov")), aep::raw(remainder)}),
                                 aep::footage(record("/b.mov")), aep::raw(remainder)},
                         .trailing = bytesOf("RIFX trailing bytes")};
    const Bytes bytes = aep::write(file);
    EXPECT_EQ(AfterEffects::links(bytes), (std::vector<Link>{media("/a.mov", 2, 2), media("/b.mov", 2, 2)})) << stray;
    const Bytes copy = AfterEffects::relinked(bytes, kHome, kKeepAll);
    EXPECT_EQ(copy, bytes) << stray;
  }
}

TEST(AfterEffects, RelinkedCopyReWalksWithEverySizeConsistent) {
  const aep::File before = sampleProject();
  const Bytes bytes = aep::write(before);
  // The map also answers for the output and for the alias inside "btdk", so these stay as they are
  // because of where they lie and not for want of a new path.
  const Bytes copy =
      AfterEffects::relinked(bytes, "/Jobs/Ad/Edit/cut.aep",
                             mapping({{"/Users/me/Ad/Footage/a.mov", "/Jobs/Ad/Footage/ab.mov"},  // odd length now
                                      {"/Users/me/Ad/top.mov", "/Jobs/t.mov"},                    // shrinks
                                      {"/Users/me/Ad/Footage/b.mov", "/Jobs/Ad/b.mov"},   // even length, in an odd list
                                      {"/Users/me/Ad/Renders/out.mov", "/Jobs/out.mov"},  // an output: kept
                                      {"/Users/me/Ad/hidden.mov", "/Jobs/hidden.mov"}}));  // inside btdk: kept

  // As read back: the "btdk" list is a leaf to the reader too.
  aep::File expected = aep::read(bytes);
  const auto json = [](std::string_view text) { return aep::leaf("alas", text); };
  // A count is the number of steps up from a file to the deepest folder that both share. From
  // cut.aep that is Edit, Ad, Jobs, so the base is 3; from t.mov it is Jobs alone, so the target
  // is 1.
  expected.top[1] = json(R"({"ascendcount_base":3,"ascendcount_target":1,"fullpath":"/Jobs/t.mov","platform":"mac",)"
                         R"("server_name":"","server_volume_name":"","target_is_folder":false})");
  // Here the shared folder is /Jobs/Ad: two steps up from the project through Edit, and two from
  // the file through Footage.
  const Chunk movedA =
      json(R"({"ascendcount_base":2,"ascendcount_target":2,"fullpath":"/Jobs/Ad/Footage/ab.mov","platform":"mac",)"
           R"("server_name":"","server_volume_name":"","target_is_folder":false})");
  // The file lies directly in /Jobs/Ad, so its own count is 1 while the project's stays 2.
  const Chunk movedB =
      json(R"({"ascendcount_base":2,"ascendcount_target":1,"fullpath":"/Jobs/Ad/b.mov","platform":"mac",)"
           R"("server_name":"","server_volume_name":"","target_is_folder":false})");
  const auto aliasOf = [](Chunk& footage) -> Chunk& { return footage.children[1].children[1].children[0]; };
  // top[2] is the outer "Fold". Its second child is the footage of a.mov, and its fourth is the
  // inner "Fold" that starts with the footage of b.mov. top[4] is the second use of a.mov.
  aliasOf(expected.top[2].children[1]) = movedA;
  aliasOf(expected.top[2].children[3].children[0]) = movedB;
  aliasOf(expected.top[4]) = movedA;
  // An odd record needs a pad byte and an even one must have none, so the test loses its point if
  // an edit to the paths changes these lengths.
  ASSERT_EQ(movedA.payload.size() % 2, 1u) << "the test wants an odd length";
  ASSERT_EQ(movedB.payload.size() % 2, 0u) << "the test wants an even length";

  const aep::File after = aep::read(copy);
  EXPECT_EQ(after, expected);
  // Writing the tree again gives the same bytes: every size, pad byte and the container
  // size agree with what they hold.
  EXPECT_EQ(aep::write(after), copy);
}

TEST(AfterEffects, RewrittenAliasRecords) {
  struct Case {
    const char* name;
    const char* home;
    // Some records start with counts of 9, which suit no path here. The new counts must be worked
    // out afresh and not adjusted from the old ones.
    Record before;
    // The name of a folder target is itself a step: from /Users/me/Ad/Footage to the shared
    // /Users/me/Ad is 2, as for a file inside it, where a file at that same path would give 1.
    const char* newPath;
    const char* expected;
  };
  // The server names survive only when the new path is on a volume. A doubled slash before Volumes
  // still counts as one, while /volumes in lower case does not. Without a shared folder, as
  // between /Users and /Volumes/B or for a PC path, both counts are 0. On one volume they are
  // measured as usual: /Volumes/B/Jobs/cut.aep and /Volumes/B/Media/a.mov meet at /Volumes/B,
  // which gives 2 and 2.
  const Case cases[] = {
      {"shared folder",
       "/Users/me/Ad/Edit/cut.aep",
       {.fullpath = "/Old/a.mov", .base = 9, .target = 9},
       "/Users/me/Ad/Footage/a.mov",
       R"({"ascendcount_base":2,"ascendcount_target":2,"fullpath":"/Users/me/Ad/Footage/a.mov","platform":"mac",)"
       R"("server_name":"","server_volume_name":"","target_is_folder":false})"},
      {"beside the project",
       "/Users/me/Ad/cut.aep",
       {.fullpath = "/Old/a.mov"},
       "/Users/me/Ad/a.mov",
       R"({"ascendcount_base":1,"ascendcount_target":1,"fullpath":"/Users/me/Ad/a.mov","platform":"mac",)"
       R"("server_name":"","server_volume_name":"","target_is_folder":false})"},
      {"folder target",
       "/Users/me/Ad/cut.aep",
       {.fullpath = "/Old/F", .folder = true},
       "/Users/me/Ad/Footage",
       R"({"ascendcount_base":1,"ascendcount_target":2,"fullpath":"/Users/me/Ad/Footage","platform":"mac",)"
       R"("server_name":"","server_volume_name":"","target_is_folder":true})"},
      {"another volume",
       "/Users/me/cut.aep",
       {.fullpath = "/Volumes/A/a.mov", .base = 1, .target = 1, .serverName = "srv", .serverVolume = "share"},
       "/Volumes/B/a.mov",
       R"({"ascendcount_base":0,"ascendcount_target":0,"fullpath":"/Volumes/B/a.mov","platform":"mac",)"
       R"("server_name":"srv","server_volume_name":"share","target_is_folder":false})"},
      {"same volume",
       "/Volumes/B/Jobs/cut.aep",
       {.fullpath = "/a.mov", .serverName = "srv", .serverVolume = "share"},
       "/Volumes/B/Media/a.mov",
       R"({"ascendcount_base":2,"ascendcount_target":2,"fullpath":"/Volumes/B/Media/a.mov","platform":"mac",)"
       R"("server_name":"srv","server_volume_name":"share","target_is_folder":false})"},
      {"leaving a volume",
       "/Users/me/cut.aep",
       {.fullpath = "/Volumes/A/a.mov", .serverName = "srv", .serverVolume = "share"},
       "/Users/me/a.mov",
       R"({"ascendcount_base":1,"ascendcount_target":1,"fullpath":"/Users/me/a.mov","platform":"mac",)"
       R"("server_name":"","server_volume_name":"","target_is_folder":false})"},
      {"doubled slash before Volumes",
       "/Users/me/cut.aep",
       {.fullpath = "/a", .serverName = "srv"},
       "//Volumes/B/a",
       R"({"ascendcount_base":0,"ascendcount_target":0,"fullpath":"//Volumes/B/a","platform":"mac",)"
       R"("server_name":"srv","server_volume_name":"","target_is_folder":false})"},
      {"volumes in lower case",
       "/Users/me/cut.aep",
       {.fullpath = "/a", .serverName = "srv"},
       "/volumes/B/a",
       R"({"ascendcount_base":0,"ascendcount_target":0,"fullpath":"/volumes/B/a","platform":"mac",)"
       R"("server_name":"","server_volume_name":"","target_is_folder":false})"},
      {"PC path",
       "/Users/me/cut.aep",
       {.fullpath = "/a"},
       R"(C:\Media\a "1".mov)",
       R"({"ascendcount_base":0,"ascendcount_target":0,"fullpath":"C:\\Media\\a \"1\".mov","platform":"mac",)"
       R"("server_name":"","server_volume_name":"","target_is_folder":false})"},
      {"non-ASCII",
       "/Users/me/cut.aep",
       {.fullpath = "/a"},
       "/Users/me/\xC3\x9C ber/a\xE2\x80\xA8.mov",
       R"({"ascendcount_base":1,"ascendcount_target":2,"fullpath":"/Users/me/)"
       "\xC3\x9C ber/a\xE2\x80\xA8.mov"
       R"(","platform":"mac","server_name":"","server_volume_name":"","target_is_folder":false})"},
  };
  for (const auto& c : cases) {
    Record before = c.before;
    const Bytes bytes = aep::write({.top = {aep::footage(aep::recordJson(before))}});
    const Bytes copy = AfterEffects::relinked(bytes, c.home, mapping({{*before.fullpath, c.newPath}}));
    const aep::File back = aep::read(copy);
    const Chunk& alias = back.top[0].children[1].children[1].children[0];
    EXPECT_EQ(std::string(alias.payload.begin(), alias.payload.end()), c.expected) << c.name;
    // The lengths of the records change from case to case, so this checks the sizes of all the
    // lists around the alias too.
    EXPECT_EQ(aep::write(back), copy) << c.name;
  }
}

// A project on one Linux drive and a file on another: no ascend counts lead across, and
// the file's drive keeps the server names as /Volumes does.
TEST(AfterEffects, RelinkAcrossLinuxDrives) {
  // The drives exist only as mounts that the test declares, and only until the end of this scope.
  // The rewrite has to run while they are in place.
  const testing::ScopedMounts drives(testing::drivesAAndB());
  const Bytes bytes = aep::write(
      {.top = {aep::footage(aep::recordJson(
           {.fullpath = "/Old/a.mov", .base = 9, .target = 9, .serverName = "srv", .serverVolume = "share"}))}});
  for (const auto& root : testing::linuxDriveRoots()) {
    SCOPED_TRACE(root);
    // Rewrites the one alias to `newPath` for a project on drive A and returns its record parsed,
    // so that the checks do not depend on how the JSON is laid out.
    const auto relinkedTo = [&](const std::string& newPath) {
      const Bytes copy = AfterEffects::relinked(bytes, root + "A/Job/cut.aep", mapping({{"/Old/a.mov", newPath}}));
      const aep::File back = aep::read(copy);
      const Chunk& alias = back.top[0].children[1].children[1].children[0];
      return json::parse(std::string(alias.payload.begin(), alias.payload.end()));
    };
    const auto across = relinkedTo(root + "B/Job/a.mov");
    EXPECT_EQ(across["ascendcount_base"], 0);
    EXPECT_EQ(across["ascendcount_target"], 0);
    EXPECT_EQ(across["server_name"], "srv");
    EXPECT_EQ(across["server_volume_name"], "share");
    // On one drive the counts are measured as usual: Job then A from the project, Footage then A
    // from the file.
    const auto same = relinkedTo(root + "A/Footage/a.mov");
    EXPECT_EQ(same["ascendcount_base"], 2);
    EXPECT_EQ(same["ascendcount_target"], 2);
    // The new path is on no drive, so nothing is shared with the project and the server names are
    // emptied.
    const auto home = relinkedTo("/home/ann/a.mov");
    EXPECT_EQ(home["ascendcount_base"], 0);
    EXPECT_EQ(home["server_name"], "");
  }
}

TEST(AfterEffects, RecordsKeepEveryOtherKeyInSortedOrder) {
  // Keys are sorted by byte value at every depth, which puts "Alpha" before the lower-case ones,
  // while arrays keep their order. Counts and server names are added where they were missing;
  // platform and target_is_folder are not. The path inside "zeta" is another key's data and stays.
  // "s" is emptied because /New is not on a volume.
  const std::string before =
      R"({"zeta":{"b":[1,{"y":null,"x":"/a/b"}],"a":1.5},"fullpath":"/Old/a.mov","Alpha":true,"server_name":"s"})";
  const Bytes copy = AfterEffects::relinked(aep::write({.top = {aep::alias(before)}}), "/p.aep",
                                            mapping({{"/Old/a.mov", "/New/a.mov"}}));
  const aep::File back = aep::read(copy);
  EXPECT_EQ(std::string(back.top[0].payload.begin(), back.top[0].payload.end()),
            R"({"Alpha":true,"ascendcount_base":0,"ascendcount_target":0,"fullpath":"/New/a.mov","server_name":"",)"
            R"("server_volume_name":"","zeta":{"a":1.5,"b":[1,{"x":"/a/b","y":null}]}})");
}

TEST(AfterEffects, OnlyMediaAliasesThatTheMapAnswersChange) {
  std::vector<std::string> asked;
  // Answers every question with a new path and notes it, so a link that is wrongly offered shows
  // both in the bytes and in `asked`.
  const PathMap everything = [&asked](const std::string& old) -> std::optional<std::string> {
    asked.push_back(old);
    return "/New" + old;
  };
  const aep::File file{.top = {
                           aep::renderOutput(record("/out.mov")),
                           aep::list("btdk", {aep::alias(record("/hidden.mov"))}),
                           aep::footage(R"({"target_is_folder":false})"),
                       }};
  const Bytes bytes = aep::write(file);
  EXPECT_EQ(AfterEffects::relinked(bytes, kHome, everything), bytes);
  // None of the three may even be asked about: an output, an alias in "btdk", and a record that
  // has no fullpath.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(AfterEffects::relinked(aep::write(sampleProject()), kHome, kKeepAll), aep::write(sampleProject()));
}

TEST(AfterEffects, RoundTrip) {
  const Bytes copy = AfterEffects::relinked(aep::write(sampleProject()), "/Jobs/Ad/Edit/cut.aep",
                                            mapping({{"/Users/me/Ad/Footage/a.mov", "/Jobs/Ad/Footage/a.mov"},
                                                     {"/Users/me/Ad/Footage/b.mov", "/Volumes/Media/b.mov"}}));
  // The map gives no answer for top.mov, and the output is never offered to it, so both keep their
  // stored counts although the project now lies elsewhere. b.mov moves to a volume, shares no
  // folder with the project and gets 0 and 0.
  EXPECT_EQ(AfterEffects::links(copy), (std::vector<Link>{
                                           media("/Users/me/Ad/top.mov", 1, 1),
                                           media("/Jobs/Ad/Footage/a.mov", 2, 2),
                                           media("/Volumes/Media/b.mov", 0, 0),
                                           output("/Users/me/Ad/Renders/out.mov", 2, 2),
                                           media("/Jobs/Ad/Footage/a.mov", 2, 2),
                                       }));
}

TEST(AfterEffects, APathStoredInBothFormsIsRelinkedInEachAlias) {
  // Both names read "Café": one has é as a single character (C3 A9), the other has e followed by a
  // combining accent (CC 81). They are different byte strings.
  const std::string composed = "/Users/me/Caf\xC3\xA9/clip.mov";
  const std::string decomposed = "/Users/me/Cafe\xCC\x81/clip.mov";
  const Bytes bytes = aep::write({.top = {aep::footage(record(composed)), aep::footage(record(decomposed))}});
  std::map<std::string, std::string> table;
  // The table is keyed by the paths just as links() returns them, and relinked() has to find both
  // of them there again.
  for (const auto& link : AfterEffects::links(bytes)) table[link.path] = "/Jobs/Ad/Footage/clip.mov";
  const Bytes copy = AfterEffects::relinked(bytes, "/Jobs/Ad/Edit/cut.aep", mapping(table));
  std::vector<std::string> paths;
  for (const auto& link : AfterEffects::links(copy)) paths.push_back(link.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/Jobs/Ad/Footage/clip.mov", "/Jobs/Ad/Footage/clip.mov"}));
}

TEST(AfterEffects, DeeplyNestedRecordIsNotWrittenBack) {
  const std::string deep =
      R"({"fullpath":"/a.mov","extra":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  const Bytes bytes = aep::write({.top = {aep::footage(deep)}});
  EXPECT_EQ(AfterEffects::links(bytes), std::vector<Link>{media("/a.mov")});
  EXPECT_EQ(AfterEffects::relinked(bytes, kHome, kKeepAll), bytes);
  // A new path means writing the whole record again with its other keys. At this depth that is
  // refused with the link message, and it must not exhaust the stack.
  EXPECT_EQ(failure([&] { AfterEffects::relinked(bytes, kHome, mapping({{"/a.mov", "/b.mov"}})); }), kBadLink);
}

TEST(AfterEffects, PatchedSizeThatDoesNotFitFailsTheWrite) {
  Bytes out(8, 0);
  // The largest value that four bytes hold still fits. It is written at offset 4 with the highest
  // byte first, and the bytes before it stay 0.
  putSizeBE(out, 4, 0xFFFF'FFFF, 4, kDamaged);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(failure([&] { putSizeBE(out, 4, 0x1'0000'0000, 4, kDamaged); }), kDamaged);
  // The limit follows the width of the field: two bytes end at 0xFFFF, so 0x10000 is one too many
  // even though it would fit in four.
  EXPECT_EQ(failure([&] { putSizeBE(out, 0, 0x1'0000, 2, kDamaged); }), kDamaged);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})) << "nothing written on failure";
}

// Small, so that walking every cut and every changed byte stays quick.
Bytes smallProject() {
  // The small project still has a plain leaf, a media alias, a chunk with a pad byte, an output
  // and an unopened list, so the two tests below pass through each of these paths.
  Chunk odd = aep::leaf("tdsn", std::string_view("abc", 3));
  return aep::write(
      {.top = {aep::leaf("head", "12345678"), aep::footage(R"({"fullpath":"/a.mov","ascendcount_base":1})"),
               aep::list("Fold", {odd}), aep::renderOutput(R"({"fullpath":"/o.mov"})"),
               aep::list("btdk", {aep::leaf("tdbs", "1")})}});
}

TEST(AfterEffects, EveryCutOfAProjectFailsCleanly) {
  const Bytes whole = smallProject();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // A view of the first `length` bytes, without a copy. The project has nothing after its
    // container, so every shorter length cuts into the container itself.
    const ByteView cut(whole.data(), length);
    // An empty text would mean that the call did not fail. Which message comes depends on where
    // the cut falls, so only its presence is checked.
    EXPECT_NE(failure([&] { AfterEffects::links(cut); }), "") << length;
    EXPECT_NE(failure([&] { AfterEffects::relinked(cut, kHome, kKeepAll); }), "") << length;
  }
}

TEST(AfterEffects, DamagedBytesNeverCrash) {
  const Bytes whole = smallProject();
  // The map has an answer for the media path, so damage that leaves the alias readable also goes
  // through the writing of a new record.
  const PathMap map = mapping({{"/a.mov", "/Jobs/a.mov"}});
  for (std::size_t at = 0; at < whole.size(); ++at) {
    // The three changes flip the lowest bit, the highest bit and all bits. In a size field the
    // first moves the size by one at its last byte, and the second makes it exceed 2 GiB at its
    // first byte.
    for (const std::uint8_t change : {0x01, 0x80, 0xFF}) {
      Bytes changed = whole;
      changed[at] ^= change;
      // Both outcomes are accepted, a result or a ReadError. Any other exception fails the test,
      // so broken JSON has to arrive as a ReadError too. The rewrite runs only when listing has
      // accepted the bytes.
      try {
        AfterEffects::links(changed);
        AfterEffects::relinked(changed, kHome, map);
      } catch (const ReadError&) {
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
