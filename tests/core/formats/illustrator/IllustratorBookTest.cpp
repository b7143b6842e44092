/*
 * Tests how Book finds its way through an Illustrator file: from startxref near the end to the
 * newest cross-reference table, back through /Prev to older ones, then to the live holder object
 * and the private streams it names. Most tests write a small PDF with PdfWriter, or with
 * illustratorPdf on top of it, and compare what Book reports with the offsets noted while writing.
 * Several also run Illustrator::links on the same bytes, so that the structure and the links read
 * through it are checked together. Refusals are compared by their message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/files/ReadError.h"
#include "core/formats/illustrator/Illustrator.h"
#include "core/formats/illustrator/IllustratorBook.h"
#include "tests/core/formats/illustrator/IllustratorFixtures.h"
#include "tests/support/FormatChecks.h"

namespace vantrel::testing {
namespace {

using Illustrator::Compression;

std::string concat(const std::vector<ByteView>& segments) {
  std::string out;
  for (const auto segment : segments) out += asText(segment);
  return out;
}

// `bytes` with the first `from` replaced by `to` of the same length, so no offset moves.
Bytes replaced(Bytes bytes, std::string_view from, std::string_view to) {
  EXPECT_EQ(from.size(), to.size());
  const auto hit = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  // A text that is not found fails the test, since the case would otherwise run on unchanged bytes
  // and prove nothing.
  EXPECT_NE(hit, bytes.end()) << from;
  if (hit != bytes.end()) std::copy(to.begin(), to.end(), hit);
  return bytes;
}

// An entry has a fixed width of 20 bytes: ten digits, a space, five digits, a space, the type and
// CR LF. Offset 17 gives "0000000017 00000 n" and the line break. The buffer has one more byte for
// the terminating zero.
std::string xrefEntry(std::size_t offset, char type = 'n') {
  char line[21];
  std::snprintf(line, sizeof line, "%010zu 00000 %c\r\n", offset, type);
  return std::string(line, 20);
}

// Gives the message of the refusal, or an empty string when the links are read without one.
std::string bookRefusal(const Bytes& bytes) {
  return readFailure([&] { Illustrator::links(bytes); });
}

const std::string kText = privateText({{.path = "/Users/ann/Art/photo.psd"}});

TEST(IllustratorBook, Refusals) {
  const Bytes good = illustratorPdf({.privateData = bytesOf(kText)});
  Bytes farEnd = good;
  // 2100 line breaks push %%EOF out of the last 2048 bytes, although the document before them is
  // complete.
  const std::string tail(2100, '\n');
  farEnd.insert(farEnd.end(), tail.begin(), tail.end());

  PdfWriter streamed;
  writeDocument(streamed, {.privateData = bytesOf(kText)});
  streamed.xrefStream();

  PdfWriter twoHolders;
  writeDocument(twoHolders, {.privateData = bytesOf(kText)});
  // Object 9 gets the same kind of body as the usual holder. The table written afterwards lists
  // both, so neither replaces the other.
  twoHolders.object(9, holderBody(1, kFirstPrivate, ""));
  twoHolders.table();

  PdfWriter indirect;
  indirect.object(1, "<</Type/Catalog>>");
  indirect.object(kHolder, holderBody(1, kFirstPrivate, ""));
  // The length is given as a reference to object 11. That object exists and holds the right size,
  // so the refusal is due to the indirect form alone.
  indirect.object(kFirstPrivate, "<</Length 11 0 R>>stream\r\n" + kText + "\r\nendstream");
  indirect.object(11, std::to_string(kText.size()));
  indirect.table();

  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // The cases made with replaced change letters or digits in place, so the offsets in the table
  // still hold and only the named detail is broken.
  const Case cases[] = {
      {"neither a PDF nor an old document", bytesOf("%!PS-Adobe-3.0\n%%Creator: x\n"), Illustrator::kNotFull},
      {"empty file", Bytes{}, Illustrator::kNotFull},
      {"%%EOF more than 2 KiB before the end", farEnd, Illustrator::kCutShort},
      {"no startxref near the end", replaced(good, "startxref\n", "startxreF\n"), Illustrator::kCutShort},
      {"newest section is a cross-reference stream", streamed.bytes(), Illustrator::kNotFull},
      {"startxref names no table", replaced(good, "\nxref\n", "\nxreF\n"), Illustrator::kNotFull},
      {"encrypted", illustratorPdf({.privateData = bytesOf(kText), .trailerExtra = "/Encrypt 20 0 R"}),
       Illustrator::kPassword},
      {"no holder", replaced(good, "/AIPrivateData1 ", "/AIPrivateDatum "), Illustrator::kNotFull},
      {"two live holders", twoHolders.bytes(), Illustrator::kDamaged},
      {"private stream with an indirect length", indirect.bytes(), Illustrator::kDamaged},
      {"private stream not in the table", replaced(good, "/AIPrivateData1 10 0 R", "/AIPrivateData1 99 0 R"),
       Illustrator::kDamaged},
  };
  // The base document must read without a refusal. Otherwise the cases derived from it could fail
  // for a reason other than the one they name.
  EXPECT_EQ(bookRefusal(good), "");
  for (const auto& c : cases) EXPECT_EQ(bookRefusal(c.bytes), c.message) << c.name;
}

TEST(IllustratorBook, OldDocumentIsItsOwnPlainText) {
  const std::string old = "%!PS-Adobe-2.0\n%%Creator: Adobe Illustrator(TM) 5.0\n%AI5_FileFormat 1.2\n" + kText;
  const Book book(view(old));
  EXPECT_FALSE(book.isPDF);
  EXPECT_TRUE(book.parts.empty());
  const auto data = book.privateData();
  EXPECT_EQ(data.compression, Compression::plain);
  // The whole file counts as private data, including the header lines before kText.
  EXPECT_EQ(concat(data.segments), old);
  EXPECT_EQ(Illustrator::links(view(old)), std::vector<Link>{media("/Users/ann/Art/photo.psd")});
}

// An incremental update appends new versions of objects with their own table; the
// newest table's entry is the live one.
TEST(IllustratorBook, IncrementalUpdateNewerObjectWins) {
  const std::string newer = privateText({{.path = "/Users/ann/Art/newer.psd"}});

  PdfWriter stream;
  writeDocument(stream, {.privateData = bytesOf(kText)});
  stream.table();
  // Taken just before the second version of the object is written, so it is the offset that the
  // newest table must lead to.
  const std::size_t updated = stream.size();
  stream.stream(kFirstPrivate, "", view(newer));
  stream.table();
  EXPECT_EQ(Book(stream.bytes()).parts.at(kFirstPrivate).at, updated);
  EXPECT_EQ(Illustrator::links(stream.bytes()), std::vector<Link>{media("/Users/ann/Art/newer.psd")});

  // The holder itself replaced: the superseded holder earlier in the file holds the same
  // key but is no longer live, so it must not count.
  PdfWriter holder;
  writeDocument(holder, {.privateData = bytesOf(kText)});
  holder.table();
  holder.stream(20, "", view(newer));
  // The new holder keeps its object number but names stream 20. The old stream is still listed in
  // the first table, yet nothing live refers to it any more.
  holder.object(kHolder, holderBody(1, 20, ""));
  holder.table();
  const Book book(holder.bytes());
  ASSERT_TRUE(book.privateList());
  EXPECT_EQ(book.privateList()->holder, kHolder);
  EXPECT_EQ(book.privateList()->streams, std::vector<std::int64_t>{20});
  EXPECT_EQ(Illustrator::links(holder.bytes()), std::vector<Link>{media("/Users/ann/Art/newer.psd")});
}

// Hand-written tables: each case lists the objects the book must know, with offsets.
TEST(IllustratorBook, TableSections) {
  // The base has objects 1 and 2 under a first table, then object 3, which that table does not
  // know. Each case appends its own second section to a copy, so the offsets noted here stay valid
  // in all of them.
  PdfWriter pdf;
  const std::size_t one = pdf.size();
  pdf.raw("1 0 obj\n<</Type/Catalog>>\nendobj\n");
  const std::size_t two = pdf.size();
  pdf.raw("2 0 obj\n<<>>\nendobj\n");
  const std::size_t first = pdf.size();
  pdf.raw("xref\n0 3\n" + xrefEntry(0, 'f') + xrefEntry(one) + xrefEntry(two) + "trailer\n<</Size 3>>\nstartxref\n" +
          std::to_string(first) + "\n%%EOF\n");
  const std::size_t three = pdf.size();
  pdf.raw("3 0 obj\n<<>>\nendobj\n");

  // Notes where the new table starts before writing it, because startxref has to name that offset.
  const auto section = [&](const std::string& entries, const std::string& trailer) {
    PdfWriter copy = pdf;
    const std::size_t at = copy.size();
    copy.raw("xref\n" + entries + "trailer\n<<" + trailer + ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
    return Book(copy.bytes());
  };
  const std::string prev = "/Size 4/Prev " + std::to_string(first);

  struct Case {
    const char* name;
    std::string entries;
    std::string trailer;
    std::map<std::int64_t, std::size_t> objects;
  };
  // A line such as "2 2" gives the first object number and the count of entries after it, so that
  // case places objects 2 and 3 at the same offset. A bad entry, or a count larger than what
  // follows, loses only itself: the good entries and the older table still count. A /Prev that
  // does not point backwards is not followed, which rules out endless loops.
  const Case cases[] = {
      {"update adds an object", "3 1\n" + xrefEntry(three), prev, {{1, one}, {2, two}, {3, three}}},
      {"update moves an object",
       "2 2\n" + xrefEntry(three) + xrefEntry(three),
       prev,
       {{1, one}, {2, three}, {3, three}}},
      {"a free entry hides nothing older",
       "1 1\n" + xrefEntry(0, 'f') + "3 1\n" + xrefEntry(three),
       prev,
       {{1, one}, {2, two}, {3, three}}},
      {"a /Prev at or after its own table ends the chain",
       "3 1\n" + xrefEntry(three),
       "/Size 4/Prev " + std::to_string(three + 1000),
       {{3, three}}},
      {"no /Prev: one section", "3 1\n" + xrefEntry(three), "/Size 4", {{3, three}}},
      {"offset outside the file",
       "3 2\n" + xrefEntry(three) + xrefEntry(999'999),
       prev,
       {{1, one}, {2, two}, {3, three}}},
      {"offset that is not a number",
       "3 2\n" + xrefEntry(three) + "00000x0012 00000 n\r\n",
       prev,
       {{1, one}, {2, two}, {3, three}}},
      {"entries running past the end", "3 1\n" + xrefEntry(three) + "4 9999\n", prev, {{1, one}, {2, two}, {3, three}}},
  };
  for (const auto& c : cases) {
    const Book book = section(c.entries, c.trailer);
    std::map<std::int64_t, std::size_t> objects;
    for (const auto& [number, part] : book.parts) objects[number] = part.at;
    EXPECT_EQ(objects, c.objects) << c.name;
    EXPECT_TRUE(book.parts.begin()->second.use == "00000") << c.name;
  }
}

TEST(IllustratorBook, NewestTrailer) {
  PdfWriter pdf;
  writeDocument(pdf, {.privateData = bytesOf(kText)});
  pdf.table("/Info 1 0 R");
  pdf.object(9, "<<>>");
  // The second table starts here, after object 9, and must be the one the book settles on.
  const std::size_t second = pdf.size();
  pdf.table("/Second true");
  const Book book(pdf.bytes());
  EXPECT_EQ(book.table, second);
  // The end range runs from the trailer keyword through the line break after the closing brackets,
  // so startxref is not part of it. Finding /Second but not /Info shows that the two trailers are
  // not merged.
  const std::string trailer = asText(book.end);
  EXPECT_TRUE(trailer.starts_with("trailer\n<<")) << trailer;
  EXPECT_TRUE(trailer.ends_with(">>\n")) << trailer;
  EXPECT_NE(trailer.find("/Second true"), std::string::npos);
  EXPECT_EQ(trailer.find("/Info"), std::string::npos);
}

TEST(IllustratorBook, Streams) {
  struct Case {
    const char* name;
    std::string object;
    std::optional<std::string> data;
  };
  // One line break after the stream keyword, in any of three forms or missing, is not part of the
  // data. The length must be a direct number after a space, and data that would run past the end
  // of the file is refused instead of shortened.
  const Case cases[] = {
      {"CR LF", "<</Length 5>>stream\r\nhello\r\nendstream", "hello"},
      {"LF", "<</Length 5>>stream\nhello\nendstream", "hello"},
      {"CR", "<</Length 5>>stream\rhello\rendstream", "hello"},
      {"no line break", "<</Length 5>>streamhello endstream", "hello"},
      {"spaces before the digits", "<</Length   5>>stream\r\nhello", "hello"},
      {"indirect length", "<</Length 5 0 R>>stream\r\nhello", std::nullopt},
      {"length past the end", "<</Length 999999>>stream\r\nhello", std::nullopt},
      {"no length", "<</Filter/FlateDecode>>stream\r\nhello", std::nullopt},
      {"no space after /Length", "<</Length/5>>stream\r\nhello", std::nullopt},
      {"stream keyword too far", "<</Length 5/Pad(" + std::string(4100, 'x') + ")>>stream\r\nhello", std::nullopt},
      {"no stream", "<</Length 5>>", std::nullopt},
  };
  for (const auto& c : cases) {
    PdfWriter pdf;
    pdf.object(1, c.object + "\n");
    pdf.table();
    const Book book(pdf.bytes());
    const auto found = book.stream(1);
    ASSERT_EQ(found.has_value(), c.data.has_value()) << c.name;
    // Object 2 is not in the table, so asking for it gives an empty result.
    EXPECT_FALSE(book.stream(2)) << c.name;
    if (!found) continue;
    // The book reports ranges into its own bytes d, not copies, so the text is cut out of d here.
    EXPECT_EQ(asText(book.d.subspan(found->data.from, found->data.size())), *c.data) << c.name;
    const std::string length = asText(book.d.subspan(found->length.from, found->length.size()));
    // Holds because the lengths of the accepted cases have one digit: for "  5" the first
    // character that is not a space is at 2, which is also the last one.
    EXPECT_EQ(length.find_first_not_of(' '), length.size() - 1) << c.name;  // spaces, then the digit
  }
}

TEST(IllustratorBook, PrivateListInKeyOrder) {
  PdfWriter pdf;
  pdf.object(1, "<</Type/Catalog>>");
  // The keys are out of order and separated in different ways, with line breaks even inside a
  // reference. Key 4 has generation 1 and key X has no number, and neither makes it into the list.
  pdf.object(kHolder,
             "<</AIPrivateData2 12 0 R/AIPrivateData10 19 0 R\n/AIPrivateData1 11 0 R /AIPrivateData3\r\n13 \n0  R"
             "/AIPrivateData4 14 1 R/AIPrivateDataX 15 0 R>>");
  pdf.table();
  const auto list = Book(pdf.bytes()).privateList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->holder, kHolder);
  // Sorted by the number in the key: 1, 2, 3, 10 give 11, 12, 13, 19. Sorted as text, key 10 would
  // come before key 2 and the private data would be joined in the wrong order.
  EXPECT_EQ(list->streams, (std::vector<std::int64_t>{11, 12, 13, 19}));
}

TEST(IllustratorBook, ReadNumber) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
    std::size_t after;
  };
  // Spaces and line breaks before the number are skipped, but a tab or a sign is not. At most
  // twelve digits are taken, which keeps the value well inside 64 bits; the thirteenth stays
  // unread, so the cursor stops at 12.
  const Case cases[] = {
      {"12 0 R", 12, 2},
      {"  \r\n7x", 7, 5},
      {"-5", std::nullopt, 0},
      {"+5", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"\t5", std::nullopt, 0},
      {"1234567890123", 123456789012, 12},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    Cursor cursor(view(text), "damaged");
    EXPECT_EQ(readNumber(cursor), c.number) << c.text;
    // The position is checked only after a number was read; where the cursor stands after a
    // failure is left open.
    if (c.number) {
      EXPECT_EQ(cursor.offset(), c.after) << c.text;
    }
  }
}

// How the private data is stored, told from the concatenated private streams.
TEST(IllustratorBook, Classification) {
  const std::string text = kText;
  const Bytes zlib = zlibCompressed(text);
  const std::string head = "%AI9_PrivateDataBegin\n";
  // The data is split into streams of segment bytes. The expected head is what precedes the marker
  // and rest is what follows it, so the marker itself is in neither. Plain data has no head, and
  // its rest is the whole data.
  struct Case {
    std::string name;
    Bytes data;
    std::size_t segment;
    Compression compression;
    std::string head;
    std::string rest;
  };
  std::vector<Case> cases = {
      {"plain", bytesOf(text), 65'536, Compression::plain, "", text},
      {"plain over several streams", bytesOf(text), 50, Compression::plain, "", text},
      {"zlib", zlibPrivate(text), 65'536, Compression::zlib, "", asText(zlib)},
      {"zlib with a head", zlibPrivate(text, head), 65'536, Compression::zlib, head, asText(zlib)},
      {"zlib in one-byte streams", zlibPrivate(text, head), 1, Compression::zlib, head, asText(zlib)},
      {"zstd", stored(Stored::zstd, text), 65'536, Compression::zstd, "", asText(zstdFrame(text))},
  };
  // The marker cut at every place by the end of the first stream.
  for (std::size_t cut = 1; cut < 20; ++cut) {
    // The first stream is just long enough for the head and the first cut bytes of the marker, so
    // the search has to work across the border between streams.
    cases.push_back({"marker cut after " + std::to_string(cut) + " bytes", zlibPrivate(text, head), head.size() + cut,
                     Compression::zlib, head, asText(zlib)});
  }
  // The marker is looked for in the first 64 streams only: here it must end in the 64th.
  const std::string early(620, 'x');
  // With ten bytes per stream, 620 bytes fill 62 streams and the 20-byte marker fills the next
  // two, ending at byte 640. One more byte in front, as in the next case, moves its last byte into
  // stream 65, and the data then counts as plain.
  cases.push_back({"marker ending in stream 64", zlibPrivate(text, early), 10, Compression::zlib, early, asText(zlib)});
  const Bytes late = zlibPrivate(text, early + "x");
  cases.push_back({"marker reaching into stream 65", late, 10, Compression::plain, "", asText(late)});

  for (const auto& c : cases) {
    const Bytes pdf = illustratorPdf({.privateData = c.data, .segment = c.segment});
    const auto data = Book(pdf).privateData();
    EXPECT_EQ(data.compression, c.compression) << c.name;
    EXPECT_EQ(asText(data.head), c.head) << c.name;
    EXPECT_EQ(concat(data.segments), c.rest) << c.name;
    // Leaves out the case where the marker comes too late: its data is still compressed but is
    // taken as plain text, so the link is not expected from it.
    if (c.compression != Compression::plain || c.rest == text) {
      EXPECT_EQ(Illustrator::links(pdf), std::vector<Link>{media("/Users/ann/Art/photo.psd")}) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantrel::testing
