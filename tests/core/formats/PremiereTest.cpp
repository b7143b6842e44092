#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <map>

#include "core/files/ReadError.h"
#include "core/formats/Premiere.h"
#include "tests/support/Environment.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/PremiereBuilder.h"

namespace vantrel {
namespace {

using testing::mapping;

using testing::gunzip;
using testing::gzipText;
using testing::PremiereBuilder;

constexpr const char* kNotPremiere = "This isn't a Premiere project, or it's damaged.";
constexpr const char* kDamaged = "This Premiere project is damaged.";

Link media(std::string path, std::optional<int> up = std::nullopt, std::optional<int> tail = std::nullopt,
           std::optional<bool> single = std::nullopt) {
  Link link(std::move(path), Link::Use::media, Link::Entry::file, up, tail);
  link.single = single;
  return link;
}

const PathMap kKeepAll = testing::keepEverything();

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A project with a bit of everything: a clip with a relative path, a still, a file used
// both as a still and as a clip, and a PC path.
PremiereBuilder sampleProject() {
  PremiereBuilder project;
  project.clip("/Users/me/Ad/Footage/a.mov", "../Footage/a.mov")
      .stream({.id = "7"})
      .clip("/Users/me/Ad/Stills/logo.png", "./logo.png", "7")
      .clip("/Users/me/Ad/Stills/both.png", "", "7")
      .clip("/Users/me/Ad/Stills/both.png", "", "8")
      .clip(R"(C:\Media\clip.mov)")
      .raw("\t<Sequence ObjectUID=\"s1\"><Name>Cut &amp; Paste</Name></Sequence>\n");
  return project;
}

const std::vector<Link> kSampleLinks = {
    media("/Users/me/Ad/Footage/a.mov", 2, 2),
    media("/Users/me/Ad/Stills/logo.png", 1, 1, true),
    media("/Users/me/Ad/Stills/both.png"),
    media(R"(C:\Media\clip.mov)"),
};

TEST(Premiere, CompressedAndPlainProjectsReadAlike) {
  const auto project = sampleProject();
  EXPECT_EQ(Premiere::links(project.gzip()), kSampleLinks);
  EXPECT_EQ(Premiere::links(project.plain()), kSampleLinks);
}

TEST(Premiere, BytesAfterTheGzipStreamAreIgnored) {
  const auto project = sampleProject();
  const Bytes other = PremiereBuilder().clip("/Other/x.mov").gzip();
  const Bytes trailers[] = {bytesOf("garbage after the stream"), Bytes(3, 0), other};
  for (const auto& trailing : trailers) {
    EXPECT_EQ(Premiere::links(project.gzip(trailing)), kSampleLinks);
  }
}

TEST(Premiere, ProjectWithoutPathsHasNoLinks) {
  EXPECT_TRUE(Premiere::links(PremiereBuilder().gzip()).empty());
  EXPECT_TRUE(Premiere::links(bytesOf("<PremiereData/>")).empty());
}

TEST(Premiere, Refusals) {
  const auto project = sampleProject();
  Bytes corrupt = project.gzip();
  corrupt[corrupt.size() - 6] ^= 0x40;  // the stored CRC no longer matches
  Bytes badDeflate = project.gzip();
  badDeflate[10] = 0xFF;  // an invalid block type right after the header
  const Bytes whole = project.gzip();
  const Bytes cutShort(whole.begin(), whole.end() - 9);
  Bytes badUtf8 = PremiereBuilder().clip("/a/\xC3(.mov").plain();
  Bytes surrogate = PremiereBuilder().clip("/a/\xED\xA0\x80.mov").plain();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, kNotPremiere},
      {"zlib-wrapped", project.zlib(), kNotPremiere},
      {"no PremiereData", PremiereBuilder().root("FinalCutData").clip("/a.mov").plain(), kNotPremiere},
      {"gzip of another XML", PremiereBuilder().root("FinalCutData").clip("/a.mov").gzip(), kNotPremiere},
      {"invalid UTF-8", badUtf8, kNotPremiere},
      {"UTF-16 surrogate", surrogate, kNotPremiere},
      {"gzip of invalid UTF-8", gzipText(std::string(badUtf8.begin(), badUtf8.end())), kNotPremiere},
      {"gzip magic alone", {0x1F, 0x8B}, kDamaged},
      {"gzip cut short", cutShort, kDamaged},
      {"gzip CRC wrong", corrupt, kDamaged},
      {"deflate data wrong", badDeflate, kDamaged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::readFailure([&] { Premiere::links(c.bytes); }), c.message) << c.name;
    EXPECT_EQ(testing::readFailure([&] { Premiere::relinked(c.bytes, "/New/p.prproj", kKeepAll); }), c.message)
        << c.name;
  }
}

