/*
 * Serialises documents front to back into growing buffers, with numbers big-endian. Content that
 * follows its own length is built or measured first, so unusual sizes still get matching lengths.
 * build writes the header, takes the layer data from records and notes field offsets as it goes,
 * so its steps must keep their order. For linked files the data flows from items through
 * descriptor, externalFileLink and entry to linkedData, and linkedFile runs that whole chain.
 */
#include "tests/support/PsdBuilder.h"

#include <algorithm>

#include "core/formats/common/ByteFind.h"
#include "core/formats/common/Cursor.h"
#include "core/formats/common/Utf16.h"

namespace vantrel::testing::psd {
namespace {

int width(Format format) { return format == Format::psb ? 8 : 4; }

using bytes::append;

void padTo(Bytes& out, std::size_t multiple) {
  while (multiple > 1 && out.size() % multiple != 0) out.push_back(0);
}

// A Unicode string: a count of UTF-16 units, then the units, big-endian.
void appendUnicode(Bytes& out, std::string_view value) {
  const Bytes units = utf16::encode(value, utf16::Order::bigEndian);
  appendBE(out, units.size() / 2, 4);
  append(out, units);
}

// An identifier: a length, or 0 for four characters, then the characters.
void appendKey(Bytes& out, std::string_view key) {
  appendBE(out, key.size() == 4 ? 0 : key.size(), 4);
  append(out, key);
}

void appendBlock(Bytes& out, const Block& block, Format format) {
  append(out, block.signature);
  append(out, block.key);
  appendBE(out, block.data.size(), block.wideLength ? 8 : 4);
  // Padding is measured from here, wherever the block lands in the buffer: 5 bytes of data get
  // three zeros in .psb and one in .psd, and the stored length is 5 in both.
  const std::size_t start = out.size();
  append(out, block.data);
  const std::size_t multiple = block.padTo != 0 ? block.padTo : (format == Format::psb ? 4 : 2);
  while ((out.size() - start) % multiple != 0) out.push_back(0);
}

// Run-length (PackBits) rows of one repeated byte.
Bytes packedRow(std::uint64_t length, std::uint8_t value) {
  Bytes out;
  // A run covers at most 128 bytes, so 300 bytes of 0xFF become the pairs 129 255, 129 255 and 213
  // 255, for runs of 128, 128 and 44.
  while (length > 0) {
    const std::uint64_t run = std::min<std::uint64_t>(length, 128);
    if (run == 1) {
      out.push_back(0);  // one literal byte follows
    } else {
      out.push_back(static_cast<std::uint8_t>(257 - run));  // the next byte, run times
    }
    out.push_back(value);
    length -= run;
  }
  return out;
}

}  // namespace

Records records(const std::vector<Layer>& layers, Format format) {
  const int w = width(format);
  Records out;
  appendBE(out.bytes, layers.size(), 2);
  for (const auto& layer : layers) {
    // The 2 is the compression field before the channel's pixels, which take one byte each; the
    // last loop below must write exactly this many bytes.
    const std::uint64_t channelLength = 2 + std::uint64_t{layer.height} * layer.width;
    appendBE(out.bytes, 0, 4);  // top
    appendBE(out.bytes, 0, 4);  // left
    appendBE(out.bytes, layer.height, 4);
    appendBE(out.bytes, layer.width, 4);
    appendBE(out.bytes, layer.channels, 2);
    for (std::uint16_t c = 0; c < layer.channels; ++c) {
      // Five channels get the ids 0, 1, 2, -1 and 3, and -1 is stored as 0xFFFF.
      const int id = c == 3 ? -1 : (c > 3 ? c - 1 : c);  // the fourth is transparency
      appendBE(out.bytes, static_cast<std::uint16_t>(id), 2);
      appendBE(out.bytes, channelLength, w);
    }
    append(out.bytes, "8BIMnorm");
    out.bytes.push_back(255);  // opacity
    out.bytes.push_back(0);    // clipping
    out.bytes.push_back(0);    // flags
    out.bytes.push_back(0);    // filler
    // Taken before the length is written, so the offset points at the length field and not at the
    // data behind it.
    out.extraData.push_back(out.bytes.size());
    Bytes extra;
    appendBE(extra, 0, 4);  // no layer mask
    appendBE(extra, layer.blendingRanges.size(), 4);
    append(extra, layer.blendingRanges);
    // The name: a length byte and the text, padded to a multiple of 4.
    extra.push_back(static_cast<std::uint8_t>(layer.name.size()));
    append(extra, layer.name);
    // The length byte counts towards the multiple: "Layer" takes 6 bytes and gets two zeros.
    for (std::size_t n = layer.name.size() + 1; n % 4 != 0; ++n) extra.push_back(0);
    for (const auto& block : layer.blocks) appendBlock(extra, block, format);
    appendBE(out.bytes, extra.size(), 4);
    append(out.bytes, extra);
  }
  for (const auto& layer : layers) {
    for (std::uint16_t c = 0; c < layer.channels; ++c) {
      appendBE(out.bytes, 0, 2);  // raw
      out.bytes.resize(out.bytes.size() + std::uint64_t{layer.height} * layer.width, layer.fill);
    }
  }
  return out;
}

Built build(const Document& document) {
  const int w = width(document.format);
  Built built;
  Bytes& out = built.bytes;
  append(out, "8BPS");
  appendBE(out, document.format == Format::psb ? 2 : 1, 2);
  appendBE(out, 0, 6);
  appendBE(out, document.channels, 2);
  appendBE(out, document.height, 4);
  appendBE(out, document.width, 4);
  appendBE(out, document.bits, 2);
  appendBE(out, 3, 2);  // RGB
  appendBE(out, document.colourModeData.size(), 4);
  append(out, document.colourModeData);
  appendBE(out, document.imageResources.size(), 4);
  append(out, document.imageResources);

  built.layout.layerAndMask = out.size();
  if (!document.layerSection) {
    appendBE(out, 0, w);
  } else {
    Bytes section;
    auto body = records(document.layers, document.format);
    // Padded before it is measured, so the layer info length is even and includes the filler byte.
    padTo(body.bytes, 2);
    appendBE(section, body.bytes.size(), w);
    append(section, body.bytes);
    appendBE(section, 0, 4);  // no global layer mask
    for (const auto& block : document.blocks) appendBlock(section, block, document.format);
    appendBE(out, section.size(), w);
    built.layout.layerInfo = out.size();
    // The offsets from records start at the layer count, w bytes past the layer info length. In a
    // .psd with a default first layer and no mode data or resources, the layer info length is at
    // 38 and the first extra data length at 38 + 4 + 56 = 98.
    for (const auto at : body.extraData) built.layout.extraData.push_back(out.size() + w + at);
    append(out, section);
  }

  built.layout.merged = out.size();
  const std::uint64_t rows = std::uint64_t{document.channels} * document.height;
  const std::uint64_t rowBytes = (std::uint64_t{document.bits} * document.width + 7) / 8;
  switch (document.merged) {
    case Compression::raw:
      appendBE(out, 0, 2);
      out.resize(out.size() + rows * rowBytes, document.fill);
      break;
    case Compression::rle: {
      appendBE(out, 1, 2);
      // Rows all hold the same fill, so one packed row serves for each; the table of row lengths
      // must be complete before the first row.
      const Bytes row = packedRow(rowBytes, document.fill);
      for (std::uint64_t r = 0; r < rows; ++r) appendBE(out, row.size(), document.format == Format::psb ? 4 : 2);
      for (std::uint64_t r = 0; r < rows; ++r) append(out, row);
      break;
    }
    case Compression::zip:
      appendBE(out, 2, 2);
      append(out, "\x78\x9c");
      break;
  }
  return built;
}

Item text(std::string key, std::string_view value) {
  Bytes bytes;
  const Bytes units = utf16::encode(value, utf16::Order::bigEndian);
  // The count includes the closing zero: "a" becomes count 2, then the bytes 00 61 00 00.
  appendBE(bytes, units.size() / 2 + 1, 4);
  append(bytes, units);
  appendBE(bytes, 0, 2);
  return Item{std::move(key), "TEXT", std::move(bytes)};
}

Item integer(std::string key, std::int32_t value) {
  Bytes bytes;
  appendBE(bytes, static_cast<std::uint32_t>(value), 4);
  return Item{std::move(key), "long", std::move(bytes)};
}

Item alias(std::string key, Bytes value) {
  Bytes bytes;
  appendBE(bytes, value.size(), 4);
  append(bytes, value);
  return Item{std::move(key), "alis", std::move(bytes)};
}

// descriptor copies the value as it stands, so it must already begin with the count or length its
// type calls for.
Item item(std::string key, std::string type, Bytes value) {
  return Item{std::move(key), std::move(type), std::move(value)};
}

Bytes descriptor(std::string_view classId, const std::vector<Item>& items) {
  Bytes out;
  appendUnicode(out, "");
  appendKey(out, classId);
  appendBE(out, items.size(), 4);
  for (const auto& each : items) {
    appendKey(out, each.key);
    append(out, each.type);
    append(out, each.value);
  }
  return out;
}

Bytes externalFileLink(const FileLink& link) {
  std::vector<Item> items{integer("descVersion", 2), text("Nm  ", link.name), text("fullPath", link.fullPath)};
  if (link.originalPath) items.push_back(text("originalPath", *link.originalPath));
  if (link.relPath) items.push_back(text("relPath", *link.relPath));
  if (link.alias) items.push_back(alias("alis", Bytes(24, 0xA1)));
  Bytes out;
  appendBE(out, 16, 4);  // descriptor version
  append(out, descriptor("ExternalFileLink", items));
  return out;
}

// Type, file type and creator are written without a length, so each must be four characters long;
// the id's length has to fit in one byte.
Bytes entry(const Entry& entry) {
  Bytes out;
  append(out, entry.type);
  appendBE(out, entry.version, 4);
  out.push_back(static_cast<std::uint8_t>(entry.id.size()));
  append(out, entry.id);
  appendUnicode(out, entry.name);
  append(out, entry.fileType);
  append(out, entry.creator);
  appendBE(out, entry.file.size(), 8);
  out.push_back(0);  // no file-open descriptor
  if (entry.type == "liFE") {
    append(out, entry.descriptor);
    if (entry.version > 3) {
      appendBE(out, 2024, 4);
      for (const int part : {5, 17, 9, 30}) out.push_back(static_cast<std::uint8_t>(part));
      // The integer has the same bits as the IEEE 754 double 40.0, which is how the value is
      // stored.
      appendBE(out, 0x4044000000000000, 8);  // 40.0 seconds
      appendBE(out, 1234, 8);                // the file's size
    }
  }
  append(out, entry.file);
  // These trailers add up: version 5 ends after the child document, while version 7 carries all
  // three.
  if (entry.version >= 5) appendUnicode(out, "");  // child document
  if (entry.version >= 6) appendBE(out, 0, 8);     // asset modification time
  if (entry.version >= 7) out.push_back(0);        // asset locked state
  return out;
}

Bytes linkedData(const std::vector<Bytes>& entries) {
  Bytes out;
  for (const auto& each : entries) {
    // The length leaves out the padding: a first entry of 13 bytes makes 8 + 13 = 21 bytes, then
    // three zeros, so the next length starts at 24.
    appendBE(out, each.size(), 8);
    append(out, each);
    padTo(out, 4);
  }
  return out;
}

Bytes linkedFile(const FileLink& link) {
  Entry file;
  file.name = link.name;
  file.descriptor = externalFileLink(link);
  return linkedData({entry(file)});
}

}  // namespace vantrel::testing::psd
