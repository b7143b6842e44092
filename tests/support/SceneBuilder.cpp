/*
 * Assembles a scene in one growing buffer: each call appends its piece at the end, so the order of
 * calls is the layout of the scene. The calls that write strings and URLs return offsets into that
 * buffer, and these hold in the finished scene because bytes() only adds to the end of a copy.
 * Open nbm records wait on a stack until their length is known. References to a scheme come from a
 * counter, so the same calls give the same bytes.
 */
#include "tests/support/SceneBuilder.h"

#include <algorithm>
#include <iterator>

#include "core/formats/common/Cursor.h"
#include "core/formats/common/Utf16.h"

namespace vantrel::testing::c4d {
namespace {

constexpr std::uint8_t kFiller = 0xEE;

// First and last bytes of scheme references seen in saved scenes.
constexpr std::uint8_t kReferenceFirst[] = {0x0E, 0x1D, 0x21, 0x23, 0x2A, 0x2C, 0x3B,
                                            0x3E, 0x41, 0x44, 0x45, 0x46, 0x49, 0x7B};
constexpr std::uint8_t kReferenceLast[] = {0x72, 0xA4, 0x6C, 0xE8, 0xB4, 0x98, 0x99, 0xF3};

}  // namespace

Scene::Scene() : bytes_(16, kFiller) {
  const std::string_view frame = "QC4DC4D6";
  std::copy(frame.begin(), frame.end(), bytes_.begin());
}

std::size_t Scene::shortString(std::string_view text, Text form, Count count) {
  const Bytes encoded =
      form == Text::utf16 ? utf16::encode(text, utf16::Order::littleEndian) : Bytes(text.begin(), text.end());
  std::uint8_t type = form == Text::utf16 ? 4 : 0;
  if (count == Count::two) type |= 1;
  return shortBytes(encoded, type);
}

// Bit 2 of the type marks UTF-16, whose count is in 2-byte units: three letters take 6 bytes but
// count as 3. Bit 0 adds the high byte of the count; without it only the low 8 bits are written,
// so a text of 300 needs it (2C 01).
std::size_t Scene::shortBytes(const Bytes& text, std::uint8_t type) {
  const std::size_t start = bytes_.size();
  const std::size_t length = (type & 4) != 0 ? text.size() / 2 : text.size();
  bytes_.push_back(type);
  bytes_.push_back(static_cast<std::uint8_t>(length & 0xFF));
  if ((type & 1) != 0) bytes_.push_back(static_cast<std::uint8_t>(length >> 8));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return start;
}

std::size_t Scene::longString(std::string_view text) {
  const std::size_t start = bytes_.size();
  const Bytes encoded = utf16::encode(text, utf16::Order::bigEndian);
  bytes_.push_back(0x83);
  // Counts encoded bytes, not UTF-16 units as shortBytes does.
  appendBE(bytes_, encoded.size(), 4);
  bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
  return start;
}

void Scene::relativeMarker() {
  const std::string_view marker = "relative";
  bytes_.insert(bytes_.end(), marker.begin(), marker.end());
}

void Scene::fileMarker() {
  // Split in two because a hex escape runs on through hex digits: "\x04file" would begin with the
  // single character 4F.
  const std::string_view marker =
      "\x04"
      "file";
  bytes_.insert(bytes_.end(), marker.begin(), marker.end());
}

void Scene::typeMarker() { bytes_.insert(bytes_.end(), {3, kFiller, kFiller, kFiller, 0, kFiller, kFiller}); }

void Scene::outputMarker(bool second) {
  if (second) {
    bytes_.insert(bytes_.end(), {0x14, 0x56});
  } else {
    bytes_.insert(bytes_.end(), {0x13, 0xB1});
  }
  bytes_.insert(bytes_.end(), 5, kFiller);
}

void Scene::openNbm() {
  bytes_.push_back(0x80);
  appendBE(bytes_, 0, 4);
  // Remembers the offset just after the length field, so the signature counts towards the length.
  open_.push_back(bytes_.size());
  const std::string_view signature = "\xFFMAXON\x11net.maxon.nbm";
  bytes_.insert(bytes_.end(), signature.begin(), signature.end());
}

void Scene::closeNbm() {
  // Needs an open record, as back() on an empty vector is undefined. The newest record closes
  // first. One opened at offset 16 starts at 21; closed at once, it gets its signature's 20 bytes
  // as length at offset 17.
  const std::size_t start = open_.back();
  open_.pop_back();
  putBE(bytes_, start - 4, bytes_.size() - start, 4);
}

std::size_t Scene::assetUrl(std::string_view id, std::string_view query, Scheme scheme) {
  bytes_.push_back(3);
  if (scheme == Scheme::written) {
    const std::string_view written =
        "\x05"
        "asset";
    bytes_.insert(bytes_.end(), written.begin(), written.end());
  } else {
    raw(schemeReference());
  }
  const std::size_t start = bytes_.size();
  for (const auto text : {id, query}) {
    appendBE(bytes_, text.size(), 2);
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  return start;
}

std::size_t Scene::referredUrl(std::string_view path) {
  bytes_.push_back(3);
  raw(schemeReference());
  const std::size_t start = bytes_.size();
  appendBE(bytes_, path.size(), 2);
  bytes_.insert(bytes_.end(), path.begin(), path.end());
  return start;
}

// The parts cycle at different speeds, so a whole reference comes round again only after 26,880
// calls. The second call (n = 1) gives 1D 25 01 00 11 A4.
Bytes Scene::schemeReference() {
  const std::size_t n = references_++;
  return {kReferenceFirst[n % std::size(kReferenceFirst)],
          static_cast<std::uint8_t>(n * 37),
          static_cast<std::uint8_t>(n % 3),
          0,
          static_cast<std::uint8_t>(0x10 + n % 5),
          kReferenceLast[n % std::size(kReferenceLast)]};
}

void Scene::filler(std::size_t count) { bytes_.insert(bytes_.end(), count, kFiller); }

void Scene::raw(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

Bytes Scene::bytes() const {
  Bytes out = bytes_;
  out.insert(out.end(), 8, kFiller);
  out.push_back(2);
  out.push_back(2);
  return out;
}

}  // namespace vantrel::testing::c4d
