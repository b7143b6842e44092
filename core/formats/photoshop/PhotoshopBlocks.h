#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/ByteSource.h"
#include "core/platform/Bytes.h"

// The part of the Photoshop module that both the reader and the writer use: the list of
// tagged blocks that can hold links, and the search for links inside a block's data.
// Internal to the module and its tests; no state.
namespace vantrel::Photoshop {

inline constexpr const char* kNotPhotoshop = "This isn't a Photoshop file.";
inline constexpr const char* kDamaged = "This Photoshop file is damaged or cut short.";

// A length field of the document: unsigned big-endian, 4 or 8 bytes wide.
struct Size {
  std::size_t at = 0;
  int wide = 4;
};

inline std::uint64_t roundUp4(std::uint64_t value) { return (value + 3) & ~std::uint64_t{3}; }

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A tagged block whose data can hold links: keys beginning with "lnk" (linked layers)
// and "PxSc".
struct Block {
  std::string key;          // the four bytes of the key as they stand
  Range body;               // the data, padding not included
  std::vector<Size> sizes;  // every length that counts the data: outermost first, its own last
  // The end of the zero bytes after the data that pad it to a multiple of 4 from its start
  // (never past the enclosing section): a writer that pads the data itself takes their place.
  std::size_t padded = 0;
};

// The blocks in the order the walk meets them: the layers' blocks in record order (also
// those of the layer records that "Lr16" and "Lr32" keep), then the document's. Throws
// ReadError::unreadable(kNotPhotoshop or kDamaged); also checks that the merged image data
// is complete, without reading it. From a source, only the sections and records that lead
// to the blocks are read (FileError when the read itself fails).
std::vector<Block> blocks(ByteSource& document);
std::vector<Block> blocks(ByteView document);

// The links that the "fullPath" texts of `data` name, in order, duplicates kept.
std::vector<Link> scan(ByteView data);

struct TextValue {
  std::string value;    // zero characters trimmed from both ends
  std::size_t end = 0;  // the offset after the last unit
};

// The text that follows `key` and "TEXT" (a count of UTF-16 units, then the units,
// big-endian), the first such key that lies inside [from, to); nothing when there is none,
// when the units do not fit in `data` or are more than 8191, or when they are not UTF-16.
std::optional<TextValue> textValue(ByteView data, std::string_view key, std::size_t from, std::size_t to);

}  // namespace vantrel::Photoshop