TEST(Premiere, ElementTextsAndWhatCountsAsALink) {
  struct Case {
    const char* element;  // as written in the project
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"/a/&lt;b&gt;.mov", "/a/<b>.mov"},
      {"/a/&quot;b&apos;.mov", "/a/\"b'.mov"},
      // The ampersand is restored last.
      {"/a/&amp;lt;b.mov", "/a/&lt;b.mov"},
      {"/a/&amp;amp;.mov", "/a/&amp;.mov"},
      {"/a/&#38;b&#x26;.mov", "/a/&#38;b&#x26;.mov"},
      {"/a/&b;&.mov", "/a/&b;&.mov"},
      {"/a/b \"c\".mov", "/a/b \"c\".mov"},
      {R"(C:\Media\clip.mov)", R"(C:\Media\clip.mov)"},
      {"c:/Media/clip.mov", "c:/Media/clip.mov"},
      {R"(\\server\share\clip.mov)", R"(\\server\share\clip.mov)"},
      {"Footage/clip.mov", std::nullopt},
      {"file:///Users/me/clip.mov", std::nullopt},
      {R"(\server\clip.mov)", std::nullopt},
      {" /a/clip.mov", std::nullopt},
  };
  for (const auto& c : cases) {
    for (const char* name : {"FilePath", "ActualMediaFilePath"}) {
      const auto project = PremiereBuilder().media({.elements = {{name, c.element}}}).gzip();
      const auto expected = c.path ? std::vector<Link>{media(*c.path)} : std::vector<Link>{};
      EXPECT_EQ(Premiere::links(project), expected) << name << " " << c.element;
    }
  }
}

TEST(Premiere, OnlyWholePathElementsAreRead) {
  struct Case {
    const char* xml;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"<FilePath></FilePath>", {}},
      {"<FilePath>/a.mov<FilePath>/b.mov</FilePath>", {"/b.mov"}},
      {"<FilePath>/a.mov<Other/>", {}},
      {"<FilePaths>/a.mov</FilePaths>", {}},
      {"<FilePath attr=\"1\">/a.mov</FilePath>", {}},
      {"<MediaFileHistory0>/a.mov</MediaFileHistory0>", {}},
      {"<FilePath>/a.mov</Other><FilePath>/b.mov</", {"/a.mov", "/b.mov"}},
      // Closing the media object still closes the element.
      {"<FilePath>/a.mov</Media>", {"/a.mov"}},
      {"<FilePath>/a\nb.mov</FilePath>", {"/a\nb.mov"}},
  };
  for (const auto& c : cases) {
    const auto project = PremiereBuilder().raw(c.xml).plain();
    std::vector<std::string> paths;
    for (const auto& link : Premiere::links(project)) paths.push_back(link.path);
    EXPECT_EQ(paths, c.paths) << c.xml;
  }
}

TEST(Premiere, RelativePathGivesUpAndTail) {
  struct Case {
    const char* relative;  // element text
    const char* path;
    std::optional<int> up, tail;
  };
  const Case cases[] = {
      {"./clip.mov", "/X/clip.mov", 1, 1},
      {"../Footage/clip.mov", "/X/Footage/clip.mov", 2, 2},
      {"../../A/./b.mov", "/X/A/b.mov", 3, 2},
      {"../../A/./b.mov", "/X/B/b.mov", std::nullopt, std::nullopt},
      {"A/../b.mov", "/X/A/b.mov", 2, 2},  // every ".." counts, wherever it stands
      {"..//Footage//clip.mov", "/X/Footage/clip.mov", 2, 2},
      {"../../../../../clip.mov", "/clip.mov", 6, 1},
      {"../a&amp;b.mov", "/X/a&b.mov", 2, 1},
      {"..", "/X/clip.mov", std::nullopt, std::nullopt},
      {"./Clip.mov", "/X/clip.mov", std::nullopt, std::nullopt},
      {"./a/b/c/clip.mov", "/a/b/clip.mov", std::nullopt, std::nullopt},
      // A PC path does not split at "\", so only a single equal component matches.
      {"./clip.mov", R"(C:\Media\clip.mov)", std::nullopt, std::nullopt},
      {R"(C:\Media\clip.mov)", R"(C:\Media\clip.mov)", 1, 1},
      // Canonically equivalent names are equal.
      {"./Caf\xC3\xA9.mov", "/X/Cafe\xCC\x81.mov", 1, 1},
  };
  for (const auto& c : cases) {
    const auto project =
        PremiereBuilder()
            .media({.elements = {{"RelativePath", c.relative}, {"FilePath", Premiere::escape(c.path)}}})
            .gzip();
    EXPECT_EQ(Premiere::links(project), std::vector<Link>{media(c.path, c.up, c.tail)}) << c.relative << " " << c.path;
  }
}

