/*
 * Pins how a Link reads its path: whether it came from a PC, its components and name, and the
 * place it would have near a given project. Later tests cover equality and the trip through JSON,
 * where linkFromJson must give back an equal Link, so the round trip leans on the equality tested
 * before it. The last test covers the kinds and texts of ReadError.
 */
#include <gtest/gtest.h>

#include "core/files/Link.h"
#include "core/files/ReadError.h"
#include "core/platform/Json.h"

namespace vantrel {
namespace {

TEST(Link, FromPC) {
  struct Case {
    const char* path;
    bool pc;
  };
  // A PC path starts with a letter, a colon and either slash, or with two backslashes. C:a.mov
  // lacks the slash, 1:/a has no letter, and a single leading backslash is not enough.
  const Case cases[] = {
      {R"(C:\Media\a.mov)", true},
      {"c:/Media/a.mov", true},
      {R"(\\server\share\a.mov)", true},
      {"/Volumes/C:/a.mov", false},
      {"C:a.mov", false},
      {R"(\server\a.mov)", false},
      {"/Users/me/a.mov", false},
      {"", false},
      {"1:/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Link(c.path, Link::Use::media, Link::Entry::file).fromPC(), c.pc) << c.path;
  }
}

TEST(Link, ComponentsAndName) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
    const char* name;
  };
  // PC paths split at both kinds of slash and drop a trailing one. In the other paths a leading or
  // trailing slash becomes a component of its own and doubled slashes count once. name() is the
  // last component, or empty when there is none.
  const Case cases[] = {
      {R"(\\server\share\a.mov)", {"server", "share", "a.mov"}, "a.mov"},
      {"/Users/me/a.mov", {"/", "Users", "me", "a.mov"}, "a.mov"},
      {R"(C:\Media/x\a.mov)", {"C:", "Media", "x", "a.mov"}, "a.mov"},
      {"/", {"/"}, "/"},
      {"", {}, ""},
      {"//Users//me/", {"/", "Users", "me", "/"}, "/"},
      {"relative/a.mov", {"relative", "a.mov"}, "a.mov"},
      {"a.mov", {"a.mov"}, "a.mov"},
      {"a/", {"a", "/"}, "/"},
      {R"(C:\)", {"C:"}, "C:"},
      {R"(\\server\)", {"server"}, "server"},
      {R"(\\)", {}, ""},
  };
  for (const auto& c : cases) {
    const Link link(c.path, Link::Use::media, Link::Entry::file);
    EXPECT_EQ(link.components(), c.components) << c.path;
    EXPECT_EQ(link.name(), c.name) << c.path;
  }
}

TEST(Link, Nearby) {
  struct Case {
    const char* project;
    const char* path;
    std::optional<int> up, tail;
    std::optional<std::string> expected;
  };
  // up counts from the project file itself, so 1 is its own folder. With up 2,
  // /Jobs/Ad/Edit/cut.prproj leads to /Jobs/Ad, and tail 2 appends Footage/a.mov from the end of
  // the old path. An unset value, up 0 or tail -1 gives no path.
  const Case cases[] = {
      {"/Jobs/Ad/Edit/cut.prproj", "/Old/Ad/Footage/a.mov", 2, 2, "/Jobs/Ad/Footage/a.mov"},
      {"/Jobs/Ad/Edit/cut.prproj", R"(D:\Ad\Footage\a.mov)", 2, 2, "/Jobs/Ad/Footage/a.mov"},
      {"/Jobs/Ad/Edit/cut.prproj", "/Old/a.mov", 1, 1, "/Jobs/Ad/Edit/a.mov"},
      // A tail longer than the path uses every component.
      {"/Jobs/Ad/Edit/cut.prproj", "x/a.mov", 1, 9, "/Jobs/Ad/Edit/x/a.mov"},
      {"/Jobs/cut.prproj", "/Old/a.mov", std::nullopt, 1, std::nullopt},
      {"/Jobs/cut.prproj", "/Old/a.mov", 1, std::nullopt, std::nullopt},
      {"/Jobs/cut.prproj", "/Old/a.mov", 0, 1, std::nullopt},
      {"/Jobs/cut.prproj", "/Old/a.mov", 1, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    const Link link(c.path, Link::Use::media, Link::Entry::file, c.up, c.tail);
    EXPECT_EQ(link.nearby(c.project), c.expected) << c.project << " " << c.path;
  }
}

TEST(Link, EqualityIsCanonicalAndCaseSensitive) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the d of
  // dia would join it.
  const Link composed(
      "/M\xC3\xA9"
      "dia/a.mov",
      Link::Use::media, Link::Entry::file);
  const Link decomposed(
      "/Me\xCC\x81"
      "dia/a.mov",
      Link::Use::media, Link::Entry::file);
  EXPECT_EQ(composed, decomposed);
  EXPECT_NE(composed, Link("/m\xC3\xA9"
                           "dia/a.mov",
                           Link::Use::media, Link::Entry::file));
  EXPECT_NE(composed, Link("/M\xC3\xA9"
                           "dia/a.mov",
                           Link::Use::output, Link::Entry::file));
  Link still = composed;
  still.single = true;
  EXPECT_NE(composed, still);
  EXPECT_NE(composed, Link("/M\xC3\xA9"
                           "dia/a.mov",
                           Link::Use::media, Link::Entry::file, 1, 1));
}

TEST(Link, JsonRoundTripWithExactKeys) {
  const Link plain("/a/b.mov", Link::Use::media, Link::Entry::file);
  const json::Json encoded = plain;
  std::vector<std::string> keys;
  for (const auto& item : encoded.items()) keys.push_back(item.key());
  // Optional fields that are unset leave no key at all.
  EXPECT_EQ(keys, (std::vector<std::string>{"isFolder", "path", "use"}));
  EXPECT_EQ(linkFromJson(encoded), plain);

  Link full("C:\\x\\y", Link::Use::output, Link::Entry::folder, 2, 3);
  full.single = false;
  const json::Json fullJson = full;
  // The three keys above plus up, tail and single: a false is still written, which keeps it apart
  // from unset.
  EXPECT_EQ(fullJson.size(), 6u);
  EXPECT_EQ(fullJson["use"], "output");
  EXPECT_EQ(linkFromJson(json::parse(json::dump(fullJson))), full);
}

TEST(Link, DecodingFailures) {
  // Each text is well-formed JSON, so the failure comes from linkFromJson. The first three rows
  // lack one required key each; further down, 0 and 1 are no booleans, and "1" and 1.5 are no
  // integers.
  const char* bad[] = {
      R"({"use":"media","isFolder":false})",
      R"({"path":"/a","isFolder":false})",
      R"({"path":"/a","use":"media"})",
      R"({"path":"/a","use":"render","isFolder":false})",
      R"({"path":1,"use":"media","isFolder":false})",
      R"({"path":"/a","use":"media","isFolder":0})",
      R"({"path":"/a","use":"media","isFolder":false,"up":"1"})",
      R"({"path":"/a","use":"media","isFolder":false,"tail":1.5})",
      R"({"path":"/a","use":"media","isFolder":false,"single":1})",
      R"(["/a"])",
  };
  for (const char* text : bad) {
    EXPECT_THROW(linkFromJson(json::parse(text)), json::DecodeError) << text;
  }
}

TEST(ReadError, Descriptions) {
  EXPECT_STREQ(ReadError::onlineOnly().what(), "This project is online only, so its contents aren't on this Mac.");
  EXPECT_EQ(ReadError::onlineOnly().kind(), ReadError::Kind::onlineOnly);
  const auto error = ReadError::unreadable("This Premiere project is damaged.");
  EXPECT_EQ(error.kind(), ReadError::Kind::unreadable);
  EXPECT_EQ(error.description(), "This Premiere project is damaged.");
}

}  // namespace
}  // namespace vantrel
