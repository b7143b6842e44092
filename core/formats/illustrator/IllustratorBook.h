#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/common/Cursor.h"
#include "core/platform/Bytes.h"

namespace vantrel {

namespace Illustrator {

// The sentences an Illustrator document is refused with.
inline constexpr const char* kNotFull = "This isn't a full Illustrator file.";
inline constexpr const char* kCutShort = "This Illustrator file is cut short.";
inline constexpr const char* kPassword = "This Illustrator file has a password.";
inline constexpr const char* kDamaged = "This Illustrator file is damaged.";
inline constexpr const char* kTooOld =
    "This file is from a very old Illustrator. Open it, save it again, then relink it.";

inline constexpr std::string_view kZstdMarker = "%AI24_ZStandard_Data";
inline constexpr std::string_view kZlibMarker = "%AI12_CompressedData";

// How the concatenated private data of a document is stored.
enum class Compression {
  zstd,   // a Zstandard frame follows kZstdMarker at the very start
  zlib,   // a zlib stream follows kZlibMarker
  plain,  // the text itself; also every old document that is not a PDF
};

// The private data of a document. For zlib, `head` is the text before the marker and
// the segments are what follows it; otherwise `head` is empty. The segments view the
// document's bytes, which must outlive this value.
struct PrivateData {
  Compression compression = Compression::plain;
  Bytes head;
  std::vector<ByteView> segments;
};

}  // namespace Illustrator

// The light parse of an Illustrator document's PDF body: where each live object begins
// and the newest trailer. Nothing else of the PDF is resolved. The book views the
// document's bytes and does not own them; they must outlive it. Plain value, one owner.
struct Book {
  // A byte range [from, to) inside the document.
  struct Range {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t size() const { return to - from; }
  };
  struct Part {
    std::size_t at = 0;  // where the object begins, as its table entry says
    std::string use;     // the entry's five-character generation field
  };
  struct Stream {
    Range length;  // the digits of the dictionary's direct "/Length"
    Range data;
  };
  struct PrivateList {
    std::int64_t holder = 0;            // the object holding the "/AIPrivateData" keys
    std::vector<std::int64_t> streams;  // the private-data streams, in key order
  };

  // Throws ReadError::unreadable when the document is not a readable Illustrator file.
  explicit Book(ByteView bytes);

  ByteView d;
  bool isPDF = false;
  std::map<std::int64_t, Part> parts;  // in-use objects of the cross-reference tables; newest wins
  std::size_t table = 0;               // offset of the newest cross-reference table
  ByteView end;                        // the newest trailer, up to "startxref"

  // The stream of object `number`, when its dictionary is within 4 KiB of its start and
  // has a direct length that stays inside the document.
  std::optional<Stream> stream(std::int64_t number) const;
  // The live object that holds "/AIPrivateData1" and the streams it names. Nothing when
  // no live object holds the keys; throws the damaged error when two live objects do.
  std::optional<PrivateList> privateList() const;
  // Throws ReadError::unreadable when the private data cannot be found.
  Illustrator::PrivateData privateData() const;
};

// Skips spaces, CR and LF, then reads at most 12 decimal digits; nothing when there is
// no digit. Signs are never read.
std::optional<std::int64_t> readNumber(Cursor& at);

}  // namespace vantrel
