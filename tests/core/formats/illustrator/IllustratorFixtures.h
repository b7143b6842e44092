#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/Link.h"
#include "core/platform/Bytes.h"
#include "tests/support/IllustratorBuilder.h"
#include "tests/support/ZstdReference.h"

// Helpers shared by the Illustrator tests: private data in each stored form, and short
// ways to say which links are expected.
namespace vantrel::testing {

enum class Stored { plain, zlib, zstd };

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline const char* name(Stored stored) {
  switch (stored) {
    case Stored::plain:
      return "plain";
    case Stored::zlib:
      return "zlib";
    case Stored::zstd:
      return "zstd";
  }
  return "?";
}

// A Zstandard frame made by the reference library.
inline Bytes zstdFrame(std::string_view text) {
  const ByteView input(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return referenceFrame(input, {});
}

// The private data as Illustrator stores `text`; `head` is used by zlib only.
inline Bytes stored(Stored how, std::string_view text, std::string_view head = "") {
  switch (how) {
    case Stored::plain:
      return bytesOf(text);
    case Stored::zlib:
      return zlibPrivate(text, head);
    case Stored::zstd: {
      const std::string_view marker = "%AI24_ZStandard_Data";
      Bytes out(marker.begin(), marker.end());
      const Bytes frame = zstdFrame(text);
      out.insert(out.end(), frame.begin(), frame.end());
      return out;
    }
  }
  return {};
}

inline Link media(std::string path, std::optional<int> up = std::nullopt, std::optional<int> tail = std::nullopt) {
  return Link(std::move(path), Link::Use::media, Link::Entry::file, up, tail);
}

}  // namespace vantrel::testing
