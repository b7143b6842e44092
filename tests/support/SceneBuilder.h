#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/platform/Bytes.h"

// Builds Cinema 4D scenes as far as the reader looks at them: the frame, the short and
// long strings that hold texts, the markers that stand before them and "net.maxon.nbm"
// records. Everything between the pieces is filler the reader passes over.
namespace vantrel::testing::c4d {

// A short string's text: 8-bit, or UTF-16 little-endian; its count in one or two bytes.
enum class Text { latin1, utf16 };
enum class Count { one, two };

class Scene {
 public:
  Scene();  // "QC4DC4D6" and filler up to offset 16, where strings may begin

  // Each returns the offset of the string's type byte (or of the byte 83).
  std::size_t shortString(std::string_view text, Text form = Text::latin1, Count count = Count::one);
  // The text's own bytes, for a text that is not UTF-8.
  std::size_t shortBytes(const Bytes& text, std::uint8_t type);
  std::size_t longString(std::string_view text);

  // Markers, to be written right before the string they mark.
  void relativeMarker();                   // "relative"
  void fileMarker();                       // the byte 4, then "file"
  void typeMarker();                       // 3 seven bytes and 0 three bytes before the string
  void outputMarker(bool second = false);  // 13 B1 (or 14 56) seven and six bytes before

  // An nbm record: the byte 80, its 4-byte length, then its signature; `close` patches
  // the length to reach the current end.
  void openNbm();
  void closeNbm();

  // A URL of the content library, as node materials keep textures in nbm records: the
  // byte 3 that opens the URL, its scheme "asset" written out (05 'asset') or, for the
  // later URLs of a record, referred back to by six bytes (see `schemeReference`); then the
  // library id (such as "file_e064f2af574478a8~.jpg") and the query naming the library
  // item, each after its 2-byte big-endian length. Returns the offset of the id's length.
  enum class Scheme { written, referred };
  std::size_t assetUrl(std::string_view id, std::string_view query, Scheme scheme);
  // A URL of any other scheme whose name is `path`, referred back to in the same way.
  std::size_t referredUrl(std::string_view path);

  void filler(std::size_t count = 4);  // bytes the scan never takes for a string
  void raw(const Bytes& bytes);

  std::size_t size() const { return bytes_.size(); }
  // The scene with its end: filler and the closing bytes 02 02.
  Bytes bytes() const;

 private:
  // The six bytes of the next reference back to a scheme. Saved scenes write different
  // ones from URL to URL; only their fourth byte is 0 in all of them. Each call gives
  // another.
  Bytes schemeReference();

  Bytes bytes_;
  std::vector<std::size_t> open_;
  std::size_t references_ = 0;
};

}  // namespace vantrel::testing::c4d
