/*
 * Tests Cinema4D::links, which finds file paths in the raw bytes of a scene, and
 * Cinema4D::relinked, which copies those bytes with new paths. Most tests build a scene with
 * Scene, read it, pass the bytes to relinked with a callback from old path to new, and read the
 * copy again, so reader and writer check each other. Paths sit in two kinds of string: short ones
 * (type byte, count, 8-bit or little-endian UTF-16 text) and long ones (0x83, byte length,
 * big-endian UTF-16 text). Changing a short string inside an nbm record must also change that
 * record's stored length. Refusals are compared by message through readFailure, where an empty
 * message stands for success.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "core/files/ReadError.h"
#include "core/formats/Cinema4D.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/Utf16.h"
#include "core/platform/Text.h"
#include "tests/support/Environment.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/SceneBuilder.h"

namespace vantrel {
namespace {

using testing::mapping;
using testing::readFailure;

using testing::c4d::Count;
using testing::c4d::Scene;
using testing::c4d::Text;

// These texts are compared whole with what the reader and writer throw, so a change of wording
// there has to be made here too.
const std::string kNotScene = "This isn't a Cinema 4D scene, or it's from a version Vantrel can't read.";
const std::string kCutShort = "This scene is cut short. It may still be saving.";
const std::string kOverlap = "Two addresses in this scene overlap, so it can't be relinked.";
const std::string kTooLong = "A new path doesn't fit in this scene, so it can't be relinked.";
const std::string kRereads =
    "Changing this scene's paths would change how the rest of it reads, so it can't be relinked.";

// The callback for "change nothing": with it, relinked has to hand back the bytes it was given,
// and a failure can come from the scene alone.
const PathMap kNothing = testing::keepEverything();

// Expected links for the comparisons below. The two differ in Use alone: output is for strings
// that follow an output marker, media for the others.
Link media(std::string path) { return Link(std::move(path), Link::Use::media, Link::Entry::file); }
Link output(std::string path) { return Link(std::move(path), Link::Use::output, Link::Entry::file); }

// Lengths of long strings and of nbm records are four bytes, high byte first. The two-byte count
// of a short string is the other way round, so this helper doesn't fit it.
std::uint32_t u32(const Bytes& bytes, std::size_t at) {
  Cursor cursor(bytes, "u32");
  cursor.seek(at);
  return cursor.u32be();
}

// One scene holds every accepted form first and then the near misses, so a wrongly accepted string
// shows up as an extra link and a wrongly dropped one as a gap. The comparison covers the order as
// well: links follow their place in the scene.
TEST(Cinema4DLinks, EveryStringForm) {
  Scene scene;
  // Filler after each entry keeps the strings apart. Without it the last bytes of one string could
  // act as a marker for the next, as the second case of ACopyThatWouldReadAnotherPathIsRefused
  // shows.
  const auto add = [&](const std::function<void()>& write) {
    write();
    scene.filler();
  };
  // Reported, in this order.
  add([&] { scene.shortString("Users/me/tex/wood.jpg"); });  // given back its "/"
  // Not ASCII and without a marker, yet accepted because it starts with a drive. The "tëx/a.png"
  // further down has neither a drive nor a root and is passed over.
  add([&] { scene.shortString("C:/t\xC3\xABx/stone.png", Text::utf16); });
  // The text has 14 + 300 + 9 = 323 characters, more than a one-byte count can hold (255), so it
  // needs the two-byte form.
  add([&] { scene.shortString("/Volumes/Disk/" + std::string(300, 'x') + "/long.tif", Text::latin1, Count::two); });
  add([&] { scene.shortString("Users/me/\xE6\x9C\xA8/grain.exr", Text::utf16, Count::two); });
  add([&] {
    scene.relativeMarker();
    scene.shortString("tex/bark.jpg");
  });
  add([&] {
    scene.fileMarker();
    scene.shortString("leaf.png");  // a marker needs no "/"
  });
  add([&] {
    scene.typeMarker();
    // The byte C9 is "É" in Latin-1 and comes back in UTF-8 as C3 89. The marker is what makes it
    // acceptable: the same first byte without one is among the strings that are not reported.
    scene.shortBytes(Bytes{0xC9, 't', 'e', '/', 'a', '.', 'p', 's', 'd'},
                     0);  // a first byte above 7F
  });
  add([&] { scene.shortString("/opt/assets/ex.tiff"); });
  add([&] { scene.longString("/Users/me/Footage/shot.mov"); });
  add([&] {
    scene.outputMarker();
    scene.longString("/Users/me/Render/out.png");
  });
  add([&] {
    scene.outputMarker(true);
    scene.longString("/Users/me/Render/alpha.exr");
  });
  // Stored as UTF-16 this time, but it is the path of the first entry, so it adds no link: twelve
  // accepted strings give eleven expected links.
  add([&] { scene.shortString("Users/me/tex/wood.jpg", Text::utf16); });  // the same path again
  // Never reported.
  add([&] { scene.shortString("wood.jpg"); });                                   // no "/" and no marker
  add([&] { scene.shortString("t\xC3\xABx/a.png", Text::utf16); });              // neither ASCII, rooted nor a drive
  add([&] { scene.shortBytes(Bytes{0xC9, '/', 'a', '.', 'p', 's', 'd'}, 0); });  // above 7F, no marker
  add([&] { scene.shortString("/Users/me/map.rsmap"); });
  add([&] { scene.shortString("/Users/me/look.OCIO"); });
  add([&] { scene.shortString("/App/resource/modules/a/b.png"); });
  add([&] { scene.shortString("/App/x.module/icons/b.png"); });
  add([&] { scene.shortString("/Users/me/a.j"); });       // an extension of one character
  add([&] { scene.shortString("/Users/me/a.jpegxl"); });  // of six
  add([&] { scene.shortString("/Users/me/a.j-g"); });     // not letters and digits
  add([&] { scene.shortString("/Users/\x01a.png"); });    // a control character
  add([&] { scene.shortString("/a.b"); });                // shorter than 5
  const std::vector<Link> expected{
      media("/Users/me/tex/wood.jpg"),
      media("C:/t\xC3\xABx/stone.png"),
      media("/Volumes/Disk/" + std::string(300, 'x') + "/long.tif"),
      media("/Users/me/\xE6\x9C\xA8/grain.exr"),
      media("tex/bark.jpg"),
      media("leaf.png"),
      media("\xC3\x89te/a.psd"),
      media("/opt/assets/ex.tiff"),
      media("/Users/me/Footage/shot.mov"),
      output("/Users/me/Render/out.png"),
      output("/Users/me/Render/alpha.exr"),
  };
  EXPECT_EQ(Cinema4D::links(scene.bytes()), expected);
}

// Node materials: textures of the content library as "asset" URLs among local files.
Scene materialScene(const std::string& local) {
  using Scheme = Scene::Scheme;
  // The local path is the one thing that varies between two calls, so a scene built with the new
  // path is the exact expected result of relinking the old one. The local string stands before two
  // URLs that refer back and before a whole second record, so a longer path shifts all of them.
  Scene scene;
  scene.filler();
  scene.openNbm();
  scene.filler();
  scene.assetUrl("file_e064f2af574478a8~.jpg", "item=Oak%20Floor%20Diffuse", Scheme::written);
  scene.filler();
  scene.fileMarker();
  scene.shortString(local);
  scene.filler();
  scene.assetUrl("file_d90a822499586621~.jpg", "item=Oak%20Floor%20Normal", Scheme::referred);
  scene.filler();
  scene.assetUrl("file_0b1c2d3e4f506172~.png", "item=Oak%20Floor%20Gloss", Scheme::referred);
  scene.filler();
  scene.closeNbm();
  scene.filler();
  scene.openNbm();
  scene.assetUrl("file_77aa01c2d3e4f5a6~.exr", "item=Sky", Scheme::written);
  scene.filler();
  scene.closeNbm();
  return scene;
}

// Four library URLs surround one local file. Their ids look like file names, with .jpg, .png and
// .exr extensions, and still must not be reported.
TEST(Cinema4DLinks, ContentLibraryUrlsAreNotFiles) {
  const Bytes bytes = materialScene("Users/me/tex/wood.jpg").bytes();
  EXPECT_EQ(Cinema4D::links(bytes), std::vector<Link>{media("/Users/me/tex/wood.jpg")});
}

// Records of node materials whose library ids refer back to the "asset" scheme with
// references that differ from URL to URL, among local files in URLs of their own.
TEST(Cinema4DLinks, ContentLibraryIdsWhateverTheirReference) {
  using Scheme = Scene::Scheme;
  // Filled by record() through all the cases and checked once at the end, so it describes the
  // scenes of the whole test and not of a single case.
  std::set<std::uint8_t> leading;  // the first bytes of the references written
  // An nbm record of `ids` library URLs, the first with its scheme written out; `local`
  // writes into the record after the first id.
  const auto record = [&](Scene& scene, int ids, const std::function<void()>& local = {}) {
    scene.filler();
    scene.openNbm();
    scene.filler();
    scene.assetUrl("file_e064f2af574478a8~.jpg", "item=Oak", Scheme::written);
    scene.filler();
    if (local) {
      local();
      scene.filler();
    }
    // Starts at 1 because the first URL is already written with its scheme, so a record of `ids`
    // URLs holds ids - 1 references. The number in each id keeps the ids distinct.
    for (int n = 1; n < ids; ++n) {
      const std::string id = "file_" + std::to_string(1000000 + n) + "d90a8224~.png";
      const std::size_t at = scene.assetUrl(id, "item=Oak%20" + std::to_string(n), Scheme::referred);
      // assetUrl returns a position inside the URL it has written; the reference begins six bytes
      // before it.
      leading.insert(scene.bytes().at(at - 6));
      scene.filler();
    }
    scene.closeNbm();
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> build;
    std::vector<Link> expected;
  };
  // A bare name such as "leaf.png" is the hard case, since a library id is a bare name too. It
  // counts as a file in a record without library URLs, or before the record's first one. After a
  // library URL, the local files here have a folder or a marker to tell them apart. "Fourteen
  // references" is 3 + 5 + 6 from records of 4, 6 and 7 URLs.
  const Case cases[] = {
      {"one record", [&](Scene& scene) { record(scene, 5); }, {}},
      {"three records, fourteen references",
       [&](Scene& scene) {
         record(scene, 4);
         record(scene, 6);
         record(scene, 7);
       },
       {}},
      {"local files referring back to their own scheme",
       [&](Scene& scene) {
         record(scene, 4, [&] {
           scene.referredUrl("Users/me/tex/wood.jpg");
           scene.filler();
           scene.referredUrl("tex/bark.jpg");
           scene.filler();
           scene.fileMarker();
           scene.shortString("leaf.png");
         });
       },
       {media("/Users/me/tex/wood.jpg"), media("tex/bark.jpg"), media("leaf.png")}},
      {"a single name referring back in a record without library URLs",
       [&](Scene& scene) {
         record(scene, 3);
         scene.openNbm();
         scene.filler();
         scene.referredUrl("leaf.png");
         scene.filler();
         scene.closeNbm();
       },
       {media("leaf.png")}},
      {"a single name referring back before the record's first library URL",
       [&](Scene& scene) {
         scene.openNbm();
         scene.filler();
         scene.referredUrl("leaf.png");
         scene.filler();
         scene.assetUrl("file_e064f2af574478a8~.jpg", "item=Oak", Scheme::written);
         scene.filler();
         scene.assetUrl("file_d90a822499586621~.jpg", "item=Elm", Scheme::referred);
         scene.filler();
         scene.closeNbm();
       },
       {media("leaf.png")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    c.build(scene);
    EXPECT_EQ(Cinema4D::links(scene.bytes()), c.expected);
  }
  // Checks the test's own data. The cases write 4 + 14 + 3 + 2 = 23 references through record();
  // if they shared a few first bytes, a reader that knew just those would pass as well.
  EXPECT_GE(leading.size(), 14u);
}

// The new path is four bytes longer, so everything behind it moves. Comparing whole scenes proves
// that the library URLs, their references and the record lengths come out right, which comparing
// links alone would not.
TEST(Cinema4DRelink, ContentLibraryUrlsStayAsTheyAre) {
  const Bytes before = materialScene("Users/me/tex/wood.jpg").bytes();
  std::vector<std::string> asked;
  const Bytes after = Cinema4D::relinked(before, "/Jobs/s.c4d", [&](const std::string& path) {
    asked.push_back(path);
    return std::optional<std::string>("/Users/me/tex/oak/" + media(path).name());
  });
  // The callback sees the local file once and no library id. An id offered here could be mapped by
  // the caller and written over.
  EXPECT_EQ(asked, std::vector<std::string>{"/Users/me/tex/wood.jpg"});
  // Exactly the scene as it would have been written with the new local path.
  EXPECT_EQ(after, materialScene("Users/me/tex/oak/wood.jpg").bytes());
  EXPECT_EQ(Cinema4D::links(after), std::vector<Link>{media("/Users/me/tex/oak/wood.jpg")});
}

// A relative local file among library ids: moved beside the scene, its new name keeps a
// folder, so that it is not taken for an id.
TEST(Cinema4DRelink, ALocalFileAmongLibraryIdsKeepsAFolder) {
  using Scheme = Scene::Scheme;
  // Builds the scene around any local path, so the expected copy is this same function called with
  // the new text.
  const auto scene = [](const std::string& local) {
    Scene s;
    s.openNbm();
    s.assetUrl("file_e064f2af574478a8~.jpg", "item=Oak", Scheme::written);
    s.filler();
    s.assetUrl("file_d90a822499586621~.jpg", "item=Elm", Scheme::referred);
    s.filler();
    s.referredUrl(local);
    s.filler();
    s.assetUrl("file_0b1c2d3e4f506172~.png", "item=Ash", Scheme::referred);
    s.filler();
    s.closeNbm();
    return s.bytes();
  };
  const Bytes before = scene("tex/wood.jpg");
  ASSERT_EQ(Cinema4D::links(before), std::vector<Link>{media("tex/wood.jpg")});
  // `written` is the path as stored in the copy. Beside the scene the plain relative form would be
  // "wood.jpg", a bare name after a library URL; "./" gives it a folder. "maps/wood.jpg" already
  // has one and stays as it is.
  const struct {
    std::string target;
    std::string written;
  } cases[] = {{"/Jobs/wood.jpg", "./wood.jpg"}, {"/Jobs/maps/wood.jpg", "maps/wood.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Bytes after = Cinema4D::relinked(before, "/Jobs/s.c4d", mapping({{"tex/wood.jpg", c.target}}));
    EXPECT_EQ(after, scene(c.written));
    EXPECT_EQ(Cinema4D::links(after), std::vector<Link>{media(c.written)});
  }
}

// The length is counted in bytes, two for each character: "a.png" is 10, and the text of 40,005
// characters is 80,010. The last string has a proper start and a path-like text, but its 11 bytes
// are not a whole number of UTF-16 units.
TEST(Cinema4DLinks, LongStringLimits) {
  Scene scene;
  scene.longString("a.png");  // 10 bytes: the shortest read
  scene.filler();
  scene.longString("/x.png");
  scene.filler();
  scene.longString("/" + std::string(40000, 'y') + ".png");  // 65,536 bytes or more: never read
  scene.filler();
  Bytes odd{0x83, 0, 0, 0, 11};
  // The size is given because the text begins with a zero byte: built from the literal alone, the
  // view would end there and be empty.
  for (const char c : std::string_view("\0/\0a\0.\0p\0n\0", 11)) odd.push_back(static_cast<std::uint8_t>(c));
  scene.raw(odd);  // an odd length
  EXPECT_EQ(Cinema4D::links(scene.bytes()), (std::vector<Link>{media("a.png"), media("/x.png")}));
}

// Links and relinked must agree on which frames they accept and on the message for the others, so
// each case goes through both.
TEST(Cinema4DLinks, FrameAndSize) {
  Scene scene;
  scene.shortString("/Users/me/a.png");
  Bytes good = scene.bytes();
  // The last byte is replaced, not removed, so the size stays the same and the failure comes from
  // the closing bytes 2, 2 alone.
  Bytes noEnd = good;
  noEnd.pop_back();
  noEnd.push_back(3);
  Bytes wrongStart = good;
  // Index 7 is the "6" at the end of the opening "QC4DC4D6".
  wrongStart[7] = '5';
  const Bytes tiny{'Q', 'C', '4', 'D', 'C', '4', 'D', '6', 2, 2};
  // Keeps the 16 bytes before the string, its type byte, its count and four characters. The count
  // still says 15, more than what is left, so the frame is accepted and the string is passed over
  // without an error.
  Bytes twentyFour(good.begin(), good.begin() + 22);
  twentyFour.insert(twentyFour.end(), {2, 2});
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
    std::size_t links;
  };
  const Case cases[] = {
      {"seven bytes", Bytes{'Q', 'C', '4', 'D', 'C', '4', 'D'}, kNotScene, 0},
      {"empty", Bytes{}, kNotScene, 0},
      {"another version", wrongStart, kNotScene, 0},
      {"no closing bytes", noEnd, kCutShort, 0},
      {"frame only", tiny, "", 0},
      {"24 bytes", twentyFour, "", 0},
      {"whole", good, "", 1},
  };
  for (const auto& c : cases) {
    // Stays 0 when links throws, because the assignment is then never reached; that is why the
    // failing cases expect 0 links.
    std::size_t count = 0;
    EXPECT_EQ(readFailure([&] { count = Cinema4D::links(c.bytes).size(); }), c.message) << c.name;
    EXPECT_EQ(count, c.links) << c.name;
    EXPECT_EQ(readFailure([&] { Cinema4D::relinked(c.bytes, "/Jobs/s.c4d", kNothing); }), c.message) << c.name;
  }
}

// The scene mixes short, long and marked strings inside and outside a record, so the cuts fall in
// the middle of each form. Every prefix must throw: a shorter list of links would make a
// half-saved scene look complete.
TEST(Cinema4DLinks, EveryTruncatedPrefixFails) {
  Scene scene;
  scene.shortString("Users/me/tex/wood.jpg");
  scene.filler();
  scene.openNbm();
  scene.shortString("Users/me/tex/bark.jpg", Text::utf16);
  scene.closeNbm();
  scene.outputMarker();
  scene.longString("/Users/me/out.png");
  const Bytes bytes = scene.bytes();
  ASSERT_EQ(Cinema4D::links(bytes).size(), 3u);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_THROW(Cinema4D::links(ByteView(bytes).first(size)), ReadError) << size;
  }
}

// A long string needs no nbm record around it to be changed. Below the scene's folder, here
// /Jobs/Ad, the new path is written relative, elsewhere absolute. The output marker in front is
// left alone, so the link keeps its use.
TEST(Cinema4DRelink, LongStringsRelativeInsideTheProjectFolder) {
  struct Case {
    std::string target;
    std::string written;
  };
  const Case cases[] = {
      {"/Jobs/Ad/Footage/b.mov", "Footage/b.mov"},
      {"/Jobs/Ad/b.mov", "b.mov"},
      {"/Jobs/Other/b.mov", "/Jobs/Other/b.mov"},  // outside the folder: absolute
      {"/Volumes/Disk/b.mov", "/Volumes/Disk/b.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Scene scene;
    scene.outputMarker();
    const std::size_t at = scene.longString("/Old/a.mov");
    const Bytes before = scene.bytes();
    const Bytes after = Cinema4D::relinked(before, "/Jobs/Ad/scene.c4d", mapping({{"/Old/a.mov", c.target}}));
    EXPECT_EQ(Cinema4D::links(after), std::vector<Link>{output(c.written)});
    // `at` is the string's first byte, 0x83, and the byte length follows it. "Footage/b.mov" has
    // 13 characters, so 26 is stored.
    EXPECT_EQ(u32(after, at + 1), 2 * c.written.size());
    // For a shorter path the difference wraps below zero in unsigned arithmetic and the addition
    // wraps it back: "b.mov" for "/Old/a.mov" is 5 - 10, and the sum comes to 10 bytes fewer.
    EXPECT_EQ(after.size(), before.size() + 2 * (c.written.size() - std::string("/Old/a.mov").size()));
  }
}

// Checks the stored bytes themselves: the type, the count, and the record length that has to
// follow the change.
TEST(Cinema4DRelink, ShortStringsInsideNbmRecords) {
  struct Case {
    const char* name;
    std::string old;
    std::string target;
    std::uint8_t type;  // of the new string
    std::size_t count;
  };
  // Without its "/" this is 315 characters, 0x013B, so the type becomes 1 and the count is stored
  // as 3B 01, low byte first.
  const std::string longer = "/Users/me/" + std::string(300, 'z') + "/a.png";
  // The count is in characters for 8-bit text and in units for UTF-16: "Users/me/été.png" has a
  // count of 16 but takes 32 bytes.
  const Case cases[] = {
      {"absolute stays absolute, without its /", "Users/me/a.png", "/Users/me/New/b.png", 0, 18},
      {"relative becomes relative", "tex/a.png", "/Jobs/Ad/tex/New/b.png", 0, 13},
      {"relative outside gets ../", "tex/a.png", "/Jobs/Art/b.png", 0, 12},
      {"non-ASCII in UTF-16", "Users/me/a.png", "/Users/me/\xC3\xA9t\xC3\xA9.png", 4, 16},
      {"long in two bytes", "Users/me/a.png", longer, 1, longer.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.filler();
    scene.openNbm();
    scene.filler();
    if (!c.old.starts_with("Users")) scene.relativeMarker();
    const std::size_t at = scene.shortString(c.old);
    scene.filler();
    scene.closeNbm();
    scene.filler();
    const Bytes before = scene.bytes();
    // The callback is asked with the path as links reports it, so a stored "Users/me/a.png" has to
    // be mapped with its "/" put back.
    const std::string path = c.old.starts_with("Users") ? "/" + c.old : c.old;
    const Bytes after = Cinema4D::relinked(before, "/Jobs/Ad/scene.c4d", mapping({{path, c.target}}));
    EXPECT_EQ(after[at], c.type);
    EXPECT_EQ(after[at + 1], c.count & 0xFF);
    if (c.type & 1) {
      EXPECT_EQ(after[at + 2], c.count >> 8);
    }
    const auto delta = static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size());
    // The record starts after 16 bytes of header and 4 of filler, and its length follows one type
    // byte. That length must change by as much as the whole scene: from "Users/me/a.png" to
    // "Users/me/New/b.png" both grow by 4.
    const std::size_t lengthAt = 16 + 4 + 1;
    EXPECT_EQ(static_cast<std::int64_t>(u32(after, lengthAt)) - static_cast<std::int64_t>(u32(before, lengthAt)),
              delta);
  }
}

TEST(Cinema4DRelink, AbsolutePathsReadBackAsAbsolute) {
  enum class Marker { none, file, relative };
  struct Case {
    const char* name;
    std::string old;  // as stored
    Marker marker;
    std::string target;
    std::string stored;  // the new string's text; empty: refused
  };
  // Paths under /Users and /Volumes can drop their "/" because the reader gives it back. Others
  // must keep it: "home/ann/tex/b.png" would read as a path relative to the scene. A "/" in front
  // of non-ASCII text is accepted after a marker, which is why the same name is written in one
  // case and refused in the last.
  const Case cases[] = {
      {"a Mac root goes without its /", "Users/me/a.png", Marker::none, "/Volumes/Disk/b.png", "Volumes/Disk/b.png"},
      {"a Linux home keeps it", "Users/me/a.png", Marker::none, "/home/ann/tex/b.png", "/home/ann/tex/b.png"},
      {"a Linux drive keeps it", "Users/me/a.png", Marker::none, "/media/ann/Disk/b.png", "/media/ann/Disk/b.png"},
      {"under /mnt", "Users/me/a.png", Marker::none, "/mnt/Disk/b.png", "/mnt/Disk/b.png"},
      {"a short root", "Users/me/a.png", Marker::none, "/v/b.png", "/v/b.png"},
      {"a relative one with nothing shared", "tex/a.png", Marker::relative, "/home/ann/b.png", "/home/ann/b.png"},
      {"not ASCII after a file marker", "Users/me/a.png", Marker::file, "/home/ann/\xC3\xA9t\xC3\xA9.png",
       "/home/ann/\xC3\xA9t\xC3\xA9.png"},
      {"not ASCII and a Mac root", "Users/me/a.png", Marker::none, "/Users/ann/\xC3\xA9t\xC3\xA9.png",
       "Users/ann/\xC3\xA9t\xC3\xA9.png"},
      // Read back only with its "/" and only as ASCII without a marker: nothing can hold it.
      {"not ASCII without a marker", "Users/me/a.png", Marker::none, "/home/ann/\xC3\xA9t\xC3\xA9.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.openNbm();
    scene.filler();
    if (c.marker == Marker::file) scene.fileMarker();
    if (c.marker == Marker::relative) scene.relativeMarker();
    const std::size_t at = scene.shortString(c.old);
    scene.filler();
    scene.closeNbm();
    const Bytes before = scene.bytes();
    const std::string path = c.old.starts_with("Users") ? "/" + c.old : c.old;
    // Held back as a function because the same call is expected to throw in one case and to return
    // the copy in the others.
    const auto relink = [&] { return Cinema4D::relinked(before, "/Jobs/Ad/scene.c4d", mapping({{path, c.target}})); };
    if (c.stored.empty()) {
      EXPECT_EQ(readFailure(relink), "This scene can't hold the new path of a.png, so it can't be relinked.");
      continue;
    }
    const Bytes after = relink();
    EXPECT_EQ(Cinema4D::links(after), std::vector<Link>{media(c.target)});
    const bool ascii = text::isAscii(c.stored);
    // Skips the type byte and a one-byte count; each text expected here is shorter than 256
    // characters.
    const std::size_t textAt = at + 2;
    // In bytes: one per character for ASCII, the encoded size for UTF-16.
    const std::size_t size = ascii ? c.stored.size() : utf16::encode(c.stored, utf16::Order::littleEndian).size();
    EXPECT_EQ(after[at], ascii ? 0 : 4);
    const ByteView written = ByteView(after).subspan(textAt, size);
    EXPECT_EQ(ascii ? asText(written) : utf16::decode(written, utf16::Order::littleEndian).value_or(""), c.stored);
  }
}

TEST(Cinema4DRelink, NoRelativeShortStringAcrossLinuxDrives) {
  // The drives exist for as long as this object lives, so it has to stay in scope until the last
  // relink, although nothing reads it.
  const testing::ScopedMounts drives(testing::drivesAAndB());
  Scene scene;
  scene.filler();
  scene.openNbm();
  scene.filler();
  scene.relativeMarker();
  scene.shortString("tex/a.png");
  scene.filler();
  scene.closeNbm();
  const Bytes before = scene.bytes();
  for (const auto& root : testing::linuxDriveRoots()) {
    SCOPED_TRACE(root);
    const auto relinkedTo = [&](const std::string& target) {
      return Cinema4D::relinked(before, root + "A/Ad/scene.c4d", mapping({{"tex/a.png", target}}));
    };
    // On the same drive a relative path is still wanted: from A/Ad up one folder and into tex.
    EXPECT_EQ(Cinema4D::links(relinkedTo(root + "A/tex/b.png")), std::vector<Link>{media("../tex/b.png")});
    // Whether a path on another drive can be kept in a short string at all is the
    // writer's own affair; a way from this drive to that one it never keeps.
    try {
      // Two outcomes pass: a ReadError, or one link with no ".." in it that still ends in the full
      // way into drive B.
      const auto across = Cinema4D::links(relinkedTo(root + "B/tex/b.png"));
      ASSERT_EQ(across.size(), 1u);
      EXPECT_EQ(across[0].path.find(".."), std::string::npos) << across[0].path;
      EXPECT_TRUE(across[0].path.ends_with("B/tex/b.png")) << across[0].path;
    } catch (const ReadError&) {
    }
  }
}

// A relative short string is read only in a form the scan accepts: an unmarked one needs a
// "/" and must be ASCII unless it lies under a known root, and "Users/…" reads as absolute.
// The relinked text must read back as the new path, or the relink fails.
TEST(Cinema4DRelink, RelativeShortStringsReadBackAsTheNewPath) {
  struct Case {
    const char* name;
    bool marked;
    std::string home;
    std::string target;
    std::string written;  // what the copy reports
  };
  // An unmarked string needs a "/", so a file beside the scene gets "./". "Users/b.png" would come
  // back as "/Users/b.png", so it gets "./" even with a marker. Unmarked text that isn't ASCII can
  // be kept as an absolute path under /Users, but under /home neither form reads back, and the
  // relink is refused.
  const Case cases[] = {
      {"marked, beside the scene", true, "/Users/me/Job/s.c4d", "/Users/me/Job/b.png", "b.png"},
      {"unmarked, beside the scene", false, "/Users/me/Job/s.c4d", "/Users/me/Job/b.png", "./b.png"},
      {"unmarked, below the scene", false, "/Users/me/Job/s.c4d", "/Users/me/Job/tex/b.png", "tex/b.png"},
      {"unmarked, a folder named like a root", false, "/Users/me/Job/s.c4d", "/Users/me/Job/Users/b.png",
       "./Users/b.png"},
      {"marked, a folder named like a root", true, "/Users/me/Job/s.c4d", "/Users/me/Job/Users/b.png", "./Users/b.png"},
      {"unmarked, not ASCII", false, "/Users/me/Job/s.c4d", "/Users/me/Job/\xC3\xA9t\xC3\xA9/b.png",
       "/Users/me/Job/\xC3\xA9t\xC3\xA9/b.png"},
      {"marked, not ASCII", true, "/Users/me/Job/s.c4d", "/Users/me/Job/\xC3\xA9t\xC3\xA9/b.png",
       "\xC3\xA9t\xC3\xA9/b.png"},
      {"unmarked, not ASCII, outside the known roots", false, "/home/me/Job/s.c4d",
       "/home/me/Job/\xC3\xA9t\xC3\xA9/b.png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.openNbm();
    scene.filler();
    if (c.marked) scene.relativeMarker();
    scene.shortString("tex/a.png");
    scene.filler();
    scene.closeNbm();
    const Bytes before = scene.bytes();
    // The start has to be the same relative link with and without the marker; otherwise a case
    // would test the wrong kind of string.
    ASSERT_EQ(Cinema4D::links(before), std::vector<Link>{media("tex/a.png")});
    const auto relink = [&] { return Cinema4D::relinked(before, c.home, mapping({{"tex/a.png", c.target}})); };
    if (c.written.empty()) {
      EXPECT_EQ(readFailure([&] { relink(); }),
                "This scene keeps the path of a.png where Vantrel can't change it, so it can't be relinked.");
    } else {
      EXPECT_EQ(Cinema4D::links(relink()), std::vector<Link>{media(c.written)});
    }
  }
}

// Outside every record a short string can be read but not rewritten, while a long one can be
// changed anywhere. The refusal therefore depends on what the callback answers: an unchangeable
// string does no harm until a different path is asked for it.
TEST(Cinema4DRelink, ShortStringOutsideEveryNbmRecord) {
  Scene scene;
  scene.openNbm();
  scene.filler();
  scene.closeNbm();
  scene.filler();
  scene.shortString("Users/me/a.png");
  scene.filler();
  scene.longString("/Users/me/b.mov");
  const Bytes before = scene.bytes();
  // Nothing asked of it, or its own path again: the copy is written, that string as it was.
  EXPECT_EQ(Cinema4D::relinked(before, "/Jobs/s.c4d", mapping({{"/Users/me/a.png", "/Users/me/a.png"}})), before);
  const Bytes moved = Cinema4D::relinked(before, "/Jobs/s.c4d", mapping({{"/Users/me/b.mov", "/Users/me/c.mov"}}));
  EXPECT_EQ(Cinema4D::links(moved), (std::vector<Link>{media("/Users/me/a.png"), media("/Users/me/c.mov")}));
  // A new path for it cannot be written there; the copy would keep the old one.
  EXPECT_EQ(readFailure([&] {
              Cinema4D::relinked(before, "/Jobs/s.c4d", mapping({{"/Users/me/a.png", "/Users/me/x.png"}}));
            }),
            "This scene keeps the path of a.png where Vantrel can't change it, so it can't be relinked.");
}

// links reports a path once however often it is stored, but relinked asks at each place: twice in
// short strings, once in a long one. A place left out would keep the old path and show as a second
// link in the copy.
TEST(Cinema4DRelink, EveryPlaceOfAPathIsOffered) {
  Scene scene;
  scene.openNbm();
  scene.shortString("Users/me/a.png");
  scene.filler();
  scene.shortString("Users/me/a.png", Text::utf16);
  scene.closeNbm();
  scene.filler();
  scene.longString("/Users/me/a.png");
  const Bytes before = scene.bytes();
  ASSERT_EQ(Cinema4D::links(before).size(), 1u);
  int asked = 0;
  const Bytes after = Cinema4D::relinked(before, "/Jobs/s.c4d", [&](const std::string& path) {
    ++asked;
    EXPECT_EQ(path, "/Users/me/a.png");
    return std::optional<std::string>("/Users/me/b.png");
  });
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Cinema4D::links(after), std::vector<Link>{media("/Users/me/b.png")});
}

TEST(Cinema4DRelink, APathStoredInTwoNormalizationFormsChangesEverywhere) {
  const std::string composed = "Users/me/caf\xC3\xA9.png";
  const std::string decomposed = "Users/me/cafe\xCC\x81.png";
  // The form stored first is the one reported, so both orders are tried; the long string repeats
  // the second form.
  for (const bool composedFirst : {true, false}) {
    SCOPED_TRACE(composedFirst ? "composed first" : "decomposed first");
    const std::string& first = composedFirst ? composed : decomposed;
    const std::string& second = composedFirst ? decomposed : composed;
    Scene scene;
    scene.openNbm();
    scene.shortString(first, Text::utf16);
    scene.filler();
    scene.shortString(second, Text::utf16);
    scene.closeNbm();
    scene.filler();
    scene.longString("/" + second);
    const Bytes before = scene.bytes();
    const std::vector<Link> reported = Cinema4D::links(before);
    ASSERT_EQ(reported, std::vector<Link>{media("/" + first)});
    ASSERT_EQ(reported[0].path, "/" + first);  // byte for byte, not only equivalent

    std::vector<std::string> asked;
    const PathMap table = mapping({{reported[0].path, "/Users/me/new.png"}});
    const Bytes after = Cinema4D::relinked(before, "/Jobs/s.c4d", [&](const std::string& path) {
      asked.push_back(path);
      return table(path);
    });
    // All three places are offered in the spelling that links reported, although two of them are
    // stored in the other form. A table made from the reported links then finds every place.
    EXPECT_EQ(asked, std::vector<std::string>(3, reported[0].path));
    EXPECT_EQ(Cinema4D::links(after), std::vector<Link>{media("/Users/me/new.png")});
  }
}

TEST(Cinema4DRelink, NothingMappedGivesTheSameBytes) {
  Scene scene;
  scene.openNbm();
  scene.shortString("Users/me/a.png");
  scene.closeNbm();
  scene.longString("/Users/me/b.mov");
  const Bytes bytes = scene.bytes();
  EXPECT_EQ(Cinema4D::relinked(bytes, "/Jobs/s.c4d", kNothing), bytes);

  // A record that claims no bytes at all: the search for records goes on past it.
  Scene empty;
  empty.openNbm();
  empty.closeNbm();
  empty.openNbm();
  empty.shortString("Users/me/a.png");
  empty.closeNbm();
  Bytes withEmpty = empty.bytes();
  // The first record starts at byte 16, so its length is at 17 to 20. Set to 0, it gives a search
  // that steps by record length nothing to step over.
  putBE(withEmpty, 17, 0, 4);
  const Bytes moved = Cinema4D::relinked(withEmpty, "/Jobs/s.c4d", mapping({{"/Users/me/a.png", "/Users/me/bb.png"}}));
  EXPECT_EQ(Cinema4D::links(moved), std::vector<Link>{media("/Users/me/bb.png")});
  // The new path is one byte longer, so a record length has to grow. It must be that of the second
  // record, which holds the string, and not this one.
  EXPECT_EQ(u32(moved, 17), 0u);
}

TEST(Cinema4DRelink, OverlappingStrings) {
  // A long string whose UTF-16 text holds the bytes of a short one: both are accepted and
  // they share bytes.
  Bytes text;
  const auto unitsOf = [&](std::string_view ascii) {
    for (const char c : ascii) text.insert(text.end(), {0, static_cast<std::uint8_t>(c)});
  };
  unitsOf("/Users/me/");
  // The short string is 15 bytes: type 0, count 13 and 13 characters. This one extra byte makes
  // 16, or 8 whole units, so the ".jpg" behind it stays aligned and the long text still ends in an
  // extension.
  text.push_back(0x4E);  // with the short string's type byte: U+4E00
  text.insert(text.end(), {0, 13});
  const std::string_view shortText = "Users/a/b.png";
  text.insert(text.end(), shortText.begin(), shortText.end());
  unitsOf(".jpg");
  Bytes longOne;
  longOne.reserve(5 + text.size());
  longOne.push_back(0x83);
  appendBE(longOne, text.size(), 4);
  longOne.insert(longOne.end(), text.begin(), text.end());
  Scene scene;
  scene.openNbm();
  scene.raw(longOne);
  scene.closeNbm();
  const Bytes bytes = scene.bytes();
  const auto links = Cinema4D::links(bytes);
  // The long string begins first, so it is links[0], and the short one inside it is links[1].
  ASSERT_EQ(links.size(), 2u);
  const std::string longPath = links[0].path;
  EXPECT_TRUE(longPath.ends_with(".jpg"));
  EXPECT_EQ(links[1].path, "/Users/a/b.png");

  // Both strings are to change, and one lies within the other, so there is no way to write both
  // new texts.
  EXPECT_EQ(readFailure([&] {
              Cinema4D::relinked(bytes, "/Jobs/s.c4d",
                                 mapping({{longPath, "/Jobs/x.jpg"}, {"/Users/a/b.png", "/Jobs/y.png"}}));
            }),
            kOverlap);
  // One of them alone is fine.
  EXPECT_EQ(Cinema4D::links(Cinema4D::relinked(bytes, "/Jobs/s.c4d", mapping({{longPath, "/Users/me/x.jpg"}}))),
            std::vector<Link>{media("/Users/me/x.jpg")});
  const Bytes shortMoved = Cinema4D::relinked(bytes, "/Jobs/s.c4d", mapping({{"/Users/a/b.png", "/Users/b/y.png"}}));
  EXPECT_EQ(Cinema4D::links(shortMoved).back().path, "/Users/b/y.png");
}

TEST(Cinema4DRelink, ACopyThatWouldReadAnotherPathIsRefused) {
  // The scan takes strings at every byte, so bytes near a rewritten string can come to
  // read as a path of their own. Each scene here reads as one link before; the new text
  // is UTF-16 ("é", "α") where the old one was 8-bit.
  struct Case {
    const char* name;
    std::function<void(Scene&)> before;  // what stands before the string that changes
    std::function<void(Scene&)> after;   // and after it
    std::string target;
  };
  // Low byte first, as in short strings; unitsOf in the test above writes the high byte first, as
  // in long ones.
  const auto utf16 = [](std::string_view ascii) {
    Bytes units;
    for (const char c : ascii) units.insert(units.end(), {static_cast<std::uint8_t>(c), 0});
    return units;
  };
  const Case cases[] = {
      {"a length before it comes to cover the new text",
       [&](Scene& scene) {
         // Counted in units of two bytes: "Users/" takes 6, and the string behind it takes 8
         // (type, count and 14 characters), so 21 ends 7 units into the filler. With
         // "Users/me/é.png" in UTF-16 the string takes 15 (2 + 28 bytes), and 6 + 15 = 21 ends
         // exactly behind ".png".
         scene.raw({4, 21});  // 21 UTF-16 units from here end in filler before, at ".png" after
         scene.raw(utf16("Users/"));
       },
       [](Scene& scene) { scene.filler(16); }, "/Users/me/\xC3\xA9.png"},
      {"its new text ends in a path marker for the next string", [](Scene&) {},
       [](Scene& scene) {
         // Unmarked, a text that starts at FF is passed over; the new text's last units
         // ("α.ai": B1 03 2E 00 61 00 69 00) put 3 seven bytes and 0 three bytes before it.
         Bytes text{0xFF};
         for (const char c : std::string_view("/x/b.png")) text.push_back(static_cast<std::uint8_t>(c));
         // Written directly behind the changed string, with no filler between, because a marker is
         // recognised by its distance from the string it belongs to.
         scene.shortBytes(text, 0);
         scene.filler();
       },
       "/Users/me/\xCE\xB1.ai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.openNbm();
    scene.filler();
    c.before(scene);
    scene.shortString("Users/me/a.png");
    c.after(scene);
    scene.closeNbm();
    const Bytes bytes = scene.bytes();
    // Before the change the trap must be silent; a second link here would mean that the scene was
    // ambiguous from the start.
    ASSERT_EQ(Cinema4D::links(bytes), std::vector<Link>{media("/Users/me/a.png")});
    EXPECT_EQ(readFailure([&] {
                Cinema4D::relinked(bytes, "/Jobs/s.c4d", mapping({{"/Users/me/a.png", c.target}}));
              }),
              kRereads);
    // Another new path of the same form is written as ever.
    const Bytes plain = Cinema4D::relinked(bytes, "/Jobs/s.c4d", mapping({{"/Users/me/a.png", "/Users/me/b.png"}}));
    EXPECT_EQ(Cinema4D::links(plain), std::vector<Link>{media("/Users/me/b.png")});
  }
}

// Three limits that end differently: a long text past the reader's limit is still written, while a
// short text that is too long and a record that would shrink below zero are refused.
TEST(Cinema4DRelink, NewTextsThatDoNotFit) {
  // A long text of 65,536 bytes or more is written whole; the reader does not see it again.
  Scene scene;
  scene.longString("/Users/me/a.png");
  const Bytes before = scene.bytes();
  // 40,018 characters make 80,036 bytes, beyond what the reader takes for a long string, so the
  // copy reports no link.
  const std::string huge = "/Volumes/Disk/" + std::string(40000, 'h') + ".png";
  const Bytes after = Cinema4D::relinked(before, "/Jobs/s.c4d", mapping({{"/Users/me/a.png", huge}}));
  EXPECT_EQ(u32(after, 17), 2 * huge.size());
  EXPECT_TRUE(Cinema4D::links(after).empty());

  // A short text needs a count of at most 65,535.
  Scene inNbm;
  inNbm.openNbm();
  inNbm.shortString("Users/me/a.png");
  inNbm.closeNbm();
  const std::string tooLong = "/Users/me/" + std::string(70000, 't') + ".png";
  EXPECT_EQ(readFailure([&] {
              Cinema4D::relinked(inNbm.bytes(), "/Jobs/s.c4d", mapping({{"/Users/me/a.png", tooLong}}));
            }),
            kTooLong);

  // A record whose stored length is shorter than the string it holds would have to shrink
  // below zero: refused, never wrapped.
  Scene shortRecord;
  shortRecord.openNbm();
  // 213 characters, so that replacing them with the 8 of "/a/b.png" removes 205 bytes, far more
  // than the record length set below.
  const std::size_t at = shortRecord.shortString("Users/me/" + std::string(200, 'w') + ".png");
  Bytes bytes = shortRecord.bytes();
  // The length field is 24 bytes before the string and counts from its own end: at - 24 + 4 + 21 =
  // at + 1. The string still starts inside the record, but 21 - 205 is negative and would turn
  // into a huge length if stored unsigned.
  putBE(bytes, at - 24, 21, 4);  // the record ends just after the string's type byte
  EXPECT_EQ(readFailure([&] {
              Cinema4D::relinked(bytes, "/Jobs/s.c4d",
                                 mapping({{"/Users/me/" + std::string(200, 'w') + ".png", "/a/b.png"}}));
            }),
            kTooLong);
}

}  // namespace
}  // namespace vantrel
