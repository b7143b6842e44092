/*
 * Tests finding linked file paths in Photoshop documents and writing new paths in their place. The
 * documents come from a builder that also hands back the offsets of its length fields, so a test
 * can spoil one field or measure how much it grew. Reading is checked both from memory and through
 * a source that counts the bytes it delivers. Relinking takes the document's bytes, the place of
 * the copy and a map from old path to new, and its output is mostly read back with the same
 * reader. The relink tests therefore lean on the link tests above them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/files/ReadError.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/photoshop/Photoshop.h"
#include "core/formats/photoshop/PhotoshopBlocks.h"
#include "core/platform/ByteSource.h"
#include "tests/support/Environment.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/PsdBuilder.h"

namespace vantrel {
namespace {

using testing::mapping;
using testing::readFailure;

namespace psd = testing::psd;

// These are compared as whole strings with the message of the failure, so a change of wording has
// to be made here too. An empty string in their place means that no failure is expected.
const std::string kNotPhotoshop = "This isn't a Photoshop file.";
const std::string kDamaged = "This Photoshop file is damaged or cut short.";
const std::string kCantChange = "This Photoshop file stores its links in a way Vantrel can't change yet.";

std::string formatName(psd::Format format) { return format == psd::Format::psb ? "psb" : "psd"; }

std::vector<std::string> paths(const std::vector<Link>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) out.push_back(link.path);
  return out;
}

// A map that gives no new path for anything. A relink with it still walks and rewrites the
// document, so it can fail on damaged input and can add padding.
const PathMap kNothing = testing::keepEverything();

// The descriptor is wrapped as a linked-layer entry, so this doesn't fit "PxSc", whose data is the
// bare descriptor.
psd::Block linkBlock(const psd::FileLink& link, std::string key = "lnk2") {
  return psd::Block{std::move(key), psd::linkedFile(link)};
}

psd::Layer layerWith(std::vector<psd::Block> blocks, std::string name = "Layer") {
  psd::Layer layer;
  layer.name = std::move(name);
  layer.blocks = std::move(blocks);
  return layer;
}

// A large-format document holding `blocks` in a layer or at document level.
psd::Document largeWith(const std::vector<psd::Block>& blocks, bool inLayer) {
  psd::Document document;
  document.format = psd::Format::psb;
  if (inLayer) {
    document.layers = {layerWith(blocks)};
  } else {
    document.blocks = blocks;
  }
  return document;
}

// Any width other than 8 is read as 4 bytes, big-endian.
std::uint64_t field(const Bytes& bytes, std::size_t at, int wide) {
  Cursor cursor(bytes, "field");
  cursor.seek(at);
  return wide == 8 ? cursor.u64be() : cursor.u32be();
}

// The offset of a tagged block's length field, found by its key.
std::size_t lengthOf(const Bytes& bytes, std::string_view key) {
  // The first match counts, so the key must not occur earlier in the document, not even inside a
  // path or a name. The length field starts right after the four bytes of the key.
  const std::size_t at = find(bytes, key);
  EXPECT_NE(at, kNotFound) << key;
  return at + 4;
}

// A document with one linked file in each listed place.
Bytes documentWith(psd::Format format, const std::string& place, const psd::FileLink& link) {
  psd::Document document;
  document.format = format;
  // A plain layer comes first, so a linked layer added below is the second record and the reader
  // has to step over one without links to reach it.
  document.layers = {psd::Layer{}};
  if (place == "layer") {
    document.layers.push_back(layerWith({linkBlock(link, "lnkD")}, "Linked"));
  } else if (place == "document") {
    document.blocks = {linkBlock(link)};
  } else if (place == "lnk3") {
    document.blocks = {linkBlock(link, "lnk3")};
  } else if (place == "Lr16" || place == "Lr32") {
    // The document's own layer list is left empty, so the link can be found just by reading the
    // records inside the block.
    document.layers.clear();
    const auto inside = psd::records({psd::Layer{}, layerWith({linkBlock(link)}, "Deep")}, format);
    // The large format gives these keys 8-byte lengths.
    document.blocks = {psd::Block{place, inside.bytes, "8B64", format == psd::Format::psb}};
  } else if (place == "embedded") {
    // The inner document keeps the builder's default format whatever `format` is, so a
    // large-format document can hold an embedded one of another format.
    psd::Document inner;
    inner.blocks = {linkBlock(link)};
    psd::Entry embedded;
    embedded.type = "liFD";
    embedded.fileType = "8BPS";
    embedded.file = psd::build(inner).bytes;
    document.blocks = {psd::Block{"lnk2", psd::linkedData({psd::entry(embedded)})}};
  } else if (place == "PxSc") {
    document.layers.push_back(layerWith({psd::Block{"PxSc", psd::externalFileLink(link)}}));
  } else if (place == "other key") {
    // The descriptor is the same as for "PxSc", but the key isn't one that is searched. This shows
    // that the key of the block decides, not the text inside it.
    document.layers.push_back(layerWith({psd::Block{"SoLd", psd::externalFileLink(link)}}));
  }
  return psd::build(document).bytes;
}

// A document read as a file is: by offset, never whole. Counts what is read.
class ReadsAsAFile final : public ByteSource {
 public:
  explicit ReadsAsAFile(ByteView bytes) : ByteSource(bytes.size()), bytes_(bytes) {}
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
    // What was delivered is counted, not what was asked for, so a request reaching past the end
    // adds just the bytes that exist.
    const std::size_t got = bytes_.read(offset, into);
    total += got;
    return got;
  }
  std::uint64_t total = 0;

 private:
  MemorySource bytes_;
};

// The links as read from a file, or the message of the failure.
std::string linksAsAFile(ByteView bytes, std::vector<std::string>& out) {
  // Returns an empty string when the read succeeds. `out` is assigned after the whole read has
  // returned, so on a failure it keeps what it held before.
  return readFailure([&] {
    ReadsAsAFile file(bytes);
    out = paths(Photoshop::linksInFile(file));
  });
}

TEST(PhotoshopLinks, FoundInEveryPlaceThatCanHoldThem) {
  struct Case {
    std::string place;
    bool found;
  };
  const Case cases[] = {
      {"layer", true}, {"document", true}, {"lnk3", true}, {"Lr16", true},
      {"Lr32", true},  {"embedded", true}, {"PxSc", true}, {"other key", false},
  };
  // The relative path has one ".." and two names, "Art" and "a.png", which are also the last two
  // names of the full path. That gives the 2 and 2 expected below: steps up plus one, and names in
  // common.
  const psd::FileLink link{"file:///Users/me/Art/a.png", "../Art/a.png"};
  for (const auto format : {psd::Format::psd, psd::Format::psb}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(formatName(format) + " " + c.place);
      const auto links = Photoshop::links(documentWith(format, c.place, link));
      if (!c.found) {
        // The loop goes on after this check, because the assertions below need a link to look at.
        EXPECT_TRUE(links.empty());
        continue;
      }
      ASSERT_EQ(links.size(), 1u);
      EXPECT_EQ(links[0], Link("/Users/me/Art/a.png", Link::Use::media, Link::Entry::file, 2, 2));
    }
  }
}

TEST(PhotoshopLinks, CleansTheFullPath) {
  struct Case {
    std::string fullPath;
    std::optional<std::string> path;
  };
  // An empty optional marks a text that must not be reported: a relative path, a URL with a server
  // name, or nothing at all. Percent decoding is all or nothing. In "bad%2%20.png" the "%20" is
  // valid but "%2%" isn't, so the whole text stays as it is. Decoding also happens once:
  // "100%25%20done" becomes "100% done" and is not decoded again.
  const Case cases[] = {
      {"file:///Users/me/My%20Pic.png", "/Users/me/My Pic.png"},
      {"file:///Users/me/My Pic%20.png", "/Users/me/My Pic%20.png"},  // a space: no decoding
      {"file:///Users/me/100%25%20done.png", "/Users/me/100% done.png"},
      {"file:///Users/me/bad%2%20.png", "/Users/me/bad%2%20.png"},  // decoding fails: kept
      {"file:///C:/Art/a.png", "C:/Art/a.png"},
      {"file:////Volumes/Disk/a.png", "/Volumes/Disk/a.png"},  // as the writer writes paths
      {"/Users/me/a.png", "/Users/me/a.png"},
      {R"(C:\Art\a.png)", R"(C:\Art\a.png)"},
      {R"(\\server\share\a.png)", R"(\\server\share\a.png)"},
      {"Art/a.png", std::nullopt},
      {"file://server/a.png", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fullPath);
    // The inner braces build a link with just a full path, so no relative path plays a part here.
    const auto links = Photoshop::links(documentWith(psd::Format::psd, "document", {c.fullPath}));
    if (!c.path) {
      EXPECT_TRUE(links.empty());
      continue;
    }
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].path, *c.path);
  }
}

TEST(PhotoshopLinks, RelativeLocationWhenTheRelativePathEndsTheFullPath) {
  struct Case {
    std::optional<std::string> relPath;
    std::optional<int> up;
    std::optional<int> tail;
  };
  // The first number is the count of ".." plus one, the second the count of names after them.
  // "../../Jobs/Art/a.png" has two ".." and three names, so 3 and 3. The names must match the end
  // of the full path: "Other/a.png" fails because the folder there is "Art". Absolute paths and
  // URLs in this field give no relative location even when their names match.
  const Case cases[] = {
      {"../Art/a.png", 2, 2},
      {"a.png", 1, 1},
      {"../../Jobs/Art/a.png", 3, 3},
      {"Other/a.png", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/Jobs/Art/a.png", std::nullopt, std::nullopt},
      {"file:///Jobs/Art/a.png", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relPath.value_or("(none)"));
    const auto links = Photoshop::links(documentWith(psd::Format::psd, "layer", {"/Jobs/Art/a.png", c.relPath}));
    // The link itself must be reported in every case; an unusable relative path costs the
    // location, not the link.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].up, c.up);
    EXPECT_EQ(links[0].tail, c.tail);
  }
}

TEST(PhotoshopLinks, RelativePathBelongsToItsOwnDescriptor) {
  // The first file has no relative path; the second's must not be taken for it.
  psd::Document document;
  const auto first = psd::entry({.descriptor = psd::externalFileLink({"/Jobs/Art/a.png"})});
  // The relative path is chosen to fit the first file and not its own. If the search for the first
  // file's relative path ran on into this descriptor, "a.png" would match the end of
  // "/Jobs/Art/a.png" and give it a location of 1 and 1. Here it doesn't end "/Jobs/b.png", so
  // neither link gets one.
  const auto second = psd::entry({.descriptor = psd::externalFileLink({"/Jobs/b.png", "a.png"})});
  document.blocks = {psd::Block{"lnk2", psd::linkedData({first, second})}};
  const auto links = Photoshop::links(psd::build(document).bytes);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], Link("/Jobs/Art/a.png", Link::Use::media, Link::Entry::file));
  EXPECT_EQ(links[1], Link("/Jobs/b.png", Link::Use::media, Link::Entry::file));
}

TEST(PhotoshopLinks, EachPathOnceAtItsFirstPlace) {
  psd::Document document;
  document.layers = {
      layerWith({linkBlock({"/Jobs/a.png", "a.png"}, "lnkD")}),
      layerWith({linkBlock({"/Jobs/b.png"}, "lnkD"), linkBlock({"file:///Jobs/a.png"}, "lnkE")}),
  };
  // The document's blocks come after every layer's, and "é" written decomposed is the
  // same path.
  document.blocks = {linkBlock({"/Jobs/c\xC3\xA9.png"}), linkBlock({"/Jobs/ce\xCC\x81.png"}, "lnk3"),
                     linkBlock({"/Jobs/b.png"}, "lnk3")};
  const auto links = Photoshop::links(psd::build(document).bytes);
  EXPECT_EQ(paths(links), (std::vector<std::string>{"/Jobs/a.png", "/Jobs/b.png", "/Jobs/c\xC3\xA9.png"}));
  EXPECT_EQ(links[0].up, 1);  // the first place's relative location
}

TEST(PhotoshopLinks, DocumentsWithoutLinks) {
  psd::Document noLayerSection;
  noLayerSection.layerSection = false;
  psd::Document plain;
  plain.layers = {psd::Layer{}, psd::Layer{}};
  psd::Document unlinked;
  // These blocks have keys that are searched for links but hold none: sixteen zero bytes and no
  // data at all. Both must give an empty result and not a failure.
  unlinked.blocks = {psd::Block{"PxSc", Bytes(16, 0)}, psd::Block{"lnk2", Bytes{}}};
  for (const auto* document : {&noLayerSection, &plain, &unlinked}) {
    EXPECT_TRUE(Photoshop::links(psd::build(*document).bytes).empty());
  }
}

// In the large format a block's length is 4 bytes when that reading leads to the end of
// its section or to the next signature, 8 bytes otherwise. One fixture per branch; a wrong
// reading either fails or loses the link.
TEST(PhotoshopLinks, LargeFormatLengthWidth) {
  // The length leaves a remainder of 1 when divided by 4, so the exact and the rounded end lie
  // three bytes apart: 101 bytes of data would round to 104. With a multiple of 4 the two would
  // coincide and the first three cases would test the same thing.
  Bytes odd = psd::externalFileLink({"/Jobs/a.png"});
  while (odd.size() % 4 != 1) odd.push_back('x');
  const psd::Block next{"luni", Bytes(8, 0)};
  struct Case {
    const char* name;
    std::vector<psd::Block> blocks;
  };
  std::vector<Case> cases;
  // The last number is the multiple the builder pads the data to. With 4, zeros follow the data up
  // to the rounded length; with 1, the next signature follows the data directly.
  cases.push_back({"rounded length ends the section", {psd::Block{"PxSc", odd, "8BIM", false, 4}}});
  cases.push_back({"signature after the rounded length", {psd::Block{"PxSc", odd, "8BIM", false, 4}, next}});
  cases.push_back({"signature right after the data", {psd::Block{"PxSc", odd, "8BIM", false, 1}, next}});
  // The upper four bytes of this length are zero, so a 4-byte reading gives an empty block
  // followed by the lower half of the length, which is neither a signature nor the end of the
  // section. That leaves the 8-byte reading.
  cases.push_back({"8-byte length", {psd::Block{"lnk2", psd::linkedFile({"/Jobs/a.png"}), "8B64", true}, next}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The section ends in a different place for a layer's blocks than for the document's, and the
    // rule depends on that end, so both are tried.
    for (const bool inLayer : {true, false}) {
      const psd::Document document = largeWith(c.blocks, inLayer);
      EXPECT_EQ(paths(Photoshop::links(psd::build(document).bytes)), std::vector<std::string>{"/Jobs/a.png"});
    }
  }
}

TEST(PhotoshopLinks, Failures) {
  psd::Document base;
  // Gives the image resources a known length, so that a cut 20 bytes into them is sure to fall
  // inside.
  base.imageResources = Bytes(40, 0x11);
  base.layers = {psd::Layer{}, layerWith({linkBlock({"/Jobs/a.png"})})};
  const auto built = psd::build(base);
  const Bytes& good = built.bytes;
  const auto& layout = built.layout;
  // Keeps the first `size` bytes and leaves the length fields as they were, so they promise more
  // than is there.
  const auto cut = [&](std::size_t size) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // Overwrites one big-endian field in a copy. The size of the document stays the same, so just
  // that field disagrees with the rest.
  const auto changed = [&](std::size_t at, std::uint64_t value, int wide) {
    Bytes bytes = good;
    putBE(bytes, at, value, wide);
    return bytes;
  };

  psd::Document rle = base;
  rle.merged = psd::Compression::rle;
  const auto rleBuilt = psd::build(rle);
  psd::Document zip = base;
  zip.merged = psd::Compression::zip;
  const auto zipBytes = psd::build(zip).bytes;

  psd::Document deepRecords;
  deepRecords.blocks = {psd::Block{"Lr16", psd::records({psd::Layer{}}, psd::Format::psd).bytes}};
  Bytes missingRecord = psd::build(deepRecords).bytes;
  // The key takes four bytes and the length four more, so the data starts 8 bytes after the key.
  // It opens with the 2-byte layer count.
  putBE(missingRecord, find(missingRecord, "Lr16") + 8, 2, 2);  // two records, one there

  Bytes bigBlock = good;
  // 0xFFFFFF is about 16 million, far more than the document holds, yet it fits the 4-byte field
  // without touching the bytes around it.
  putBE(bigBlock, lengthOf(bigBlock, "lnk2"), 0xFFFFFF, 4);

  Bytes tooManyChannels = good;
  // Steps over the 4-byte section length, the 2-byte layer count and the 16-byte rectangle of the
  // first record to its 2-byte channel count. At 6 bytes for each channel, 65,535 of them would
  // need 393,210 bytes.
  putBE(tooManyChannels, layout.layerInfo + 4 + 2 + 16, 0xFFFF, 2);

  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  };
  Bytes thirtyFour(34, 0);
  // The signature is right but the file is too short, which is reported as not being a Photoshop
  // file and not as damage.
  std::copy_n("8BPS", 4, thirtyFour.begin());
  Bytes wrongSignature = good;
  wrongSignature[3] = 'X';
  // The header takes 26 bytes and the empty colour section 4, so the length of the image resources
  // is at 30 and their data starts at 34. Raw image data has a size that follows from the header,
  // and run-length data starts with a table of row lengths, so one missing byte shows in both. Zip
  // data states no size, so the same cut passes there.
  const std::vector<Case> cases = {
      {"34 bytes", thirtyFour, kNotPhotoshop},
      {"not 8BPS", wrongSignature, kNotPhotoshop},
      {"empty", Bytes{}, kNotPhotoshop},
      {"cut in image resources", cut(34 + 20), kDamaged},
      {"cut in layer records", cut(layout.extraData[1] + 10), kDamaged},
      {"cut in raw image data", cut(good.size() - 1), kDamaged},
      {"cut in run-length table",
       Bytes(rleBuilt.bytes.begin(), rleBuilt.bytes.begin() + static_cast<std::ptrdiff_t>(rleBuilt.layout.merged) + 5),
       kDamaged},
      {"cut in run-length rows", Bytes(rleBuilt.bytes.begin(), rleBuilt.bytes.end() - 1), kDamaged},
      {"resources longer than the file", changed(30, 0xFFFFFF, 4), kDamaged},
      {"layer and mask longer than the file", changed(layout.layerAndMask, good.size(), 4), kDamaged},
      {"layer info longer than the file", changed(layout.layerInfo, good.size(), 4), kDamaged},
      {"layer record past its section", changed(layout.extraData[1], 0xFFFF, 4), kDamaged},
      {"mask length past the record", changed(layout.extraData[0] + 4, 0xFFFF, 4), kDamaged},
      {"channels past the section", tooManyChannels, kDamaged},
      {"block past the end", bigBlock, kDamaged},
      {"record missing inside Lr16", missingRecord, kDamaged},
      {"zip image data is not checked", Bytes(zipBytes.begin(), zipBytes.end() - 1), ""},
      {"run-length image data complete", rleBuilt.bytes, ""},
  };
  // Reading from memory, reading by offset and relinking must agree on the message, or on success.
  // The relink map changes nothing, so the failures come from the document and not from a new
  // path.
  for (const auto& c : cases) {
    EXPECT_EQ(readFailure([&] { Photoshop::links(c.bytes); }), c.message) << c.name;
    std::vector<std::string> ignored;
    EXPECT_EQ(linksAsAFile(c.bytes, ignored), c.message) << c.name;
    EXPECT_EQ(readFailure([&] { Photoshop::relinked(c.bytes, "/Jobs/b.psd", kNothing); }), c.message) << c.name;
  }
}

TEST(PhotoshopLinks, DeepNestingIsDamage) {
  // "Lr16" layers holding "Lr16" blocks: a few levels read, a deep nest is refused
  // rather than followed down the stack.
  const auto nested = [](int levels) {
    psd::Layer inner = layerWith({linkBlock({"/Jobs/a.png"})});
    for (int i = 0; i < levels; ++i) {
      inner = layerWith({psd::Block{"Lr16", psd::records({inner}, psd::Format::psd).bytes}});
    }
    psd::Document document;
    // This adds one more "Lr16" around those made by the loop, so `nested(3)` has four levels and
    // `nested(20)` has 21. The limit lies somewhere between; the test doesn't fix its exact value.
    document.blocks = {psd::Block{"Lr16", psd::records({inner}, psd::Format::psd).bytes}};
    return psd::build(document).bytes;
  };
  EXPECT_EQ(paths(Photoshop::links(nested(3))), std::vector<std::string>{"/Jobs/a.png"});
  EXPECT_EQ(readFailure([&] { Photoshop::links(nested(20)); }), kDamaged);
}

TEST(PhotoshopLinks, EveryTruncatedPrefixFails) {
  for (const auto format : {psd::Format::psd, psd::Format::psb}) {
    for (const auto merged : {psd::Compression::raw, psd::Compression::rle}) {
      psd::Document document;
      document.format = format;
      document.merged = merged;
      document.layers = {layerWith({linkBlock({"/Jobs/a.png", "a.png"}, "lnkD")})};
      document.blocks = {psd::Block{"Lr16", psd::records({layerWith({linkBlock({"/Jobs/b.png"})})}, format).bytes,
                                    "8B64", format == psd::Format::psb},
                         linkBlock({"/Jobs/c.png"})};
      const Bytes bytes = psd::build(document).bytes;
      // The complete document has to read first, or the failures of its prefixes below would prove
      // nothing.
      ASSERT_EQ(Photoshop::links(bytes).size(), 3u);
      // Stops one byte before the full size, so the longest prefix lacks just the last byte. The
      // work grows with the square of the size, so the document should stay small.
      for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_THROW(Photoshop::links(ByteView(bytes).first(size)), ReadError) << formatName(format) << " " << size;
        std::vector<std::string> ignored;
        EXPECT_NE(linksAsAFile(ByteView(bytes).first(size), ignored), "") << formatName(format) << " " << size;
      }
    }
  }
}

// Read as a file, a document gives the same links, and only the parts that lead to them
// are read: the layers' image data and the merged image are passed over.
TEST(PhotoshopLinks, AFileIsReadOnlyWhereLinksCanBe) {
  for (const auto format : {psd::Format::psd, psd::Format::psb}) {
    for (const auto merged : {psd::Compression::raw, psd::Compression::rle}) {
      SCOPED_TRACE(formatName(format));
      psd::Document document;
      document.format = format;
      document.merged = merged;
      document.width = document.height = 1024;
      psd::Layer big = layerWith({linkBlock({"/Jobs/a.png", "a.png"}, "lnkD")});
      // The image data of the layers lies between their records and the document's blocks, so the
      // links in "Lr16" and "lnk2" can be reached cheaply only by skipping it.
      big.width = big.height = 512;
      document.layers = {big, big};
      document.blocks = {psd::Block{"Lr16", psd::records({layerWith({linkBlock({"/Jobs/b.png"})})}, format).bytes,
                                    "8B64", format == psd::Format::psb},
                         linkBlock({"/Jobs/c.png"})};
      const Bytes bytes = psd::build(document).bytes;
      // Makes sure there is enough to skip. With at least 2,000,000 bytes in the document, the
      // limit of 500,000 below means that under a quarter of it was read.
      ASSERT_GT(bytes.size(), 2'000'000u);

      ReadsAsAFile file(bytes);
      // Compares whole links and not just their paths, so the relative location must also come out
      // the same when reading by offset.
      EXPECT_EQ(Photoshop::linksInFile(file), Photoshop::links(bytes));
      EXPECT_EQ(Photoshop::links(bytes).size(), 3u);
      EXPECT_LT(file.total, 500'000u);
    }
  }
}

// The items of the first "ExternalFileLink" descriptor in `data`.
struct Described {
  std::uint32_t count = 0;
  std::map<std::string, std::string> texts;
  bool alias = false;
};
// Looks at the first descriptor of this class from its start to the end of `data`, so it is meant
// for documents with a single linked file. A text that isn't there gets no entry in `texts`.
Described describe(ByteView data) {
  Described out;
  const std::size_t at = find(data, "ExternalFileLink");
  EXPECT_NE(at, kNotFound);
  Cursor cursor(data, "describe");
  // The class name is 16 bytes long, and the 4-byte count of items follows it.
  cursor.seek(at + 16);
  out.count = cursor.u32be();
  for (const char* key : {"Nm  ", "fullPath", "originalPath", "relPath"}) {
    if (const auto value = Photoshop::textValue(data, key, at, data.size())) out.texts[key] = value->value;
  }
  // An alias item has "alis" both as its key and as its type, so the two stand side by side.
  out.alias = find(data, "alisalis") != kNotFound;
  return out;
}

TEST(PhotoshopRelink, RewritesTheDescriptorAndGrowsEveryEnclosingLength) {
  // Fills all the items a descriptor can have here, the alias included, so the test can see what
  // becomes of each.
  const psd::FileLink old{"file:///Users/me/Old/a.png", "../Old/a.png", "/Users/me/Old/a.png", "a.png", true};
  const auto map = mapping({{"/Users/me/Old/a.png", "/Users/me/Job/New Art/b.png"}});
  for (const auto format : {psd::Format::psd, psd::Format::psb}) {
    // The lengths of the layer and mask section and of the layer info are 8 bytes in the large
    // format. A layer record's extra data and a block with a plain length stay at 4.
    const int w = format == psd::Format::psb ? 8 : 4;
    for (const bool inLayer : {true, false}) {
      SCOPED_TRACE(formatName(format) + (inLayer ? " layer" : " document"));
      psd::Document document;
      document.format = format;
      document.layers = {psd::Layer{}};
      psd::Block block = linkBlock(old);
      if (inLayer) {
        document.layers.push_back(layerWith({block}));
      } else {
        // Just the block at document level gets the wide length, so the large format is tested
        // with a 4-byte block length in the layer and an 8-byte one here.
        block.wideLength = format == psd::Format::psb;
        document.blocks = {block};
      }
      const auto built = psd::build(document);
      const Bytes& before = built.bytes;
      const Bytes after = Photoshop::relinked(before, "/Users/me/Job/doc.psd", map);

      const auto links = Photoshop::links(after);
      ASSERT_EQ(links.size(), 1u);
      EXPECT_EQ(links[0], Link("/Users/me/Job/New Art/b.png", Link::Use::media, Link::Entry::file, 1, 2));

      // Signed, because dropping the alias can save more bytes than the longer paths add.
      const auto delta = static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size());
      // With no change in size the comparisons below would also hold for lengths that were never
      // updated.
      EXPECT_NE(delta, 0);
      const int ownWide = block.wideLength ? 8 : 4;
      // These lengths enclose the link wherever it is. As nothing else in the document changes,
      // each must grow by exactly the growth of the whole file.
      std::vector<std::pair<std::size_t, int>> grown{{built.layout.layerAndMask, w},
                                                     {lengthOf(before, "lnk2"), ownWide}};
      std::vector<std::pair<std::size_t, int>> kept;
      if (inLayer) {
        grown.emplace_back(built.layout.layerInfo, w);
        // The linked layer is the second record, so its extra data has index 1.
        grown.emplace_back(built.layout.extraData[1], 4);
      } else {
        // The document's blocks come after the layer info, so a change in them must leave that
        // section and its records at their old lengths.
        kept.emplace_back(built.layout.layerInfo, w);
        kept.emplace_back(built.layout.extraData[0], 4);
      }
      // Offsets taken from the old document also hold in the new one, because these fields all
      // come before the first changed byte.
      for (const auto& [at, wide] : grown) {
        EXPECT_EQ(
            static_cast<std::int64_t>(field(after, at, wide)) - static_cast<std::int64_t>(field(before, at, wide)),
            delta)
            << at;
      }
      for (const auto& [at, wide] : kept) EXPECT_EQ(field(after, at, wide), field(before, at, wide)) << at;
      // The merged image data after the change is untouched.
      EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(built.layout.merged), before.end(),
                             after.begin() + static_cast<std::ptrdiff_t>(built.layout.merged + delta)));

      const auto oldItems = describe(before);
      const auto newItems = describe(after);
      EXPECT_TRUE(oldItems.alias);
      EXPECT_FALSE(newItems.alias);
      // The alias is dropped and not rewritten, so the count has to go down by one. A count left
      // as it was would make a reader take the bytes after the descriptor for another item.
      EXPECT_EQ(newItems.count, oldItems.count - 1);
      EXPECT_EQ(newItems.texts, (std::map<std::string, std::string>{
                                    {"Nm  ", "b.png"},
                                    {"fullPath", "file:////Users/me/Job/New Art/b.png"},
                                    {"originalPath", "/Users/me/Job/New Art/b.png"},
                                    {"relPath", "New Art/b.png"},
                                }));
    }
  }
}

TEST(PhotoshopRelink, RelativePathFromTheCopysPlace) {
  struct Case {
    std::string home;
    std::string target;
    std::string relPath;
  };
  // The relative path is worked out from the folder of the copy. From "/Users/me/Job/Edit" two
  // steps up lead to "/Users/me", and "Art/b.png" goes on from there. When the target is on
  // another volume or drive no such path exists, and the field takes the full URL instead.
  const Case cases[] = {
      {"/Users/me/Job/doc.psd", "/Users/me/Job/b.png", "b.png"},
      {"/Users/me/Job/Edit/doc.psd", "/Users/me/Art/b.png", "../../Art/b.png"},
      {"/Users/me/doc.psd", "/Volumes/Disk/b.png", "file:////Volumes/Disk/b.png"},
      {"/Users/me/doc.psd", "C:/Art/b.png", "file:///C:/Art/b.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home + " " + c.target);
    const Bytes after = Photoshop::relinked(documentWith(psd::Format::psd, "layer", {"/Jobs/a.png", "a.png"}), c.home,
                                            mapping({{"/Jobs/a.png", c.target}}));
    EXPECT_EQ(describe(after).texts["relPath"], c.relPath);
    EXPECT_EQ(paths(Photoshop::links(after)), std::vector<std::string>{c.target});
  }
}

TEST(PhotoshopRelink, NoRelativePathAcrossLinuxDrives) {
  // The object needs a name: an unnamed temporary would be destroyed at the end of this statement,
  // before the relinks below run.
  const testing::ScopedMounts drives(testing::drivesAAndB());
  const Bytes document = documentWith(psd::Format::psd, "layer", {"/Jobs/a.png", "a.png"});
  for (const auto& root : testing::linuxDriveRoots()) {
    SCOPED_TRACE(root);
    const auto relPath = [&](const std::string& target) {
      return describe(Photoshop::relinked(document, root + "A/Job/doc.psd", mapping({{"/Jobs/a.png", target}})))
          .texts["relPath"];
    };
    // Drives A and B share the same root folder, so a comparison of names alone would find a way
    // from one to the other with "..". The full URL is expected all the same.
    EXPECT_EQ(relPath(root + "B/Art/b.png"), "file:///" + root + "B/Art/b.png");
    EXPECT_EQ(relPath(root + "A/Art/b.png"), "../Art/b.png");
  }
}

TEST(PhotoshopRelink, InsideLr16) {
  for (const auto format : {psd::Format::psd, psd::Format::psb}) {
    SCOPED_TRACE(formatName(format));
    const int w = format == psd::Format::psb ? 8 : 4;
    psd::Document document;
    document.format = format;
    const auto inside = psd::records({psd::Layer{}, layerWith({linkBlock({"/Jobs/a.png"})})}, format);
    document.blocks = {psd::Block{"Lr16", inside.bytes, "8B64", w == 8}};
    const auto built = psd::build(document);
    const Bytes& before = built.bytes;
    const Bytes after = Photoshop::relinked(before, "/Jobs/doc.psd", mapping({{"/Jobs/a.png", "/Jobs/Longer/b.png"}}));
    EXPECT_EQ(paths(Photoshop::links(after)), std::vector<std::string>{"/Jobs/Longer/b.png"});
    const auto delta = static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size());
    const std::size_t lr16 = lengthOf(before, "Lr16");
    // The builder gives the record's offset from the start of the records, so the offset of the
    // block's data is added: the position of its length plus the width of that length.
    const std::size_t record = lr16 + w + inside.extraData[1];
    for (const auto& [at, wide] : std::vector<std::pair<std::size_t, int>>{
             {built.layout.layerAndMask, w}, {lr16, w}, {record, 4}, {lengthOf(before, "lnk2"), 4}}) {
      EXPECT_EQ(static_cast<std::int64_t>(field(after, at, wide)) - static_cast<std::int64_t>(field(before, at, wide)),
                delta)
          << at;
    }
    // The document's own layer info is a separate section from the "Lr16" block, so its length
    // must stay the same.
    EXPECT_EQ(field(after, built.layout.layerInfo, w), field(before, built.layout.layerInfo, w));
  }
}

TEST(PhotoshopRelink, EmbeddedDocumentIsRewrittenToo) {
  const Bytes before = documentWith(psd::Format::psb, "embedded", {"/Users/me/inner.png", "inner.png"});
  const Bytes after =
      Photoshop::relinked(before, "/Users/me/Job/doc.psb", mapping({{"/Users/me/inner.png", "/Users/me/Job/x.png"}}));
  // Relative paths inside are made from "/": none is kept.
  const auto links = Photoshop::links(after);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], Link("/Users/me/Job/x.png", Link::Use::media, Link::Entry::file));

  // The entry's data length is the new document's length.
  const std::size_t lengthAt = find(after, "8BPS8BIM") + 8;  // after file type and creator
  // Searching from the length onwards finds the signature of the embedded document and not the
  // file type before it, which has the same four letters.
  const std::size_t inner = find(after, "8BPS", lengthAt);
  ASSERT_NE(inner, kNotFound);
  const auto innerLength = field(after, lengthAt, 8);
  const ByteView document = ByteView(after).subspan(inner, innerLength);
  EXPECT_EQ(paths(Photoshop::links(document)), std::vector<std::string>{"/Users/me/Job/x.png"});
  // The target is in the same folder as the outer document, yet the inner one gets a full URL, as
  // its own place is not that folder.
  EXPECT_EQ(describe(document).texts["relPath"], "file:////Users/me/Job/x.png");
  // The offset was found in the new document but fits the old one too, as the bytes before this
  // length don't change.
  EXPECT_EQ(innerLength, field(before, lengthAt, 8) + (after.size() - before.size()));
}

TEST(PhotoshopRelink, AMapThatChangesNothing) {
  // Padded to a multiple of 4 beforehand, so the relink has nothing to add and the result can be
  // compared byte for byte.
  Bytes padded = psd::externalFileLink({"/Jobs/b.png"});
  while (padded.size() % 4 != 0) padded.push_back('x');
  psd::Document linked;
  linked.layers = {layerWith({linkBlock({"/Jobs/a.png"}, "lnkD"), psd::Block{"PxSc", padded}})};
  linked.blocks = {linkBlock({"/Jobs/c.png"})};
  psd::Document plain;
  plain.layers = {psd::Layer{}};
  for (const auto* document : {&linked, &plain}) {
    const Bytes bytes = psd::build(*document).bytes;
    EXPECT_EQ(Photoshop::relinked(bytes, "/Jobs/doc.psd", kNothing), bytes);
  }

  // "PxSc" data is padded to a multiple of 4 and linked-layer entries get their padding,
  // and the lengths around them grow by it.
  Bytes unpadded = psd::externalFileLink({"/Jobs/b.png"});
  while (unpadded.size() % 4 != 2) unpadded.push_back('x');
  Bytes entries = psd::linkedFile({"/Jobs/a.png"});
  entries.resize(entries.size() - 2);  // the last entry's padding is missing
  // The entry starts with its own 8-byte length. It is lowered by the two bytes removed, so that
  // the entry still ends where the block does.
  putBE(entries, 0, field(entries, 0, 8) - 2, 8);
  // Both fixtures need two bytes to reach a multiple of 4, so one set of expectations with "+ 2"
  // serves for both.
  ASSERT_EQ(entries.size() % 4, 2u);
  for (const auto& block : {psd::Block{"PxSc", unpadded}, psd::Block{"lnk2", entries}}) {
    SCOPED_TRACE(block.key);
    psd::Document document;
    document.layers = {layerWith({block})};
    const auto built = psd::build(document);
    const Bytes after = Photoshop::relinked(built.bytes, "/Jobs/doc.psd", kNothing);
    EXPECT_EQ(after.size(), built.bytes.size() + 2);
    // The old offset is still right because the padding is added at the end of the data, after the
    // length field.
    EXPECT_EQ(field(after, lengthOf(built.bytes, block.key), 4), block.data.size() + 2);
    EXPECT_EQ(field(after, built.layout.extraData[0], 4), field(built.bytes, built.layout.extraData[0], 4) + 2);
    EXPECT_EQ(field(after, built.layout.layerAndMask, 4), field(built.bytes, built.layout.layerAndMask, 4) + 2);
    EXPECT_EQ(Photoshop::links(after).size(), 1u);
  }
}

// Data whose length is not a multiple of 4 is followed by zero padding up to one; the
// writer pads the data it writes, and that padding must take the old padding's place, or
// the large format reads the next 4-byte length as an 8-byte one.
TEST(PhotoshopRelink, OddLengthsInTheLargeFormatStayReadable) {
  Bytes odd = psd::externalFileLink({"/Jobs/a.png"});
  while (odd.size() % 4 != 1) odd.push_back('x');
  // A remainder of 2 here, where the "PxSc" data has 1, so the two fixtures need different amounts
  // of padding.
  Bytes entries = psd::linkedFile({"/Jobs/a.png"});
  entries.resize(entries.size() - 2);  // the last entry's own padding is missing
  putBE(entries, 0, field(entries, 0, 8) - 2, 8);
  const psd::Block next{"luni", Bytes(8, 0)};
  struct Case {
    const char* name;
    std::vector<psd::Block> blocks;
  };
  const Case cases[] = {
      {"PxSc before another block", {psd::Block{"PxSc", odd}, next}},
      {"PxSc at the end of its section", {psd::Block{"PxSc", odd}}},
      {"lnkD before another block", {psd::Block{"lnkD", entries}, next}},
      {"lnkD at the end of its section", {psd::Block{"lnkD", entries}}},
  };
  for (const auto& c : cases) {
    for (const bool inLayer : {true, false}) {
      const psd::Document document = largeWith(c.blocks, inLayer);
      const Bytes before = psd::build(document).bytes;
      // The fixture must be readable before the relink, or a failure afterwards would say nothing
      // about the writer.
      ASSERT_EQ(paths(Photoshop::links(before)), std::vector<std::string>{"/Jobs/a.png"});
      // An empty target stands for the map that changes nothing. The other one is longer than the
      // old path, so the data also changes its size.
      for (const auto& target : {std::string(), std::string("/Jobs/Longer/b.png")}) {
        SCOPED_TRACE(std::string(c.name) + (inLayer ? " in a layer" : " in the document") + " to " +
                     (target.empty() ? "(unchanged)" : target));
        const Bytes after = Photoshop::relinked(before, "/Jobs/doc.psb",
                                                target.empty() ? kNothing : mapping({{"/Jobs/a.png", target}}));
        EXPECT_EQ(paths(Photoshop::links(after)), std::vector<std::string>{target.empty() ? "/Jobs/a.png" : target});
        // Only the block's own length counts the new padding; the sections around it
        // hold the same bytes as before.
        if (target.empty()) {
          // Data of 101 bytes with three zeros after it fills 104 bytes. After the relink the same
          // 104 bytes count as data and no zeros follow. Padding added on top of the old zeros
          // would make the file longer.
          EXPECT_EQ(after.size(), before.size());
        }
      }
    }
  }
}

TEST(PhotoshopRelink, MapIsAskedWithThePathsAsRead) {
  psd::Document document;
  document.layers = {layerWith({linkBlock({"file:///Users/me/My%20Pic.png"})})};
  document.blocks = {linkBlock({"file:///C:/Art/a.png"})};
  std::vector<std::string> asked;
  // Answers with no new path, so the document is walked for the sake of what the map is asked.
  Photoshop::relinked(psd::build(document).bytes, "/Jobs/doc.psd", [&](const std::string& path) {
    asked.push_back(path);
    return std::optional<std::string>();
  });
  // Sorted because the order of the questions is not part of what is tested. Comparing the whole
  // list still shows that each path is asked for exactly once.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/Users/me/My Pic.png", "C:/Art/a.png"}));
}

// One path kept composed in one place and decomposed in another is reported once, in the
// form of its first place; a map keyed by the reported paths reaches both places.
TEST(PhotoshopRelink, APathKeptInTwoFormsIsRelinkedInBoth) {
  const std::string composed = "/Jobs/c\xC3\xA9.png";
  const std::string decomposed = "/Jobs/ce\xCC\x81.png";
  // Both orders are tried, so that neither form can pass merely because it is the one paths are
  // compared in.
  for (const auto& [first, second] : {std::pair{composed, decomposed}, std::pair{decomposed, composed}}) {
    psd::Document document;
    document.layers = {layerWith({linkBlock({first}, "lnkD")})};
    document.blocks = {linkBlock({"file://" + second}, "lnk3")};
    const Bytes before = psd::build(document).bytes;
    const auto reported = Photoshop::links(before);
    ASSERT_EQ(paths(reported), std::vector<std::string>{first});
    // The map has a single key, in the form of the first place. The second place stores the other
    // form and must still find its answer.
    const Bytes after = Photoshop::relinked(before, "/Jobs/doc.psd", mapping({{reported[0].path, "/Jobs/new.png"}}));
    // Neither place keeps the old path, in either form.
    EXPECT_EQ(paths(Photoshop::links(after)), std::vector<std::string>{"/Jobs/new.png"});
    // The length is given because the text starts with a zero byte; without it the view would end
    // there and be empty.
    EXPECT_EQ(find(after, std::string_view("\0c\0\xE9", 4)), kNotFound);    // UTF-16 "cé"
    EXPECT_EQ(find(after, std::string_view("\0e\x03\x01", 4)), kNotFound);  // "e" and the accent
  }
}

TEST(PhotoshopRelink, LinksItCannotChange) {
  const auto map = mapping({{"/Jobs/a.png", "/Jobs/b.png"}});
  // Puts the 4-byte version 16 before the descriptor and wraps it as one linked-layer entry, so a
  // case can choose its items freely.
  const auto withItems = [](std::vector<psd::Item> items) {
    Bytes descriptor{0, 0, 0, 16};
    const Bytes body = psd::descriptor("ExternalFileLink", items);
    descriptor.insert(descriptor.end(), body.begin(), body.end());
    return psd::linkedData({psd::entry({.descriptor = descriptor})});
  };
  const auto fullPath = psd::text("fullPath", "/Jobs/a.png");
  Bytes shortEntry;
  // The length doesn't count its own 8 bytes, so 4 with four bytes behind it is consistent with
  // the block but too small for an entry.
  appendBE(shortEntry, 4, 8);
  appendBE(shortEntry, 0, 4);
  Bytes longEntry = psd::linkedFile({"/Jobs/a.png"});
  // The size of the whole entry, its length field included, is used as the length, so the entry
  // reaches 8 bytes past the end of the block.
  putBE(longEntry, 0, longEntry.size(), 8);
  Bytes textPastEnd = withItems({fullPath, psd::text("relPath", "a.png")});
  // The key has 7 letters and the type 4, so the text's length is 11 bytes on. The full path comes
  // before it and stays intact, so the link itself is still there to be changed.
  putBE(textPastEnd, find(textPastEnd, "relPathTEXT") + 11, 0xFFFF, 4);
  Bytes tooManyItems = withItems({fullPath});
  // The class name takes 16 bytes and the item count follows. About 16 million items can't fit in
  // the few bytes left.
  putBE(tooManyItems, find(tooManyItems, "ExternalFileLink") + 16, 0xFFFFFF, 4);
  // An identifier of 40 bytes in an entry of 9.
  const Bytes truncatedFileData = psd::linkedData({Bytes{'l', 'i', 'F', 'D', 0, 0, 0, 7, 40}});
  struct Case {
    const char* name;
    Bytes data;
  };
  // An item doesn't state its size; its type decides how long it is. After an unknown type the
  // next item can't be found, so the relink has to give up even when the full path before it was
  // understood.
  const Case cases[] = {
      {"entry shorter than 8 bytes", shortEntry},
      {"entry longer than its block", longEntry},
      {"unknown item type", withItems({fullPath, psd::item("bool", "bool", Bytes{1})})},
      {"key of 64 bytes", withItems({fullPath, psd::integer(std::string(64, 'k'), 1)})},
      {"text past the end", textPastEnd},
      {"more items than bytes", tooManyItems},
      {"embedded entry cut short", truncatedFileData},
  };
  for (const auto& c : cases) {
    psd::Document document;
    document.blocks = {psd::Block{"lnk2", c.data}};
    EXPECT_EQ(readFailure([&] { Photoshop::relinked(psd::build(document).bytes, "/Jobs/doc.psd", map); }), kCantChange)
        << c.name;
  }
  // A key length of 0 stands for four bytes: that item is understood.
  psd::Document fourByteKey;
  fourByteKey.blocks = {psd::Block{"lnk2", withItems({fullPath, psd::integer("abcd", 1)})}};
  EXPECT_EQ(paths(Photoshop::links(Photoshop::relinked(psd::build(fourByteKey).bytes, "/Jobs/doc.psd", map))),
            std::vector<std::string>{"/Jobs/b.png"});
}

// The reader reports every "fullPath" text of a linked-layer or "PxSc" block; a relink
// either rewrites each one the map answers for or fails, never leaves one behind.
TEST(PhotoshopRelink, EveryLinkTheReaderFindsIsRewrittenOrTheRelinkFails) {
  const std::string hidden = "/Jobs/hidden.png";
  const auto withVersion = [](Bytes descriptor) {
    Bytes out{0, 0, 0, 16};
    out.insert(out.end(), descriptor.begin(), descriptor.end());
    return out;
  };
  // Has a "fullPath" text like any link, but under a class name the writer doesn't rewrite.
  const auto otherClass = withVersion(psd::descriptor("OtherLink", {psd::text("fullPath", hidden)}));
  const auto embeddedBlock = [](Bytes file) {
    return psd::Block{"lnk2",
                      psd::linkedData({psd::entry({.type = "liFD", .fileType = "8BPS", .file = std::move(file)})})};
  };
  // An embedded document whose link block the walk does not meet.
  psd::Document sixBim;
  // The signature differs from the usual "8BIM", so a walk over the blocks of the inner document
  // doesn't arrive at this one.
  sixBim.blocks = {psd::Block{"lnk2", psd::linkedFile({hidden}), "6BIM"}};
  psd::Document covered;
  covered.blocks = {psd::Block{"luni", Bytes(8, 0)}, linkBlock({hidden})};
  Bytes coveredBytes = psd::build(covered).bytes;
  // The new length is the block's own 8 bytes, the 12 bytes of the next block's signature, key and
  // length, and that block's data. The "lnk2" block thus becomes part of the data of "luni".
  putBE(coveredBytes, lengthOf(coveredBytes, "luni"), 8 + 12 + psd::linkedFile({hidden}).size(),
        4);  // reaches over the "lnk2" block
  // Read on its own, this document shows no link. Embedded in a linked-layer block it does, as the
  // check on `before` shows, and that difference is what the case needs.
  ASSERT_EQ(paths(Photoshop::links(coveredBytes)), std::vector<std::string>{});
  struct Case {
    const char* name;
    psd::Block block;
  };
  const Case cases[] = {
      {"descriptor of another class in a linked layer",
       psd::Block{"lnk2", psd::linkedData({psd::entry({.descriptor = otherClass})})}},
      {"descriptor of another class in PxSc", psd::Block{"PxSc", otherClass}},
      {"embedded document with a 6BIM block", embeddedBlock(psd::build(sixBim).bytes)},
      {"embedded document with a block over the next", embeddedBlock(coveredBytes)},
      {"embedded file that is not a document", embeddedBlock(psd::externalFileLink({hidden}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    psd::Document document;
    document.layers = {layerWith({linkBlock({"/Jobs/a.png"}, "lnkD")}), layerWith({c.block})};
    const Bytes before = psd::build(document).bytes;
    // Both paths must be reported first; a link the reader didn't see would not have to be
    // rewritten.
    ASSERT_EQ(paths(Photoshop::links(before)), (std::vector<std::string>{"/Jobs/a.png", hidden}));

    // The map asks for a change in the one place that can't be written, so the whole relink fails
    // and no document with the old path left in it comes back.
    EXPECT_EQ(readFailure([&] {
                Photoshop::relinked(before, "/Jobs/doc.psd", mapping({{hidden, "/Jobs/new.png"}}));
              }),
              kCantChange);
    // What needs no change does not stop the rest.
    const Bytes after = Photoshop::relinked(before, "/Jobs/doc.psd", mapping({{"/Jobs/a.png", "/Jobs/b.png"}}));
    EXPECT_EQ(paths(Photoshop::links(after)), (std::vector<std::string>{"/Jobs/b.png", hidden}));
  }
}

// A new path that would read back as another path is refused, not written.
TEST(PhotoshopRelink, NewPathsThatWouldReadBackDifferentlyAreRefused) {
  const Bytes before = documentWith(psd::Format::psd, "layer", {"/Jobs/a.png"});
  // "%20" would be decoded to a space on reading, a relative path would not be reported at all,
  // and a name of 9,000 characters is too long to come back whole.
  const std::vector<std::string> targets = {"/Jobs/My%20Pic.png", "Art/a.png", "/Jobs/" + std::string(9000, 'x')};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.substr(0, 20));
    EXPECT_EQ(readFailure([&] {
                Photoshop::relinked(before, "/Jobs/doc.psd", mapping({{"/Jobs/a.png", target}}));
              }),
              kCantChange);
  }
}

TEST(PhotoshopRelink, DeepEmbeddingIsRefused) {
  const auto nested = [](int levels) {
    psd::Document document;
    document.blocks = {linkBlock({"/Jobs/a.png"})};
    Bytes bytes = psd::build(document).bytes;
    // Each pass wraps the whole document so far as the embedded file of a new one, so `nested(3)`
    // is four documents, one inside the other.
    for (int i = 0; i < levels; ++i) {
      psd::Document outer;
      outer.blocks = {
          psd::Block{"lnk2", psd::linkedData({psd::entry({.type = "liFD", .fileType = "8BPS", .file = bytes})})}};
      bytes = psd::build(outer).bytes;
    }
    return bytes;
  };
  const auto map = mapping({{"/Jobs/a.png", "/Jobs/b.png"}});
  EXPECT_EQ(paths(Photoshop::links(Photoshop::relinked(nested(3), "/Jobs/doc.psd", map))),
            std::vector<std::string>{"/Jobs/b.png"});
  // Too much embedding stops the relink as a link it can't change. It isn't called damage, unlike
  // the deep "Lr16" nest that the reader refuses. The limit lies between 3 and 40 levels.
  EXPECT_EQ(readFailure([&] { Photoshop::relinked(nested(40), "/Jobs/doc.psd", map); }), kCantChange);
}

}  // namespace
}  // namespace vantrel