TEST(Premiere, RelativePathComesFromTheBlockHead) {
  using Media = PremiereBuilder::Media;
  struct Case {
    const char* name;
    PremiereBuilder project;
    std::optional<int> up, tail;
  };
  const Case cases[] = {
      {"after the path", PremiereBuilder().media({.elements = {{"FilePath", "/X/a.mov"}, {"RelativePath", "./a.mov"}}}),
       1, 1},
      {"first match only",
       PremiereBuilder().media(
           {.elements = {{"RelativePath", "./b.mov"}, {"RelativePath", "./a.mov"}, {"FilePath", "/X/a.mov"}}}),
       std::nullopt, std::nullopt},
      {"empty one passed over",
       PremiereBuilder().media(
           {.elements = {{"RelativePath", ""}, {"RelativePath", "./a.mov"}, {"FilePath", "/X/a.mov"}}}),
       1, 1},
      {"after the closing tag",
       PremiereBuilder().media({.elements = {{"FilePath", "/X/a.mov"}}}).raw("<RelativePath>./a.mov</RelativePath>"),
       std::nullopt, std::nullopt},
      {"no closing tag: the whole block",
       PremiereBuilder()
           .media(Media{.elements = {{"FilePath", "/X/a.mov"}}, .closed = false})
           .raw("<Other><RelativePath>./a.mov</RelativePath></Other>"),
       1, 1},
      {"ended by the closing tag",
       PremiereBuilder()
           .media({.elements = {{"FilePath", "/X/a.mov"}}, .closed = false})
           .raw("<RelativePath>./a.mov</Media>"),
       std::nullopt, std::nullopt},
      {"the next block's",
       PremiereBuilder().media({.elements = {{"FilePath", "/X/a.mov"}}}).clip("/X/b.mov", "./a.mov"), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = Premiere::links(c.project.gzip());
    ASSERT_FALSE(found.empty()) << c.name;
    EXPECT_EQ(found.front(), media("/X/a.mov", c.up, c.tail)) << c.name;
  }
}

TEST(Premiere, SingleOnlyWhileEveryNamingBlockIsAStill) {
  using Stream = PremiereBuilder::Stream;
  using Media = PremiereBuilder::Media;
  const auto still = [](PremiereBuilder& project, const char* path, const char* stream) -> PremiereBuilder& {
    return project.clip(path, "", stream);
  };
  struct Case {
    const char* name;
    PremiereBuilder project;
    std::optional<bool> single;
  };
  PremiereBuilder stillThenClip, clipThenStill, twoStills, streamAfter, otherDuration, notStill, unknown,
      stillAfterClose, refAfterClose, noClose, idWithoutQuote;
  still(stillThenClip.stream({.id = "3"}), "/s.png", "3").clip("/s.png");
  still(clipThenStill.stream({.id = "3"}).clip("/s.png"), "/s.png", "3");
  still(still(twoStills.stream({.id = "3"}), "/s.png", "3"), "/s.png", "3");
  still(streamAfter, "/s.png", "12").stream({.id = "12"});
  still(otherDuration.stream(Stream{.id = "3", .duration = "254016000000"}), "/s.png", "3");
  still(notStill.stream(Stream{.id = "3", .isStill = false}), "/s.png", "3");
  still(unknown.stream({.id = "3"}), "/s.png", "4");
  still(stillAfterClose.raw("<VideoStream ObjectID=\"3\"><Duration>10973491200000000</Duration></VideoStream>"
                            "<IsStill>true</IsStill>"),
        "/s.png", "3");
  refAfterClose.stream({.id = "3"}).media({.elements = {{"FilePath", "/s.png"}}}).raw("<VideoStream ObjectRef=\"3\"/>");
  noClose.stream({.id = "3"})
      .media(Media{.elements = {{"FilePath", "/s.png"}}, .closed = false})
      .raw("<VideoStream ObjectRef=\"3\"/>");
  idWithoutQuote.raw("<VideoStream ObjectID=\"3 <IsStill>true</IsStill><Duration>10973491200000000</Duration>")
      .media(Media{.elements = {{"FilePath", "/s.png"}}, .stream = "3"});
  const Case cases[] = {
      {"still, then clip", stillThenClip, std::nullopt},
      {"clip, then still", clipThenStill, std::nullopt},
      {"two stills", twoStills, true},
      {"stream defined after the block", streamAfter, true},
      {"not the still duration", otherDuration, std::nullopt},
      {"IsStill false", notStill, std::nullopt},
      {"unknown stream", unknown, std::nullopt},
      {"IsStill after the stream's closing tag", stillAfterClose, std::nullopt},
      {"reference after the media's closing tag", refAfterClose, std::nullopt},
      {"no closing tag: the whole block", noClose, true},
      {"stream id runs to its first quote", idWithoutQuote, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Premiere::links(c.project.gzip()), std::vector<Link>{media("/s.png", {}, {}, c.single)}) << c.name;
  }
}

TEST(Premiere, EachPathOnceInOrderOfFirstAppearance) {
  PremiereBuilder project;
  project.clip("/b.mov", "./b.mov")
      .clip("/a.mov")
      .clip("/b.mov", "../x/b.mov")
      .media({.elements = {{"FilePath", "/Caf\xC3\xA9.mov"}, {"ActualMediaFilePath", "/Cafe\xCC\x81.mov"}}});
  EXPECT_EQ(Premiere::links(project.gzip()),
            (std::vector<Link>{media("/b.mov", 1, 1), media("/a.mov"), media("/Caf\xC3\xA9.mov")}));
}

TEST(Premiere, RelinkedCopyIsGzipAndOtherwiseUnchanged) {
  const auto project = sampleProject();
  const std::string xml = project.xml();
  // Deflated as the format asks (level 6, gzip, memory level 8), whatever came in.
  EXPECT_EQ(Premiere::relinked(project.plain(), "/New/p.prproj", kKeepAll), gzipText(xml));
  EXPECT_EQ(Premiere::relinked(project.gzip(bytesOf("tail")), "/New/p.prproj", kKeepAll), gzipText(xml));
}

TEST(Premiere, RelinkRewritesEveryPathElementAndItsRelativePath) {
  const std::string before =
      "<Media ObjectUID=\"1\">"
      "<RelativePath>../Old/clip.mov</RelativePath>"
      "<FilePath>/Old/clip.mov</FilePath>"
      "<ActualMediaFilePath>/Old/clip.mov</ActualMediaFilePath>"
      "<MediaFileHistory>/Old/clip.mov</MediaFileHistory>"
      "<MediaFileHistory12>/Older/take.mov</MediaFileHistory12>"
      "<Title>/Old/clip.mov</Title>"
      "</Media>";
  const std::string after =
      "<Media ObjectUID=\"1\">"
      "<RelativePath>../clip.mov</RelativePath>"
      "<FilePath>/New/clip.mov</FilePath>"
      "<ActualMediaFilePath>/New/clip.mov</ActualMediaFilePath>"
      "<MediaFileHistory>/New/clip.mov</MediaFileHistory>"
      "<MediaFileHistory12>/New/take2.mov</MediaFileHistory12>"
      "<Title>/Old/clip.mov</Title>"
      "</Media>";
  std::vector<std::string> asked;
  const PathMap map = [&asked](const std::string& old) -> std::optional<std::string> {
    asked.push_back(old);
    if (old == "/Old/clip.mov") return "/New/clip.mov";
    if (old == "/Older/take.mov") return "/New/take2.mov";
    return std::nullopt;
  };
  const auto project = PremiereBuilder().raw(before);
  const Bytes copy = Premiere::relinked(project.gzip(), "/New/Proj/p.prproj", map);
  EXPECT_EQ(gunzip(copy), PremiereBuilder().raw(after).xml());
  EXPECT_EQ(asked, (std::vector<std::string>{"/Old/clip.mov", "/Old/clip.mov", "/Old/clip.mov", "/Older/take.mov"}));
  EXPECT_EQ(Premiere::links(copy), std::vector<Link>{media("/New/clip.mov", 2, 1)});
}

// The reader takes such an element's path, so the writer rewrites it too, with the
// relative path of its segment; the closing tag stays the media object's.
TEST(Premiere, RelinkRewritesAPathElementClosedByTheMediaObject) {
  const auto project = PremiereBuilder().raw(
      "<Media ObjectUID=\"1\"><RelativePath>../Old/a.mov</RelativePath><FilePath>/Old/a.mov</Media><Other/>");
  const Bytes copy = Premiere::relinked(project.gzip(), "/New/Proj/p.prproj", mapping({{"/Old/a.mov", "/New/a.mov"}}));
  EXPECT_EQ(gunzip(copy), PremiereBuilder()
                              .raw("<Media ObjectUID=\"1\"><RelativePath>../a.mov</RelativePath>"
                                   "<FilePath>/New/a.mov</Media><Other/>")
                              .xml());
  EXPECT_EQ(Premiere::links(copy), std::vector<Link>{media("/New/a.mov", 2, 1)});
}

TEST(Premiere, RelinkedRelativePaths) {
  struct Case {
    const char* name;
    const char* home;
    const char* newPath;
    const char* relative;  // in the project before
    const char* expected;  // after
  };
  const Case cases[] = {
      {"parent folder", "/New/Proj/p.prproj", "/New/clip.mov", "../Old/clip.mov", "../clip.mov"},
      {"own folder", "/New/Proj/p.prproj", "/New/Proj/clip.mov", "../Old/clip.mov", "./clip.mov"},
      {"below", "/New/Proj/p.prproj", "/New/Proj/Footage/A & B/clip.mov", "./clip.mov", "./Footage/A &amp; B/clip.mov"},
      {"two up", "/Users/me/Jobs/Ad/p.prproj", "/Users/me/Media/clip.mov", "./clip.mov", "../../Media/clip.mov"},
      {"another volume", "/Users/me/p.prproj", "/Volumes/B/clip.mov", "../Old/clip.mov", "../Old/clip.mov"},
      {"only / shared", "/Users/me/p.prproj", "/Media/clip.mov", "./clip.mov", "./clip.mov"},
      {"another name", "/New/Proj/p.prproj", "/New/clip.mov", "../Old/other.mov", "../Old/other.mov"},
      {"trailing slash", "/New/Proj/p.prproj", "/New/clip.mov", "../Old/clip.mov/", "../clip.mov"},
      {"escaped name", "/New/Proj/p.prproj", "/New/clip.mov", "../Old/c&amp;lip.mov", "../Old/c&amp;lip.mov"},
  };
  for (const auto& c : cases) {
    const auto project =
        PremiereBuilder().media({.elements = {{"FilePath", "/Old/clip.mov"}, {"RelativePath", c.relative}}});
    const Bytes copy = Premiere::relinked(project.gzip(), c.home, mapping({{"/Old/clip.mov", c.newPath}}));
    const auto expected = PremiereBuilder().media(
        {.elements = {{"FilePath", Premiere::escape(c.newPath)}, {"RelativePath", c.expected}}});
    EXPECT_EQ(gunzip(copy), expected.xml()) << c.name;
  }
}

TEST(Premiere, NoRelativePathAcrossLinuxDrives) {
  const testing::ScopedMounts drives(testing::drivesAAndB());
  const auto project =
      PremiereBuilder().media({.elements = {{"FilePath", "/Old/clip.mov"}, {"RelativePath", "../Old/clip.mov"}}});
  for (const auto& root : testing::linuxDriveRoots()) {
    SCOPED_TRACE(root);
    const auto relinkedTo = [&](const std::string& newPath) {
      return gunzip(Premiere::relinked(project.gzip(), root + "A/Job/p.prproj", mapping({{"/Old/clip.mov", newPath}})));
    };
    const auto expected = [&](const std::string& newPath, const std::string& relative) {
      return PremiereBuilder().media({.elements = {{"FilePath", newPath}, {"RelativePath", relative}}}).xml();
    };
    // Another drive: the relative path is left as it was.
    EXPECT_EQ(relinkedTo(root + "B/Job/clip.mov"), expected(root + "B/Job/clip.mov", "../Old/clip.mov"));
    EXPECT_EQ(relinkedTo(root + "A/Media/clip.mov"), expected(root + "A/Media/clip.mov", "../Media/clip.mov"));
  }
}

TEST(Premiere, LaterFileOfTheSameNameDecidesTheRelativePath) {
  const std::string xml =
      "<Media ObjectUID=\"1\"><RelativePath>./clip.mov</RelativePath>"
      "<FilePath>/Old/A/clip.mov</FilePath><FilePath>/Old/B/clip.mov</FilePath></Media>";
  const Bytes copy =
      Premiere::relinked(PremiereBuilder().raw(xml).gzip(), "/New/p.prproj",
                         mapping({{"/Old/A/clip.mov", "/New/A/clip.mov"}, {"/Old/B/clip.mov", "/New/B/clip.mov"}}));
  EXPECT_EQ(gunzip(copy), PremiereBuilder()
                              .raw("<Media ObjectUID=\"1\"><RelativePath>./B/clip.mov</RelativePath>"
                                   "<FilePath>/New/A/clip.mov</FilePath><FilePath>/New/B/clip.mov</FilePath></Media>")
                              .xml());
}

TEST(Premiere, APathStoredInBothFormsIsAskedForInItsReportedForm) {
  const std::string composed = "/Users/me/Caf\xC3\xA9/clip.mov";
  const std::string decomposed = "/Users/me/Cafe\xCC\x81/clip.mov";
  for (const auto& [first, second] : {std::pair{composed, decomposed}, std::pair{decomposed, composed}}) {
    SCOPED_TRACE(first);
    PremiereBuilder project;
    project.clip(first, "../Old/clip.mov")
        .clip(second, "../Old/clip.mov")
        .media({.elements = {{"MediaFileHistory0", second}}});
    const Bytes bytes = project.gzip();
    const auto found = Premiere::links(bytes);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].path, first);  // byte for byte: the first block's form

    std::map<std::string, std::string> table;
    for (const auto& link : found) table[link.path] = "/New/clip.mov";
    const Bytes copy = Premiere::relinked(bytes, "/New/p.prproj", mapping(table));
    const std::string text = gunzip(copy);
    EXPECT_EQ(text.find("Caf"), std::string::npos) << text;
    EXPECT_EQ(text.find("../Old/"), std::string::npos) << text;
    const auto relinked = Premiere::links(copy);
    ASSERT_EQ(relinked.size(), 1u);
    EXPECT_EQ(relinked[0].path, "/New/clip.mov");
  }
}

