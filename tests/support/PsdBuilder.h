#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/Bytes.h"

// Builds Photoshop documents (.psd, and the large format .psb) from the format's public
// description: header, colour mode data, image resources, the layer and mask section with
// layer records, channel image data and tagged blocks, and the merged image data (raw or
// run-length). Also the parts that linked smart objects are made of: descriptors, the
// "ExternalFileLink" descriptor and the entries of linked-layer blocks.
namespace vantrel::testing::psd {

enum class Format { psd, psb };
enum class Compression { raw, rle, zip };

// A tagged block ("additional layer information").
struct Block {
  std::string key;
  Bytes data{};
  std::string signature = "8BIM";
  bool wideLength = false;  // an 8-byte length, as the large format gives some keys
  // Zero bytes after the data up to a multiple of this, not counted in the length; 0 for
  // the format's own: 2 in .psd, 4 in .psb.
  std::size_t padTo = 0;
};

struct Layer {
  std::string name = "Layer";
  std::uint32_t height = 2;
  std::uint32_t width = 2;
  std::uint16_t channels = 4;  // red, green, blue and transparency
  std::uint8_t fill = 0x80;
  Bytes blendingRanges{};
  std::vector<Block> blocks{};
};

struct Document {
  Format format = Format::psd;
  std::uint16_t channels = 3;
  std::uint32_t height = 2;
  std::uint32_t width = 2;
  std::uint16_t bits = 8;
  Bytes colourModeData;
  Bytes imageResources;
  bool layerSection = true;  // false: the layer and mask section is empty
  std::vector<Layer> layers;
  std::vector<Block> blocks{};  // the document's own tagged blocks, after the global mask info
  Compression merged = Compression::raw;
  std::uint8_t fill = 0xFF;
};

// Offsets of the fields that enclose blocks, for tests that watch them change.
struct Layout {
  std::size_t layerAndMask = 0;        // the layer and mask information length
  std::size_t layerInfo = 0;           // the layer info length
  std::vector<std::size_t> extraData;  // each layer record's extra data length
  std::size_t merged = 0;              // the merged image data's compression field
};

struct Built {
  Bytes bytes;
  Layout layout;
};

Built build(const Document& document);

// The layer records and channel image data of a layer info section, after its count, as
// "Lr16" and "Lr32" blocks keep them. `extraData` are offsets inside `bytes`.
struct Records {
  Bytes bytes;
  std::vector<std::size_t> extraData;
};
Records records(const std::vector<Layer>& layers, Format format);

// One descriptor item: key, type and the value's bytes.
struct Item {
  std::string key;
  std::string type;
  Bytes value{};
};
Item text(std::string key, std::string_view value);  // with the closing zero unit
Item integer(std::string key, std::int32_t value);   // "long"
Item alias(std::string key, Bytes value);            // "alis"
Item item(std::string key, std::string type, Bytes value);

// A descriptor: empty name, class identifier, item count, items.
Bytes descriptor(std::string_view classId, const std::vector<Item>& items);

// The descriptor of an external linked file, with its 4-byte descriptor version:
// "descVersion", "Nm  ", "fullPath", then "originalPath", "relPath" and an alias when given.
struct FileLink {
  std::string fullPath;
  std::optional<std::string> relPath{};
  std::optional<std::string> originalPath{};
  std::string name = "a.png";
  bool alias = false;
};
Bytes externalFileLink(const FileLink& link);

// One entry of a linked-layer block (the entry's data, without its 8-byte length).
struct Entry {
  std::string type = "liFE";  // "liFD" embeds the file, "liFA" is an alias
  std::uint32_t version = 7;
  std::string id = "5f0c1d2e-id";
  std::string name = "a.png";
  std::string fileType = "png ";
  std::string creator = "8BIM";
  Bytes descriptor{};  // "liFE": the linked file's descriptor, with its version
  Bytes file{};        // "liFD": the embedded file
};
Bytes entry(const Entry& entry);

// Linked-layer block data: each entry's 8-byte length, the entry, zero padding to 4.
Bytes linkedData(const std::vector<Bytes>& entries);

// An "ExternalFileLink" entry for one path, as a "lnk2" block holds it.
Bytes linkedFile(const FileLink& link);

}  // namespace vantrel::testing::psd
