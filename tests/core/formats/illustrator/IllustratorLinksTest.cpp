/*
 * Checks which links Illustrator::links finds in the private data of documents built by the
 * fixtures, whether that data is plain, compressed, split, large or damaged. Most tests write a
 * text with placed blocks, may compress it with stored, wrap it in a PDF with illustratorPdf and
 * compare the links read back, in the order of their blocks. One test drives Illustrator::scan
 * directly to see the bytes it passes on. The parameterised tests run once each for plain, zlib
 * and zstd storage.
 */
#include <gtest/gtest.h>

#include "core/files/ReadError.h"
#include "core/formats/illustrator/Illustrator.h"
#include "core/formats/illustrator/IllustratorPlaced.h"
#include "tests/core/formats/illustrator/IllustratorFixtures.h"
#include "tests/support/FormatChecks.h"

namespace vantrel::testing {
namespace {

std::vector<Link> linksOf(const std::string& text) {
  return Illustrator::links(illustratorPdf({.privateData = bytesOf(text)}));
}

// An absent relative location and an empty one are different input: nullopt gives a link without
// folder counts, while "" gives the counts 1 and 1 of a file beside the document.
std::string block(std::string path, std::optional<std::string> relative = std::nullopt) {
  return placedBlock({.path = std::move(path), .relative = std::move(relative)});
}

TEST(IllustratorLinks, PlacedBlocks) {
  // The e is followed by the combining acute accent U+0301, so these are other bytes for the name
  // that \xC3\xA9 spells composed. Both must merge into one link, in the spelling met first.
  const std::string nfd = "/Users/ann/Cafe\xCC\x81.psd";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Link> links;
  };
  // The two numbers after a path follow from the relative location: one more than its leading ".."
  // parts, then one more than its remaining parts. So "../../Shared/" gives 3 and 2, "" gives 1
  // and 1, and "./Art/" gives 1 and 3. A location that cannot be used leaves the path without
  // numbers. In the escapes, \777 is octal 511, whose low eight bits are 255, the caron in Mac OS
  // Roman; bytes that form valid UTF-8 are read as UTF-8 instead.
  const Case cases[] = {
      {"path only", block("/Users/ann/a.psd"), {media("/Users/ann/a.psd")}},
      {"include line and relative location",
       placedBlock({.path = "/Users/ann/Job/Art/a.psd", .include = " /Users/ann/Job/Art/a.psd", .relative = "../Art/"}),
       {media("/Users/ann/Job/Art/a.psd", 2, 2)}},
      {"beside the document", block("/Users/ann/Job/a.psd", ""), {media("/Users/ann/Job/a.psd", 1, 1)}},
      {"two folders up", block("/Users/ann/Shared/a.psd", "../../Shared/"), {media("/Users/ann/Shared/a.psd", 3, 2)}},
      {"\".\" is an ordinary component",
       block("/Users/ann/Job/Art/a.psd", "./Art/"),
       {media("/Users/ann/Job/Art/a.psd", 1, 3)}},
      {"absolute relative location", block("/Users/ann/a.psd", "/Users/ann/"), {media("/Users/ann/a.psd")}},
      {"relative line without parentheses",
       "%AI5_BeginPlace\n(/Users/ann/a.psd)`\n0 Xm\n%AI28_BeginPlacedRelativePath\n../Art/\n",
       {media("/Users/ann/a.psd")}},
      {"relative marker more than 400 bytes on",
       "%AI5_BeginPlace\n(/Users/ann/a.psd)`\n0 Xm\n" + filler(401) + "%AI28_BeginPlacedRelativePath\n(../Art/)\n",
       {media("/Users/ann/a.psd")}},
      {"relative marker within 400 bytes",
       "%AI5_BeginPlace\n(/Users/ann/a.psd)`\n0 Xm\n" + filler(370) + "%AI28_BeginPlacedRelativePath\n(../Art/)\n",
       {media("/Users/ann/a.psd", 2, 2)}},
      {"path on the sixth line",
       placedBlock({.path = "/Users/ann/a.psd", .linesBefore = 5}),
       {media("/Users/ann/a.psd")}},
      {"path on the seventh line", placedBlock({.path = "/Users/ann/a.psd", .linesBefore = 6}), {}},
      {"empty lines do not count",
       "%AI5_BeginPlace\n\n\n\r\n1\n2\n3\n4\n5\n(/Users/ann/a.psd)`\n",
       {media("/Users/ann/a.psd")}},
      {"space before the backquote", "%AI5_BeginPlace\n(/Users/ann/a.psd) `\n", {}},
      {"line too short", "%AI5_BeginPlace\n()`\n(/a)`\n", {media("/a")}},
      {"longer marker name",
       "%AI5_BeginPlaced\n(/Users/ann/a.psd)`\n" + block("/Users/ann/b.psd"),
       {media("/Users/ann/b.psd")}},
      {"CR line breaks",
       placedBlock({.path = "/Users/ann/a.psd", .relative = "../A/", .lineBreak = "\r"}),
       {media("/Users/ann/a.psd", 2, 2)}},
      {"CR LF line breaks",
       placedBlock({.path = "/Users/ann/a.psd", .relative = "", .lineBreak = "\r\n"}),
       {media("/Users/ann/a.psd", 1, 1)}},
      {"escaped parentheses", block("/Users/ann/\\(Client\\) Logo.psd"), {media("/Users/ann/(Client) Logo.psd")}},
      {"octal UTF-8", block("/Users/ann/caf\\303\\251.psd"), {media("/Users/ann/caf\xC3\xA9.psd")}},
      {"Mac OS Roman", block("/Users/ann/caf\\216 \xA5.psd"), {media("/Users/ann/caf\xC3\xA9 \xE2\x80\xA2.psd")}},
      {"backslash n is the letter", block("/Users/ann/\\new.psd"), {media("/Users/ann/new.psd")}},
      {"short octal run", block("/Users/ann/a\\12x.psd"), {media("/Users/ann/a12x.psd")}},
      {"octal cut by the end", block("/Users/ann/a\\12"), {media("/Users/ann/a12")}},
      {"final backslash", block("/Users/ann/a\\"), {media("/Users/ann/a\\")}},
      {"octal past 255 wraps", block("/Users/ann/\\777"), {media("/Users/ann/\xCB\x87")}},
      {"relative paths and bare names", block("Links/photo.psd") + block("photo.psd"), {}},
      {"Windows paths",
       block("C:\\\\Art\\\\photo.psd") + block("\\\\\\\\server\\\\share\\\\photo.psd") + block("c:/Art/x.psd") +
           block("C:photo.psd") + block("\\\\server\\\\x.psd"),
       {media("C:\\Art\\photo.psd"), media("\\\\server\\share\\photo.psd"), media("c:/Art/x.psd")}},
      {"each path once, the first block wins",
       block("/Users/ann/a.psd", "../A/") + block("/Users/ann/b.psd") + block("/Users/ann/a.psd", "../../B/"),
       {media("/Users/ann/a.psd", 2, 2), media("/Users/ann/b.psd")}},
      {"a block ends where the next begins",
       block("/Users/ann/b.psd") + block("/Users/ann/c.psd", "../C/") + "%AI5_BeginPlace\n(/Users/ann/d.psd)`\n" +
           block("/Users/ann/e.psd"),
       {media("/Users/ann/b.psd"), media("/Users/ann/c.psd", 2, 2), media("/Users/ann/d.psd"),
        media("/Users/ann/e.psd")}},
      {"canonically equivalent paths are one",
       block("/Users/ann/Caf\xC3\xA9.psd") + block(nfd),
       {media("/Users/ann/Caf\xC3\xA9.psd")}},
      {"path line past the block window",
       "%AI5_BeginPlace\n" + std::string(70'000, 'x') + "\n(/Users/ann/a.psd)`\n",
       {}},
      {"no blocks", filler(1000), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(linksOf(privateText({}) + c.text), c.links) << c.name;
}

// Blocks at many offsets of a text larger than the 2 MiB scan threshold, so that the
// streaming scan cuts through markers, block windows and relative locations.
std::string bigText(std::vector<Link>& expected, const std::vector<std::size_t>& cuts) {
  std::string text = privateText({});
  std::vector<std::size_t> at;
  // The step is no multiple of a stream or block size, so the blocks drift across those boundaries
  // instead of standing at the same distance from each.
  for (std::size_t offset = 4'000; offset < 5'500'000; offset += 9'973) at.push_back(offset);
  for (const std::size_t cut : cuts) {
    for (const std::size_t before : {3, 7, 14, 15, 16, 200, 30'000, 65'530}) at.push_back(cut - before);
  }
  // The text only grows, and expected has to list the links in the order of their blocks, so both
  // series of offsets are merged by sorting.
  std::sort(at.begin(), at.end());
  for (const std::size_t offset : at) {
    // An offset that the text has already passed is skipped; the unsigned subtraction below would
    // wrap around otherwise. After a block at cut - 16, for example, the offsets cut - 15 and cut
    // - 14 lie inside it and add nothing.
    if (offset < text.size()) continue;
    text += filler(offset - text.size());
    const std::string path = "/Users/ann/Big/file-" + std::to_string(offset) + ".psd";
    text += block(path, "../Big/");
    expected.push_back(media(path, 2, 2));
  }
  text += filler(100'000);
  return text;
}

class IllustratorStored : public ::testing::TestWithParam<Stored> {};

TEST_P(IllustratorStored, SameLinksWhateverTheStreams) {
  const std::string text = privateText(
      {{.path = "/Users/ann/a.psd", .relative = "../A/"}, {.path = "/Users/ann/b.psd"}, {.path = "C:\\\\c.psd"}},
      {"/Users/ann/a.psd"});
  const std::vector<Link> expected{media("/Users/ann/a.psd", 2, 2), media("/Users/ann/b.psd"), media("C:\\c.psd")};
  const Bytes data = stored(GetParam(), text, "%AI9_PrivateDataBegin\n");
  // The Zstandard marker must stand whole at the start of the first stream.
  const std::size_t first = GetParam() == Stored::zstd ? 20 : 0;
  for (const std::size_t segment : {std::size_t{65'536}, std::size_t{1'000}, std::size_t{7}, std::size_t{1}}) {
    EXPECT_EQ(Illustrator::links(illustratorPdf({.privateData = data, .segment = segment, .first = first})), expected)
        << "streams of " << segment;
  }
}

TEST_P(IllustratorStored, BlocksAcrossTheStreamingCut) {
  // Where the first scan runs: plain text after 33 streams of 64 KiB; inflated text after
  // nine full 256 KiB rooms (one stream, so every room fills); Zstandard text after 17
  // blocks of 128 KiB.
  const std::size_t cuts[] = {33 * 65'536, 9 * 262'144, 17 * 131'072};
  // The values of Stored index cuts, so plain, zlib and zstd must stay 0, 1 and 2. Each cut is the
  // first whole unit past the threshold: 32 streams of 64 KiB make exactly 2'097'152 bytes, so the
  // 33rd is needed, which puts the cut at 2'162'688.
  const std::size_t cut = cuts[static_cast<int>(GetParam())];
  std::vector<Link> expected;
  const std::string text = bigText(expected, {cut});
  // With over twice the threshold, much text follows the first scan, and links from both sides of
  // the cut must join up in order.
  ASSERT_GT(text.size(), 2 * Illustrator::kScanAt);
  const Bytes data = stored(GetParam(), text);
  const std::size_t segment = GetParam() == Stored::plain ? 65'536 : data.size();
  EXPECT_EQ(Illustrator::links(illustratorPdf({.privateData = data, .segment = segment})), expected);
}

INSTANTIATE_TEST_SUITE_P(, IllustratorStored, ::testing::Values(Stored::plain, Stored::zlib, Stored::zstd),
                         [](const auto& param) { return std::string(name(param.param)); });

TEST(IllustratorLinks, DamagedCompressedDataIsRefused) {
  const std::string text = privateText({{.path = "/Users/ann/a.psd"}}) + filler(50'000);
  const auto cut = [](Bytes data) {
    data.resize(data.size() / 2);
    return data;
  };
  // Byte 20 is the first after the 20-byte compression marker, so the cases below hit the format's
  // own header: 0x1F replaces the 0x78 that starts the zlib data, and 0x27 the 0x28 that starts a
  // Zstandard frame.
  const auto changed = [](Bytes data, std::size_t at, std::uint8_t value) {
    data[at] = value;
    return data;
  };
  const Bytes zlib = stored(Stored::zlib, text);
  const Bytes zstd = stored(Stored::zstd, text);
  struct Case {
    const char* name;
    Bytes data;
  };
  // A changed byte inside a Zstandard frame may decode to other text: the frame's
  // checksum is not checked, so only its structure can be found damaged.
  const Case cases[] = {
      {"zlib cut short", cut(zlib)},
      {"zlib with a changed byte", changed(zlib, zlib.size() / 2, zlib[zlib.size() / 2] ^ 0x5A)},
      {"zlib with a gzip header", changed(zlib, 20, 0x1F)},
      {"zstd cut short", cut(zstd)},
      {"zstd with a wrong magic number", changed(zstd, 20, 0x27)},
  };
  // The XOR with 0x5A changes the byte whatever it held, and the Adler-32 checksum at the end of
  // zlib data can expose the change even where the bytes still inflate.
  for (const auto& c : cases) {
    EXPECT_EQ(readFailure([&] { Illustrator::links(illustratorPdf({.privateData = c.data})); }), Illustrator::kDamaged)
        << c.name;
  }
}

TEST(IllustratorLinks, ZlibStreamEndingEarlyIgnoresTheRest) {
  Bytes data = zlibPrivate(privateText({{.path = "/Users/ann/a.psd"}}));
  // With this segment size the first PDF stream holds the complete zlib data and the second only
  // the 300 bytes of 0xFF, so the reader has to stop where the zlib data ends.
  const std::size_t first = data.size();
  data.resize(first + 300, 0xFF);
  EXPECT_EQ(Illustrator::links(illustratorPdf({.privateData = data, .segment = first})),
            std::vector<Link>{media("/Users/ann/a.psd")});
}

// What the scan hands to an output sink is the whole text, whatever the cuts.
TEST(IllustratorLinks, SinkReceivesEveryByte) {
  std::vector<Link> expected;
  const std::string text = bigText(expected, {});
  std::string received;
  bool ended = false;
  // Each call sets ended anew, so the check at the top fails if anything arrives after the end
  // mark, and the one after the scan fails if the last call did not carry it.
  const Illustrator::Sink sink = [&](ByteView bytes, Illustrator::Stream stream) {
    EXPECT_FALSE(ended);
    received += asText(bytes);
    ended = stream == Illustrator::Stream::end;
  };
  Illustrator::scan(
      Illustrator::Compression::plain, {view(text)},
      [](const std::string&, const std::optional<std::string>&) { return Illustrator::Answer{}; }, sink);
  EXPECT_TRUE(ended);
  // EXPECT_EQ would print both texts on a mismatch, and each is over 5 MB.
  EXPECT_TRUE(received == text);
}

// Each cut-short or altered copy of a small document is refused or read as before, never
// a crash (the sanitizer build runs this too).
TEST(IllustratorLinks, TruncatedAndAlteredDocuments) {
  const std::string text =
      privateText({{.path = "/Users/ann/a.psd", .include = "/Users/ann/a.psd", .relative = ""}}, {"/Users/ann/a.psd"});
  for (const Stored how : {Stored::plain, Stored::zlib, Stored::zstd}) {
    const Bytes good = illustratorPdf({.privateData = stored(how, text), .segment = 40, .xmp = "<x:xmpmeta/>"});
    const auto full = Illustrator::links(good);
    ASSERT_EQ(full.size(), 1u);
    // Decoding allocates rooms and history buffers that the sanitizer makes slow, so only
    // every other byte is altered, and every fourteenth altered copy is relinked.
    const auto attempt = [&](const Bytes& bytes, const std::string& what, bool relink) {
      // A ReadError is a proper refusal and leads to the empty result; another standard exception
      // fails the test. The relinked copy is dropped, since only the way the call ends matters
      // here.
      try {
        const auto found = Illustrator::links(bytes);
        if (relink) {
          (void)Illustrator::relinked(bytes, "/Users/ann/b.ai", [](const std::string&) { return "/x/y.psd"; });
        }
        return found;
      } catch (const ReadError&) {
      } catch (const std::exception& error) {
        ADD_FAILURE() << what << ": " << error.what();
      }
      return std::vector<Link>{};
    };
    for (std::size_t size = 0; size < good.size(); ++size) {
      const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
      const auto found = attempt(prefix, name(how) + (" prefix " + std::to_string(size)), true);
      // A prefix may yield no links, but not some of them or different ones.
      if (!found.empty()) {
        EXPECT_EQ(found, full) << name(how) << " prefix " << size;
      }
    }
    const std::uint8_t values[] = {'0', '\n', 0xFF};
    // Steps of two still use all three values, as at % 3 runs 0, 2, 1. The links of altered copies
    // are not compared, because the changed byte may lie in the path itself.
    for (std::size_t at = 0; at < good.size(); at += 2) {
      Bytes altered = good;
      altered[at] = values[at % 3];
      attempt(altered, name(how) + (" byte " + std::to_string(at)), at % 14 == 0);
    }
  }
}

}  // namespace
}  // namespace vantrel::testing