TEST(Premiere, RelinkEscapesNewPaths) {
  const auto project = PremiereBuilder().clip("/Old/a.mov");
  const std::string newPath = "/New/\"Tom\" & 'Jerry' <1>.mov";
  const Bytes copy = Premiere::relinked(project.gzip(), "/Other/p.prproj", mapping({{"/Old/a.mov", newPath}}));
  const std::string text = gunzip(copy);
  EXPECT_NE(text.find("<FilePath>/New/\"Tom\" &amp; 'Jerry' &lt;1&gt;.mov</FilePath>"), std::string::npos) << text;
  EXPECT_EQ(Premiere::links(copy), std::vector<Link>{media(newPath)});
}

TEST(Premiere, RelativePathsFollowOnlyTheirOwnSegment) {
  // The relative path sits after the closing tag: another segment of the same block.
  const std::string segments =
      "<Media ObjectUID=\"1\"><FilePath>/Old/clip.mov</FilePath></Media>"
      "<Other><RelativePath>../Old/clip.mov</RelativePath></Other>";
  // Two relative paths in the second block; the first block's rewrite does not reach them.
  const std::string blocks =
      "<Media ObjectUID=\"1\"><FilePath>/Old/clip.mov</FilePath>"
      "<Media ObjectUID=\"2\"><RelativePath>../Old/clip.mov</RelativePath>";
  for (const auto& xml : {segments, blocks}) {
    const Bytes copy = Premiere::relinked(PremiereBuilder().raw(xml).gzip(), "/New/Proj/p.prproj",
                                          mapping({{"/Old/clip.mov", "/New/clip.mov"}}));
    std::string expected = xml;
    expected.replace(expected.find("/Old/clip.mov</FilePath>"), 13, "/New/clip.mov");
    EXPECT_EQ(gunzip(copy), PremiereBuilder().raw(expected).xml()) << xml;
  }
}

