#include "tests/support/IllustratorBuilder.h"

#include <algorithm>
#include <cstdio>

#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"

namespace vantrel::testing {

namespace {

using bytes::append;

std::string entry(std::size_t offset) {
  char line[21];
  std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
  return std::string(line, 20);
}

// The section's objects in order of number, and their numbers, led by 0 (the head of the
// free list) in the first section.
std::vector<std::int64_t> sortedNumbers(std::vector<std::pair<std::int64_t, std::size_t>>& section, bool first) {
  std::sort(section.begin(), section.end());
  std::vector<std::int64_t> numbers;
  if (first) numbers.push_back(0);
  for (const auto& object : section) numbers.push_back(object.first);
  return numbers;
}

// Runs of consecutive object numbers: (first, count).
std::vector<std::pair<std::int64_t, std::int64_t>> runs(const std::vector<std::int64_t>& numbers) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const std::int64_t number : numbers) {
    if (!out.empty() && out.back().first + out.back().second == number) {
      ++out.back().second;
    } else {
      out.emplace_back(number, 1);
    }
  }
  return out;
}

}  // namespace

std::string placedBlock(const PlacedBlock& block) {
  const std::string& lb = block.lineBreak;
  std::string out = "%AI5_BeginPlace" + lb;
  for (int i = 0; i < block.linesBefore; ++i) out += "[ 1 0 0 1 " + std::to_string(i) + " 0 ] 0 0 200 100 Xh" + lb;
  out += "(" + block.path + ")`" + lb;
  out += block.include ? "%%IncludeFile:" + *block.include + lb : "0 Xm" + lb;
  if (block.relative) {
    out += "%AI28_BeginPlacedRelativePath" + lb + "(" + *block.relative + ")" + lb;
    out += "%AI28_EndPlacedRelativePath" + lb;
  }
  out += "%AI5_EndPlace" + lb;
  return out;
}

std::string filler(std::size_t size) {
  static const std::string kDrawing = "0 0 m\n100 100 L\n1 0 0 RG\nS\n";
  std::string out;
  out.reserve(size + kDrawing.size());
  while (out.size() < size) out += kDrawing;
  out.resize(size);
  return out;
}

std::string privateText(const std::vector<PlacedBlock>& blocks, const std::vector<std::string>& files) {
  std::string out =
      "%!PS-Adobe-3.0 \n%%Creator: Adobe Illustrator(R) 24.0\n%%AI8_CreatorVersion: 24.0.0\n"
      "%%For: (Ann) ()\n%%Title: (art.ai)\n";
  for (std::size_t i = 0; i < files.size(); ++i) out += (i == 0 ? "%%DocumentFiles:" : "%%+") + files[i] + "\n";
  out += "%%BoundingBox: 0 0 612 792\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  for (const auto& block : blocks) {
    out += filler(64);
    out += placedBlock(block);
  }
  out += "%%PageTrailer\n%%Trailer\n%%EOF\n";
  return out;
}

Bytes zlibPrivate(std::string_view text, std::string_view head) {
  Bytes out;
  append(out, head);
  append(out, "%AI12_CompressedData");
  const Bytes packed = zlibCompressed(text);
  append(out, packed);
  return out;
}

PdfWriter::PdfWriter(std::string header) { append(out_, header); }

PdfWriter& PdfWriter::object(std::int64_t number, std::string_view body) {
  section_.emplace_back(number, out_.size());
  largest_ = std::max(largest_, number);
  append(out_, std::to_string(number) + " 0 obj\n");
  append(out_, body);
  append(out_, "\nendobj\n");
  return *this;
}

PdfWriter& PdfWriter::stream(std::int64_t number, std::string_view dict, ByteView data) {
  section_.emplace_back(number, out_.size());
  largest_ = std::max(largest_, number);
  append(out_, std::to_string(number) + " 0 obj\n<<" + std::string(dict) + "/Length " + std::to_string(data.size()) +
                   ">>stream\r\n");
  append(out_, data);
  append(out_, "\r\nendstream\nendobj\n");
  return *this;
}

PdfWriter& PdfWriter::raw(std::string_view bytes) {
  append(out_, bytes);
  return *this;
}

std::string PdfWriter::trailerKeys(std::string_view extra) const {
  std::string keys = "/Size " + std::to_string(largest_ + 1) +
                     "/Root 1 0 R/ID[<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]";
  keys += extra;
  if (previous_) keys += "/Prev " + std::to_string(*previous_);
  return keys;
}

