/*
 * Checks Illustrator::relinked, which writes a copy of a document with its linked paths replaced,
 * and the rewriting of file lists and XMP on their own. Most tests build a PDF, relink it through
 * relinkChecked, which also has qpdf check the copy, and read the result back both as links and as
 * decompressed text or raw objects. The second look is needed because the links do not show
 * include lines, file lists, the holder dictionary or the cross-reference table. The refusal tests
 * compare the error message instead.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/files/ReadError.h"
#include "core/formats/illustrator/Illustrator.h"
#include "core/formats/illustrator/IllustratorBook.h"
#include "core/formats/illustrator/IllustratorPlaced.h"
#include "core/formats/illustrator/IllustratorRewrite.h"
#include "tests/core/formats/illustrator/IllustratorFixtures.h"
#include "tests/support/Environment.h"
#include "tests/support/FormatChecks.h"
#include "tests/support/ProjectSamples.h"
#include "tests/support/Qpdf.h"

namespace vantrel::testing {
namespace {

using Illustrator::Compression;
using Table = std::map<std::string, std::string>;

// New relative locations are worked out from the folder of this path: a file in
// /Users/ann/Job/Footage gets "../Footage/", and one in /Users/ann/Job/Edit itself gets an empty
// location.
const std::string kHome = "/Users/ann/Job/Edit/art_relinked.ai";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The relinked copy, which must pass qpdf's check.
Bytes relinkChecked(const Bytes& doc, const Table& table, int* asked = nullptr) {
  // The map is wrapped so that asked can count the calls to it; with a null asked nothing is
  // counted. The qpdf check does not stop the test, so a rejected copy is still returned and
  // examined.
  const PathMap lookUp = mapping(table);
  const PathMap map = [&](const std::string& path) {
    if (asked) ++*asked;
    return lookUp(path);
  };
  Bytes out = Illustrator::relinked(doc, kHome, map);
  const auto check = qpdfCheck(out);
  EXPECT_EQ(check.status, 0) << check.output;
  return out;
}

struct Private {
  Compression compression;
  std::string head;
  std::string text;
};

// The private data of a document, decompressed.
Private privateOf(const Bytes& pdf) {
  const Book book(pdf);
  const auto data = book.privateData();
  Private out{data.compression, asText(data.head), {}};
  // An empty answer replaces nothing, so the scan serves as a decompressor here: the sink receives
  // the text in pieces, and joining them gives the whole.
  Illustrator::scan(
      data.compression, data.segments,
      [](const std::string&, const std::optional<std::string>&) { return Illustrator::Answer{}; },
      [&](ByteView bytes, Illustrator::Stream) { out.text += asText(bytes); });
  return out;
}

// The slice ends before the first "endobj" after the object's start. The object must therefore
// exist, and stream data that contains this word would cut the text short.
std::string objectText(const Bytes& pdf, std::int64_t number) {
  const Book book(pdf);
  const std::size_t at = book.parts.at(number).at;
  const std::size_t end = asText(book.d).find("endobj", at);
  return asText(book.d.subspan(at, end - at));
}

// Gives the bytes as they are stored, without decompressing them. A missing stream is recorded as
// a failure and gives "", so the caller's comparisons still run.
std::string streamText(const Bytes& pdf, std::int64_t number) {
  const Book book(pdf);
  const auto found = book.stream(number);
  EXPECT_TRUE(found) << number;
  return found ? asText(book.d.subspan(found->data.from, found->data.size())) : "";
}

class IllustratorRelinkStored : public ::testing::TestWithParam<Stored> {};

TEST_P(IllustratorRelinkStored, NewPathsReadBack) {
  // Four blocks with three distinct paths: the first and last name the same file, and Links/c.psd
  // is relative, so two links are reported before the relink. The space that starts the include
  // path is gone in the copy.
  const std::string text =
      privateText({{.path = "/Users/ann/Job/Art/a.psd", .include = " /Users/ann/Job/Art/a.psd", .relative = "../Art/"},
                   {.path = "/Users/ann/b.psd"},
                   {.path = "Links/c.psd"},
                   {.path = "/Users/ann/Job/Art/a.psd", .relative = "../Art/"}},
                  {"/Users/ann/Job/Art/a.psd", "/Users/ann/b.psd"});
  const std::string head = GetParam() == Stored::zlib ? "%AI9_PrivateDataBegin\n" : "";
  const Bytes doc = illustratorPdf({.privateData = stored(GetParam(), text, head), .segment = 1'000});
  ASSERT_EQ(Illustrator::links(doc).size(), 2u);

  int asked = 0;
  const Bytes out = relinkChecked(
      doc, {{"/Users/ann/Job/Art/a.psd", "/Users/ann/Job/Footage/a2.psd"}, {"Links/c.psd", "/Users/ann/Job/c.psd"}},
      &asked);
  EXPECT_EQ(asked, 3);  // once per distinct path, relative ones included
  // The map gives Links/c.psd an absolute path, so it now counts as a link; its block had no
  // relative line and gains none. b.psd is missing from the table and keeps its path.
  EXPECT_EQ(Illustrator::links(out), (std::vector<Link>{media("/Users/ann/Job/Footage/a2.psd", 2, 2),
                                                        media("/Users/ann/b.psd"), media("/Users/ann/Job/c.psd")}));

  // Zstandard data is written back as zlib, while plain text stays plain. The holder has to match:
  // it carries the stream type key only for the compressed result.
  const Private written = privateOf(out);
  const bool packed = GetParam() != Stored::plain;
  EXPECT_EQ(written.compression, packed ? Compression::zlib : Compression::plain);
  EXPECT_EQ(written.head, head);
  EXPECT_TRUE(contains(written.text, "%%DocumentFiles:/Users/ann/Job/Footage/a2.psd\n%%+/Users/ann/b.psd\n"));
  EXPECT_TRUE(
      contains(written.text, "(/Users/ann/Job/Footage/a2.psd)`\n%%IncludeFile:/Users/ann/Job/Footage/a2.psd\n"));
  EXPECT_TRUE(contains(written.text, "%AI28_BeginPlacedRelativePath\n(../Footage/)\n"));
  // The old folder must be gone from both blocks, their relative locations, the include line and
  // the file list.
  EXPECT_FALSE(contains(written.text, "Art/"));
  if (packed) {
    EXPECT_TRUE(streamText(out, kFirstPrivate).starts_with(head + "%AI12_CompressedData\x78"));
  }
  const std::string holder = objectText(out, kHolder);
  EXPECT_TRUE(contains(holder, packed ? "/AIPrivateData1 10 0 R/NumBlock 1/RoundtripStreamType 1>>"
                                      : "/AIPrivateData1 10 0 R/NumBlock 1>>"))
      << holder;
  // Both searches agree if the key occurs once, or not at all as in the plain case, where both
  // give npos. A second copy left over from the old dictionary would make them differ.
  EXPECT_EQ(holder.find("/RoundtripStreamType"), holder.rfind("/RoundtripStreamType")) << holder;
}

TEST_P(IllustratorRelinkStored, MapThatChangesNothing) {
  const std::string text = privateText({{.path = "/Users/ann/a.psd", .relative = "../"}, {.path = "/Users/ann/b.psd"}},
                                       {"/Users/ann/a.psd"});
  const Bytes doc = illustratorPdf({.privateData = stored(GetParam(), text), .segment = 500});
  const Bytes out = relinkChecked(doc, {});
  EXPECT_EQ(Illustrator::links(out), Illustrator::links(doc));
  // Seen from the folder of kHome, /Users/ann/a.psd would be at "../../", yet the old "../" must
  // survive: the location of an unchanged path is not worked out anew.
  EXPECT_EQ(privateOf(out).text, text);
  // A table at another offset shows that the copy was rebuilt and not just handed back.
  EXPECT_NE(Book(out).table, Book(doc).table);
}

TEST(IllustratorRelink, NoRelativeLocationAcrossLinuxDrives) {
  const ScopedMounts drives(drivesAAndB());
  const std::string text = privateText({{.path = "/Old/a.psd", .relative = "../"}}, {"/Old/a.psd"});
  const Bytes doc = illustratorPdf({.privateData = stored(Stored::plain, text), .segment = 1'000});
  for (const auto& root : linuxDriveRoots()) {
    SCOPED_TRACE(root);
    // The copy is saved on drive A each time, so the target alone decides. From A/Job/Edit to
    // A/Job/Footage it is one folder up and one down, which reads back as 2 and 2.
    const auto relinkedTo = [&](const std::string& target) {
      return Illustrator::relinked(doc, root + "A/Job/Edit/art.ai", mapping({{"/Old/a.psd", target}}));
    };
    // Another drive: no relative location, so an empty one.
    const Bytes across = relinkedTo(root + "B/Job/Footage/a.psd");
    EXPECT_EQ(Illustrator::links(across)[0].path, root + "B/Job/Footage/a.psd");
    // An empty location reads back as 1 and 1, just like a file beside the document, so the text
    // itself is checked.
    EXPECT_TRUE(contains(privateOf(across).text, "%AI28_BeginPlacedRelativePath\n()\n"));
    EXPECT_EQ(Illustrator::links(relinkedTo(root + "A/Job/Footage/a.psd")),
              std::vector<Link>{media(root + "A/Job/Footage/a.psd", 2, 2)});
  }
}

INSTANTIATE_TEST_SUITE_P(, IllustratorRelinkStored, ::testing::Values(Stored::plain, Stored::zlib, Stored::zstd),
                         [](const auto& param) { return std::string(name(param.param)); });

// With a map that changes nothing, a plain text is its own new private data, so its size
// sets the number of new private streams.
TEST(IllustratorRelink, PrivateStreamNumbering) {
  struct Case {
    const char* name;
    std::size_t size;     // of the private text
    std::size_t segment;  // of the old private streams
    std::vector<std::int64_t> streams;
    std::vector<std::int64_t> freed;
    std::int64_t size_;
  };
  // A new stream holds at most 65'536 bytes, and numbering starts at 10: 2 * 65'536 + 100 bytes
  // need streams 10, 11 and 12, the last with 100 bytes. Old numbers no longer needed are freed
  // but still count towards /Size, one more than the highest number, so it is 13 when 11 and 12
  // are freed.
  const Case cases[] = {
      {"64 KiB: one stream", 65'536, 65'536, {10}, {}, 11},
      {"one byte more: two streams", 65'537, 65'536, {10, 11}, {}, 12},
      {"three old streams, one new", 60'000, 20'000, {10}, {11, 12}, 13},
      {"one old stream, three new", 2 * 65'536 + 100, 200'000, {10, 11, 12}, {}, 13},
  };
  for (const auto& c : cases) {
    std::string text = privateText({{.path = "/Users/ann/a.psd"}});
    // The filler brings the text to exactly c.size, which must not be less than the text so far,
    // or the unsigned subtraction wraps around.
    text += filler(c.size - text.size());
    const Bytes out = relinkChecked(illustratorPdf({.privateData = bytesOf(text), .segment = c.segment}), {});
    const Book book(out);
    EXPECT_EQ(book.privateList()->streams, c.streams) << c.name;
    for (const auto number : c.freed) EXPECT_FALSE(book.parts.contains(number)) << c.name << " " << number;
    EXPECT_TRUE(contains(asText(book.end), "/Size " + std::to_string(c.size_) + "/")) << c.name;
    const std::string table = asText(book.d.subspan(book.table));
    const std::string head = "xref\r\n0 " + std::to_string(c.size_) + "\r\n";
    EXPECT_TRUE(table.starts_with(head)) << c.name;
    // Together the checks below fix the split: no stream exceeds the limit, the sum is complete
    // and the last stream has the expected rest, so the streams before it must be full.
    std::size_t total = 0;
    for (const auto number : c.streams) {
      const std::size_t size = streamText(out, number).size();
      EXPECT_LE(size, 65'536u) << c.name;
      total += size;
    }
    EXPECT_EQ(total, c.size) << c.name;
    EXPECT_EQ(streamText(out, c.streams.back()).size(), c.size - 65'536 * (c.streams.size() - 1)) << c.name;
    // A table entry takes 20 bytes including its line break, so entry 11 starts 220 bytes after
    // the two header lines. A freed number must keep its entry, or the entries after it would
    // describe the wrong objects.
    for (const auto number : c.freed) {
      EXPECT_EQ(table.substr(head.size() + 20 * static_cast<std::size_t>(number), 20), "0000000000 00000 f\r\n")
          << c.name;
    }
    EXPECT_EQ(table.substr(head.size(), 20), "0000000000 65535 f\r\n") << c.name;
    EXPECT_EQ(privateOf(out).text, text) << c.name;
  }
}

TEST(IllustratorRelink, PathEncodings) {
  const std::string text = privateText({{.path = "/Users/ann/a.psd", .include = " /Users/ann/a.psd", .relative = "../"},
                                        {.path = "/Users/ann/b.psd", .relative = "../"},
                                        {.path = "/Users/ann/c.psd", .relative = "../"},
                                        {.path = "/Users/ann/d.psd"}},
                                       {"/Users/ann/a.psd", "/Users/ann/d.psd"});
  // The last block follows the one before it closely, without a relative location: its
  // rename must not reach into the next block.
  const std::string closeBlocks =
      placedBlock({.path = "/Users/ann/e.psd"}) + placedBlock({.path = "/Users/ann/f.psd", .relative = "../F/"});
  const std::string whole = text.substr(0, text.size() - 30) + closeBlocks + text.substr(text.size() - 30);
  const Bytes doc = illustratorPdf({.privateData = bytesOf(whole)});
  const Bytes out = relinkChecked(doc, {
                                           {"/Users/ann/a.psd", "/Users/ann/Job/Caf\xC3\xA9 (\\1).psd"},
                                           {"/Users/ann/b.psd", "/Volumes/Other/b.psd"},
                                           {"/Users/ann/c.psd", "/Users/ann/Job/Edit/c.psd"},
                                           {"/Users/ann/d.psd", "/Users/ann/\xE6\x97\xA5\xE6\x9C\xAC.psd"},
                                           {"/Users/ann/e.psd", "/Users/ann/e2.psd"},
                                       });
  const std::string written = privateOf(out).text;
  struct Case {
    const char* name;
    std::string part;
  };
  // One new path takes several forms. In the path line, é becomes e with a combining accent, and
  // parentheses and backslashes are escaped; the include line and the file list use a bare e and
  // escape nothing. Characters without such a plain form drop out of the file list, which leaves
  // only ".psd" of the Japanese name.
  const Case cases[] = {
      {"path line escaped and decomposed", "(/Users/ann/Job/Cafe\xCC\x81 \\(\\\\1\\).psd)`\n"},
      {"include line folded, not escaped", "%%IncludeFile:/Users/ann/Job/Cafe (\\1).psd\n"},
      {"relative location of a", "%AI28_BeginPlacedRelativePath\n(../)\n"},
      {"another volume has no relative location", "(/Volumes/Other/b.psd)`\n0 Xm\n%AI28_BeginPlacedRelativePath\n()\n"},
      {"beside the copy", "(/Users/ann/Job/Edit/c.psd)`\n0 Xm\n%AI28_BeginPlacedRelativePath\n()\n"},
      {"document files folded", "%%DocumentFiles:/Users/ann/Job/Cafe (\\1).psd\n%%+/Users/ann/.psd\n"},
      {"next block's relative location kept", "(/Users/ann/f.psd)`\n0 Xm\n%AI28_BeginPlacedRelativePath\n(../F/)\n"},
  };
  for (const auto& c : cases) EXPECT_TRUE(contains(written, c.part)) << c.name << "\n" << written;
  // Reading undoes the escapes and composes the accent again. The file on another volume and the
  // one beside the copy both give 1 and 1, so only the text checks above and the paths tell them
  // apart.
  EXPECT_EQ(
      Illustrator::links(out),
      (std::vector<Link>{media("/Users/ann/Job/Caf\xC3\xA9 (\\1).psd", 2, 1), media("/Volumes/Other/b.psd", 1, 1),
                         media("/Users/ann/Job/Edit/c.psd", 1, 1), media("/Users/ann/\xE6\x97\xA5\xE6\x9C\xAC.psd"),
                         media("/Users/ann/e2.psd"), media("/Users/ann/f.psd", 2, 2)}));
}

TEST(IllustratorRelink, DocumentFilesLists) {
  const std::map<std::string, std::string> folded{{"/a.psd", "/new/a.psd"}, {"/b.psd", "/new/b.psd"}};
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // A list is the first %%DocumentFiles: line with the %%+ lines directly after it; a different
  // line ends it, so a later %%+ line or second list stays as it was. Spaces belong to the entry,
  // which is why " /a.psd" matches nothing. Line breaks are kept as found, CR LF included.
  const Case cases[] = {
      {"no list", "%!PS-Adobe-3.0\n/a.psd\n", "%!PS-Adobe-3.0\n/a.psd\n"},
      {"one entry", "%%DocumentFiles:/a.psd\n%%EndComments\n", "%%DocumentFiles:/new/a.psd\n%%EndComments\n"},
      {"continuation lines", "x\n%%DocumentFiles:/a.psd\r\n%%+/c.psd\r\n%%+/b.psd\r\n%%Title: t\n",
       "x\n%%DocumentFiles:/new/a.psd\r\n%%+/c.psd\r\n%%+/new/b.psd\r\n%%Title: t\n"},
      {"entries are matched whole", "%%DocumentFiles: /a.psd\n%%+/b.psd \n", "%%DocumentFiles: /a.psd\n%%+/b.psd \n"},
      {"list ends at another line", "%%DocumentFiles:/c.psd\n%%Title: t\n%%+/a.psd\n",
       "%%DocumentFiles:/c.psd\n%%Title: t\n%%+/a.psd\n"},
      {"only the first list", "%%DocumentFiles:/a.psd\n%%EndComments\n%%DocumentFiles:/b.psd\n",
       "%%DocumentFiles:/new/a.psd\n%%EndComments\n%%DocumentFiles:/b.psd\n"},
      {"list at the very end", "%%DocumentFiles:/a.psd", "%%DocumentFiles:/new/a.psd"},
      {"undecodable entry", "%%DocumentFiles:/a\xFF.psd\n", "%%DocumentFiles:/a\xFF.psd\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asText(Illustrator::documentFiles(view(c.before), folded)), c.after) << c.name;
  }
}

TEST(IllustratorRelink, XmpFileReferences) {
  // Old paths are compared with their XML escapes undone, so R&amp;D.psd in the packet finds
  // R&D.psd here. New paths are written composed, with angle brackets, ampersands and double
  // quotes escaped, which suits both an element and a quoted attribute.
  Illustrator::Renames renames;
  renames.add("/Users/ann/a.psd", "/Users/ann/new/a.psd");
  renames.add("/Users/ann/R&D.psd", "/Users/ann/<R&D> \"x\" Cafe\xCC\x81.psd");
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // White space must stand before the attribute name, or xstRef:filePath would match by its tail.
  // One byte that is not UTF-8 leaves the whole packet as it was, even where the path is plain
  // ASCII.
  const Case cases[] = {
      {"element", "<stRef:filePath>/Users/ann/a.psd</stRef:filePath>",
       "<stRef:filePath>/Users/ann/new/a.psd</stRef:filePath>"},
      {"attribute", "<rdf:li stRef:filePath=\"/Users/ann/a.psd\"/>",
       "<rdf:li stRef:filePath=\"/Users/ann/new/a.psd\"/>"},
      {"attribute after a line break", "<rdf:li\n stRef:filePath=\"/Users/ann/a.psd\"/>",
       "<rdf:li\n stRef:filePath=\"/Users/ann/new/a.psd\"/>"},
      {"escaped old path, new path escaped and composed", "<stRef:filePath>/Users/ann/R&amp;D.psd</stRef:filePath>",
       "<stRef:filePath>/Users/ann/&lt;R&amp;D&gt; &quot;x&quot; Caf\xC3\xA9.psd</stRef:filePath>"},
      {"unknown path", "<stRef:filePath>/Users/ann/z.psd</stRef:filePath>",
       "<stRef:filePath>/Users/ann/z.psd</stRef:filePath>"},
      {"attribute without white space before", "<x xstRef:filePath=\"/Users/ann/a.psd\"/>",
       "<x xstRef:filePath=\"/Users/ann/a.psd\"/>"},
      {"empty element", "<stRef:filePath></stRef:filePath>", "<stRef:filePath></stRef:filePath>"},
      {"not UTF-8", "<stRef:filePath>/Users/ann/a.psd</stRef:filePath>\xFF",
       "<stRef:filePath>/Users/ann/a.psd</stRef:filePath>\xFF"},
      {"several", "<a stRef:filePath=\"/Users/ann/a.psd\"/><stRef:filePath>/Users/ann/a.psd</stRef:filePath>",
       "<a stRef:filePath=\"/Users/ann/new/a.psd\"/><stRef:filePath>/Users/ann/new/a.psd</stRef:filePath>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asText(Illustrator::xmpPaths(view(c.before), renames)), c.after) << c.name;
  }
}

TEST(IllustratorRelink, MetadataStreams) {
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:li stRef:filePath=\"/Users/ann/a.psd\"/></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  const Bytes doc = illustratorPdf({
      .privateData = bytesOf(privateText({{.path = "/Users/ann/a.psd"}})),
      .postscript = "%!PS-Adobe-3.0\n%%DocumentFiles:/Users/ann/a.psd\n%%EndComments\n",
      .xmp = xmp,
  });
  // One rename has to reach three places, each in its own form: the private data, the file list in
  // the PostScript stream, folded to Cafe, and the XMP in object 3, with é composed.
  const Bytes out = relinkChecked(doc, {{"/Users/ann/a.psd", "/Users/ann/Caf\xC3\xA9.psd"}});
  EXPECT_EQ(streamText(out, kPostScript), "%!PS-Adobe-3.0\n%%DocumentFiles:/Users/ann/Cafe.psd\n%%EndComments\n");
  EXPECT_TRUE(contains(streamText(out, 3), "stRef:filePath=\"/Users/ann/Caf\xC3\xA9.psd\"/>"));
}

// The old trailer loses its links to older tables; what names the document stays.
TEST(IllustratorRelink, OneBodyOneTable) {
  PdfWriter pdf;
  writeDocument(pdf, {.privateData = bytesOf(privateText({{.path = "/Users/ann/a.psd"}})), .holderLast = true});
  pdf.table("/Info 5 0 R");
  // This adds an update section with its own table behind the first, so the input has two bodies
  // and two tables that the copy must join into one of each.
  pdf.stream(8, "", view(std::string("q 1 0 0 1 0 0 cm Q\n")));
  pdf.table("/Info 5 0 R/XRefStm 12");
  const Bytes out = relinkChecked(pdf.bytes(), {{"/Users/ann/a.psd", "/Users/ann/Job/a.psd"}});
  const Book book(out);
  const std::string trailer = asText(book.end);
  EXPECT_FALSE(contains(trailer, "/Prev")) << trailer;
  EXPECT_FALSE(contains(trailer, "/XRefStm")) << trailer;
  // The highest object number left is 10, the private stream, which makes /Size 11.
  EXPECT_TRUE(contains(trailer, "/Size 11/Root 1 0 R/ID[<00112233")) << trailer;
  EXPECT_TRUE(contains(trailer, "/Info 5 0 R")) << trailer;
  EXPECT_EQ(asText(out).find("xref\r\n"), book.table);
  EXPECT_TRUE(asText(out).starts_with("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n1 0 obj"));
  EXPECT_TRUE(asText(out).ends_with("%%EOF\r\n"));
  // The holder was the last object before the old table: its new keys go into its own
  // dictionary, not into the old trailer that travels with it.
  EXPECT_TRUE(contains(objectText(out, kHolder), "/AIPrivateData1 10 0 R/NumBlock 1>>")) << objectText(out, kHolder);
  EXPECT_EQ(Illustrator::links(out), std::vector<Link>{media("/Users/ann/Job/a.psd")});
}

TEST(IllustratorRelink, SupersededHolder) {
  PdfWriter pdf;
  writeDocument(pdf, {.privateData = bytesOf(privateText({{.path = "/Users/ann/old.psd"}}))});
  pdf.table();
  // The update brings a new private stream and a newer version of the holder that names it. Only
  // this version counts, so old.psd must not be reported, and the new data takes over number 20
  // instead of 10.
  pdf.stream(20, "", view(privateText({{.path = "/Users/ann/a.psd"}})));
  pdf.object(kHolder, holderBody(1, 20, "/NumBlock 1"));
  pdf.table();
  const Bytes out = relinkChecked(pdf.bytes(), {{"/Users/ann/a.psd", "/Users/ann/b.psd"}});
  EXPECT_EQ(Illustrator::links(out), std::vector<Link>{media("/Users/ann/b.psd")});
  EXPECT_EQ(Book(out).privateList()->streams, std::vector<std::int64_t>{20});
}

TEST(IllustratorRelink, Refusals) {
  const std::string text = privateText({{.path = "/Users/ann/a.psd"}});
  PdfWriter twoHolders;
  writeDocument(twoHolders, {.privateData = bytesOf(text)});
  // Object 9 becomes a second holder of the same private stream, and both are live in the table,
  // so no single dictionary can be picked for the rewrite.
  twoHolders.object(9, holderBody(1, kFirstPrivate, ""));
  twoHolders.table();
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // In the last case readable text follows the compression marker where a zlib header has to
  // stand, so the data cannot be inflated.
  const Case cases[] = {
      {"old document", bytesOf("%!PS-Adobe-2.0\n%AI5_FileFormat 1.2\n" + text), Illustrator::kTooOld},
      {"encrypted", illustratorPdf({.privateData = bytesOf(text), .trailerExtra = "/Encrypt 9 0 R"}),
       Illustrator::kPassword},
      {"two live holders", twoHolders.bytes(), Illustrator::kDamaged},
      {"damaged zlib data", illustratorPdf({.privateData = bytesOf("%AI12_CompressedData" + text)}),
       Illustrator::kDamaged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readFailure([&] {
                Illustrator::relinked(c.bytes, kHome, mapping({{"/Users/ann/a.psd", "/x.psd"}}));
              }),
              c.message)
        << c.name;
  }
}

// A table whose first run starts at the wrong number still reads (the private data is
// found through the objects it does name), but the rewrite, which follows the table, would
// lose the holder: the relink is refused instead of writing a copy that does not read.
TEST(IllustratorRelink, CopyThatWouldNotReadBackIsRefused) {
  Bytes doc = projectSamples(ProjectKind::illustrator).front();
  const std::size_t run = find(doc, "xref\n0 ");
  ASSERT_NE(run, kNotFound);
  // Four letters and a line break come before the first object number of the run, so it is at run
  // + 5. Turning 0 into 5 makes the table give each object of that run a number five too high.
  doc[run + 5] = '5';
  // The original must still read; otherwise the refusal below could come from reading it and would
  // say nothing about the copy.
  ASSERT_NO_THROW(Illustrator::links(doc));
  EXPECT_EQ(readFailure([&] { Illustrator::relinked(doc, kHome, keepEverything()); }), Illustrator::kDamaged);
}

// The fixtures themselves are PDF files as qpdf reads them.
TEST(IllustratorRelink, FixturesAreValidPdf) {
  PdfWriter updated;
  writeDocument(updated, {.privateData = zlibPrivate(privateText({})), .xmp = "<x:xmpmeta/>"});
  updated.table();
  updated.object(9, "<<>>");
  // Ending with a cross-reference stream on top of the two plain tables lets one check cover both
  // kinds that PdfWriter writes.
  updated.xrefStream();
  const auto check = qpdfCheck(updated.bytes());
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
}  // namespace vantrel::testing