TEST(Premiere, RoundTrip) {
  const auto project = sampleProject();
  const Bytes copy = Premiere::relinked(project.gzip(), "/Jobs/Ad/Edit/cut.prproj",
                                        mapping({{"/Users/me/Ad/Footage/a.mov", "/Jobs/Ad/Footage/a.mov"},
                                                 {"/Users/me/Ad/Stills/logo.png", "/Jobs/Ad/Edit/logo.png"},
                                                 {R"(C:\Media\clip.mov)", "/Jobs/Ad/clip.mov"}}));
  EXPECT_EQ(Premiere::links(copy), (std::vector<Link>{
                                       media("/Jobs/Ad/Footage/a.mov", 2, 2),
                                       media("/Jobs/Ad/Edit/logo.png", 1, 1, true),
                                       media("/Users/me/Ad/Stills/both.png"),
                                       media("/Jobs/Ad/clip.mov"),
                                   }));
}

TEST(Premiere, InflatingStopsAtTheLimit) {
  const Bytes zeros = gzipText(std::string(1'000'000, '\0'));
  EXPECT_EQ(Premiere::zlibStream(zeros, Premiere::Direction::inflate, 2'000'000).size(), 1'000'000u);
  EXPECT_EQ(Premiere::zlibStream(zeros, Premiere::Direction::inflate, 1'000'000).size(), 1'000'000u);
  EXPECT_EQ(testing::readFailure([&] { Premiere::zlibStream(zeros, Premiere::Direction::inflate, 999'999); }),
            kDamaged);
  EXPECT_EQ(testing::readFailure([&] { Premiere::zlibStream(zeros, Premiere::Direction::inflate, 300'000); }),
            kDamaged);
}

TEST(Premiere, SmallFileThatInflatesPastTheLimitIsDamaged) {
  // 260 MiB of text in well under a megabyte: more than any file this small may hold.
  z_stream stream{};
  ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_RLE), Z_OK);
  const std::string header = "<?xml version=\"1.0\"?><PremiereData>";
  const std::string spaces(1 << 20, ' ');
  Bytes bomb(1 << 20);
  std::size_t written = 0;
  for (int piece = 0; piece <= 260; ++piece) {
    const std::string& text = piece == 0 ? header : spaces;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    const int flush = piece == 260 ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    do {
      if (written == bomb.size()) bomb.resize(bomb.size() * 2);
      stream.next_out = bomb.data() + written;
      stream.avail_out = static_cast<uInt>(bomb.size() - written);
      status = deflate(&stream, flush);
      written = bomb.size() - stream.avail_out;
    } while (stream.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  bomb.resize(written);
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(testing::readFailure([&] { Premiere::links(bomb); }), kDamaged);
}

TEST(Premiere, InflatedLimitScalesWithTheFile) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  struct Case {
    std::size_t compressed, limit;
  };
  const Case cases[] = {
      {0, 256 * MiB},         {3 * MiB, 256 * MiB},   {4 * MiB, 256 * MiB},     {5 * MiB, 320 * MiB},
      {20 * MiB, 1280 * MiB}, {32 * MiB, 2048 * MiB}, {900 * MiB, 57600 * MiB}, {SIZE_MAX, SIZE_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(Premiere::inflatedLimit(c.compressed), c.limit) << c.compressed;
}

// A source that hands the bytes over in pieces that end at `cuts`, then in pieces of
// whatever size is asked.
ByteStream inPieces(const Bytes& bytes, std::vector<std::size_t> cuts = {}) {
  return [&bytes, cuts = std::move(cuts), at = std::size_t{0},
          next = std::size_t{0}](std::span<std::uint8_t> into) mutable {
    std::size_t end = bytes.size();
    while (next < cuts.size() && cuts[next] <= at) ++next;
    if (next < cuts.size()) end = cuts[next];
    const std::size_t count = std::min(into.size(), end - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    at += count;
    return count;
  };
}

// Links as text, byte for byte (Link's own equality takes canonically equal paths as equal).
std::string exactly(const std::vector<Link>& links) {
  std::string out;
  for (const auto& link : links) {
    out += link.path + " " + std::to_string(link.up.value_or(-1)) + " " + std::to_string(link.tail.value_or(-1)) + " " +
           (link.single ? "single" : "-") + "\n";
  }
  return out;
}

Bytes relinkedFrom(const ByteStream& source, const PathMap& map, std::size_t step) {
  Bytes out;
  Premiere::relinked(
      source, "/New/Proj/p.prproj", map,
      [&out](ByteView piece) {
        EXPECT_LE(piece.size(), Premiere::kStep);
        out.insert(out.end(), piece.begin(), piece.end());
      },
      step);
  return out;
}

// Every kind of thing the reader and the rewriter look at, small enough to cut anywhere.
PremiereBuilder edgeProject() {
  PremiereBuilder project;
  project.stream({.id = "4711"})
      .clip("/Users/me/Ad/Footage/A & B <1>.mov", "../Footage/A & B <1>.mov")
      .clip("/Users/me/Ad/Stills/Caf\xC3\xA9.png", "./Cafe\xCC\x81.png", "4711")
      .media({.elements = {{"FilePath", "/Users/me/Ad/Stills/Cafe\xCC\x81.png"},
                           {"MediaFileHistory12", "/Users/me/Old/Caf\xC3\xA9.png"},
                           {"RelativePath", "../Old/Caf\xC3\xA9.png"}}})
      .raw("\t<Media ObjectUID=\"x\"><FilePath>/Users/me/Ad/cut.mov</Media>\n")
      .clip("/Users/me/Ad/" + std::string(700, 'n') + ".mov", "./" + std::string(700, 'n') + ".mov")
      .raw("\t<Sequence><Name>Cut &amp;lt; Paste</Name><RelativePath>./x.mov</RelativePath></Sequence>\n");
  return project;
}

const PathMap kEdgeMap = mapping({{"/Users/me/Ad/Footage/A & B <1>.mov", "/New/Footage/A & B.mov"},
                                  {"/Users/me/Ad/Stills/Caf\xC3\xA9.png", "/New/Proj/Caf\xC3\xA9.png"},
                                  {"/Users/me/Old/Caf\xC3\xA9.png", "/New/Old.png"},
                                  {"/Users/me/Ad/" + std::string(700, 'n') + ".mov", "/New/long.mov"}});

TEST(PremiereStream, EveryCutOfTheTextReadsAndRewritesAlike) {
  const PremiereBuilder project = edgeProject();
  const Bytes plain = project.plain();
  const std::string expected = exactly(Premiere::links(plain));
  const Bytes copy = Premiere::relinked(plain, "/New/Proj/p.prproj", kEdgeMap);
  std::vector<std::string> relinked;
  for (const auto& link : Premiere::links(copy)) relinked.push_back(link.path);
  ASSERT_EQ(relinked, (std::vector<std::string>{"/New/Footage/A & B.mov", "/New/Proj/Caf\xC3\xA9.png",
                                                "/Users/me/Ad/cut.mov", "/New/long.mov"}));
  // A tag, a path, an escape and a two-byte character each cut at every position.
  for (std::size_t cut = 0; cut <= plain.size(); ++cut) {
    ASSERT_EQ(exactly(Premiere::links(inPieces(plain, {cut}))), expected) << cut;
    ASSERT_EQ(relinkedFrom(inPieces(plain, {cut}), kEdgeMap, Premiere::kStep), copy) << cut;
  }
  // Windows of every small size, compressed and not: the text is cut at many places at once.
  const Bytes gzip = project.gzip();
  for (std::size_t step = 1; step <= 80; ++step) {
    ASSERT_EQ(exactly(Premiere::links(inPieces(plain), step)), expected) << step;
    ASSERT_EQ(exactly(Premiere::links(inPieces(gzip), step)), expected) << step;
    ASSERT_EQ(relinkedFrom(inPieces(gzip), kEdgeMap, step), copy) << step;
  }
}

TEST(PremiereStream, RefusalsAtEveryCut) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  Bytes badUtf8 = PremiereBuilder().clip("/a/\xC3(.mov").plain();
  Bytes cutCharacter = PremiereBuilder().clip("/a.mov").plain();
  cutCharacter.push_back(0xC3);  // the text ends inside a character
  const Bytes whole = sampleProject().gzip();
  const Case cases[] = {
      {"invalid UTF-8", badUtf8, kNotPremiere},
      {"character cut at the end", cutCharacter, kNotPremiere},
      {"no root", PremiereBuilder().root("FinalCutData").clip("/a.mov").plain(), kNotPremiere},
      {"gzip cut short", Bytes(whole.begin(), whole.end() - 9), kDamaged},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      EXPECT_EQ(testing::readFailure([&] { Premiere::links(inPieces(c.bytes, {cut})); }), c.message) << c.name << cut;
      EXPECT_EQ(testing::readFailure([&] { relinkedFrom(inPieces(c.bytes, {cut}), kKeepAll, 7); }), c.message)
          << c.name << cut;
    }
  }
}

TEST(PremiereStream, TextThatIsNotUtf8BeforeADamagedStreamIsDamaged) {
  // As when the whole stream is inflated first: the damage is what counts.
  Bytes bytes = gzipText(std::string("<PremiereData>\xC3(") + std::string(1 << 20, 'x'));
  bytes.resize(bytes.size() - 9);
  EXPECT_EQ(testing::readFailure([&] { Premiere::links(inPieces(bytes), 1024); }), kDamaged);
}

TEST(Premiere, InputOfFourGiBIsRefused) {
  constexpr std::size_t size = std::size_t{1} << 32;
  // Address space only: nothing is read before the size is refused.
  void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(region);
  const ByteView huge(bytes, size);
  EXPECT_EQ(testing::readFailure([&] { Premiere::links(huge); }), kDamaged);
  bytes[0] = 0x1F;
  bytes[1] = 0x8B;
  EXPECT_EQ(testing::readFailure([&] { Premiere::links(huge); }), kDamaged);
  EXPECT_EQ(testing::readFailure([&] { Premiere::relinked(huge, "/p.prproj", kKeepAll); }), kDamaged);
  munmap(region, size);
}

TEST(Premiere, EveryCutOfAProjectFailsCleanly) {
  const Bytes whole = sampleProject().gzip();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const ByteView cut(whole.data(), length);
    EXPECT_NE(testing::readFailure([&] { Premiere::links(cut); }), "") << length;
    EXPECT_NE(testing::readFailure([&] { Premiere::relinked(cut, "/p.prproj", kKeepAll); }), "") << length;
  }
}

TEST(Premiere, DamagedBytesNeverCrash) {
  const Bytes whole = sampleProject().gzip();
  for (std::size_t at = 0; at < whole.size(); ++at) {
    Bytes changed = whole;
    changed[at] ^= 0x5A;
    try {
      Premiere::links(changed);
      Premiere::relinked(changed, "/p.prproj", kKeepAll);
    } catch (const ReadError&) {
    }
  }
}

}  // namespace
}  // namespace vantrel