PdfWriter& PdfWriter::table(std::string_view extra) {
  const std::size_t at = out_.size();
  const std::vector<std::int64_t> numbers = sortedNumbers(section_, !previous_);
  append(out_, "xref\n");
  std::size_t next = 0;
  for (const auto& [first, count] : runs(numbers)) {
    append(out_, std::to_string(first) + " " + std::to_string(count) + "\n");
    for (std::int64_t i = 0; i < count; ++i) {
      if (first + i == 0 && !previous_) {
        append(out_, "0000000000 65535 f\r\n");
      } else {
        append(out_, entry(section_[next++].second));
      }
    }
  }
  append(out_, "trailer\n<<" + trailerKeys(extra) + ">>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
  previous_ = at;
  section_.clear();
  return *this;
}

PdfWriter& PdfWriter::xrefStream(std::string_view extra) {
  const std::int64_t self = largest_ + 1;
  largest_ = self;
  const std::size_t at = out_.size();
  section_.emplace_back(self, at);
  const std::vector<std::int64_t> numbers = sortedNumbers(section_, !previous_);

  Bytes data;  // W [1 4 2]: type, offset, generation
  std::size_t next = 0;
  for (const std::int64_t number : numbers) {
    std::size_t offset = 0;
    std::uint8_t type = 0;
    std::uint16_t generation = 65535;
    if (number != 0 || previous_) {
      offset = section_[next++].second;
      type = 1;
      generation = 0;
    }
    data.push_back(type);
    appendBE(data, offset, 4);
    appendBE(data, generation, 2);
  }
  std::string index;
  for (const auto& [first, count] : runs(numbers)) index += std::to_string(first) + " " + std::to_string(count) + " ";
  append(out_, std::to_string(self) + " 0 obj\n<</Type/XRef/W[1 4 2]/Index[" + index + "]" + trailerKeys(extra) +
                   "/Length " + std::to_string(data.size()) + ">>stream\r\n");
  append(out_, data);
  append(out_, "\r\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n");
  previous_ = at;
  section_.clear();
  return *this;
}

std::string holderBody(std::size_t streams, std::int64_t first, std::string_view keys) {
  std::string out = "<</AIMetaData " + std::to_string(kPostScript) + " 0 R";
  for (std::size_t i = 0; i < streams; ++i) {
    out +=
        "/AIPrivateData" + std::to_string(i + 1) + " " + std::to_string(first + static_cast<std::int64_t>(i)) + " 0 R";
  }
  out += std::string(keys) + "/NumBlock " + std::to_string(streams) + ">>";
  return out;
}

void writeDocument(PdfWriter& pdf, const AiDocument& doc) {
  // The private data cut into streams: the first of `first` bytes when given, then of
  // `segment` bytes; one empty stream for no data.
  const ByteView all(doc.privateData);
  std::vector<ByteView> pieces;
  for (std::size_t at = 0; at < all.size() || pieces.empty();) {
    const std::size_t size = pieces.empty() && doc.first > 0 ? doc.first : doc.segment;
    pieces.push_back(all.subspan(at, std::min(size, all.size() - at)));
    at += pieces.back().size();
  }
  const std::string holder = holderBody(pieces.size(), kFirstPrivate, doc.holderKeys);

  pdf.object(1, doc.xmp.empty() ? "<</Type/Catalog/Pages 2 0 R>>" : "<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R>>");
  pdf.object(2, "<</Type/Pages/Kids[4 0 R]/Count 1>>");
  if (!doc.xmp.empty()) pdf.stream(3, "/Type/Metadata/Subtype/XML", view(doc.xmp));
  pdf.object(4,
             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 8 0 R/Resources<<>>"
             "/PieceInfo<</Illustrator 5 0 R>>>>");
  pdf.object(5, "<</LastModified(D:20240101120000Z)/Private 6 0 R>>");
  if (!doc.holderLast) pdf.object(kHolder, holder);
  pdf.stream(kPostScript, "", view(doc.postscript));
  pdf.stream(8, "", view(std::string("q Q\n")));
  for (std::size_t i = 0; i < pieces.size(); ++i)
    pdf.stream(kFirstPrivate + static_cast<std::int64_t>(i), "", pieces[i]);
  if (doc.holderLast) pdf.object(kHolder, holder);
}

Bytes illustratorPdf(const AiDocument& doc) {
  PdfWriter pdf;
  writeDocument(pdf, doc);
  pdf.table(doc.trailerExtra);
  return pdf.bytes();
}

}  // namespace vantrel::testing
