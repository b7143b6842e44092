#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Bytes.h"
#include "tests/support/Deflate.h"

// Builders for Illustrator documents made from the public PDF layout: a PDF writer with
// table sections, incremental updates and cross-reference streams, and Illustrator's
// private text with its placed-file blocks.
namespace vantrel::testing {

// One placed-file block of a private text. Bodies are PostScript string bodies as
// stored (escapes already in them).
struct PlacedBlock {
  std::string path{};
  std::optional<std::string> include{};   // the text after "%%IncludeFile:"
  std::optional<std::string> relative{};  // the relative location's body, e.g. "../Art/"
  int linesBefore = 2;                    // lines between the marker and the path line
  std::string lineBreak = "\n";
};

std::string placedBlock(const PlacedBlock& block);

// A private text: a PostScript-style header whose "%%DocumentFiles:" list names `files`
// (no list when empty), then the blocks, each after a little drawing text.
std::string privateText(const std::vector<PlacedBlock>& blocks, const std::vector<std::string>& files = {});

// Drawing text without any block, `size` bytes long.
std::string filler(std::size_t size);

// Private data as Illustrator stores a zlib-compressed text: head, marker, zlib stream.
Bytes zlibPrivate(std::string_view text, std::string_view head = "");

// Writes a PDF object by object. Objects go into the current section; each section ends
// with a table (or a cross-reference stream) and a trailer, later sections naming the
// earlier ones with "/Prev", as an incremental update does.
class PdfWriter {
 public:
  explicit PdfWriter(std::string header = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");

  PdfWriter& object(std::int64_t number, std::string_view body);
  // A stream object whose dictionary holds `dict` and a direct "/Length".
  PdfWriter& stream(std::int64_t number, std::string_view dict, ByteView data);
  PdfWriter& raw(std::string_view bytes);

  // Ends the current section with a table and a trailer holding `extra`.
  PdfWriter& table(std::string_view extra = "");
  // Ends the current section with a cross-reference stream instead.
  PdfWriter& xrefStream(std::string_view extra = "");

  const Bytes& bytes() const { return out_; }
  std::size_t size() const { return out_.size(); }
  // The largest object number written so far.
  std::int64_t largest() const { return largest_; }

 private:
  std::string trailerKeys(std::string_view extra) const;

  Bytes out_;
  std::vector<std::pair<std::int64_t, std::size_t>> section_;  // (number, offset)
  std::optional<std::size_t> previous_;                        // the last section's offset
  std::int64_t largest_ = 0;
};

// A minimal Illustrator PDF: catalogue, pages, one page whose piece dictionary leads to
// the holder of the private-data keys, an optional PostScript header stream and XMP
// packet, and the private data cut into streams.
struct AiDocument {
  Bytes privateData{};
  std::size_t segment = 65'536;  // bytes per private stream
  std::size_t first = 0;         // bytes of the first private stream; 0: as the others
  std::string postscript = "%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 24.0\n%%EndComments\n";
  std::string xmp{};  // no metadata stream when empty
  std::string holderKeys = "/ContainerVersion 12/CreatorVersion 24/RoundtripStreamType 1/RoundtripVersion 24";
  std::string trailerExtra{};
  bool holderLast = false;  // write the holder after every other object
};

// Object numbers of the documents `illustratorPdf` writes.
inline constexpr std::int64_t kHolder = 6;
inline constexpr std::int64_t kPostScript = 7;
inline constexpr std::int64_t kFirstPrivate = 10;

// Writes every object of the document into `pdf` (no table yet), with the holder naming
// the private streams.
void writeDocument(PdfWriter& pdf, const AiDocument& doc);
// The document with one table and trailer.
Bytes illustratorPdf(const AiDocument& doc);

// The holder dictionary for private streams numbered from `first`.
std::string holderBody(std::size_t streams, std::int64_t first, std::string_view keys);

}  // namespace vantrel::testing
