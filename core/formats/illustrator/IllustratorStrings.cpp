/*
 * Converts between the string bodies of the private text and UTF-8. The placed-file scan decodes
 * each path with psText before asking its handler, then writes a new path back through psEscaped,
 * or through asciiOnly for the include line. Both writers decompose first, so a path can return in
 * different bytes than it was read from.
 */
#include "core/formats/illustrator/IllustratorStrings.h"

#include <array>
#include <cstdint>

#include "core/formats/common/Cursor.h"
#include "core/formats/common/Utf16.h"
#include "core/formats/illustrator/IllustratorBook.h"
#include "core/platform/Text.h"

namespace vantrel::Illustrator {

namespace {

// The scalars of bytes 0x80 to 0xFF in Mac OS Roman (0xDB is the euro sign).
constexpr std::array<std::uint16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool isOctal(std::uint8_t c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string macRoman(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t c : bytes) utf16::appendUtf8(out, c < 0x80 ? c : kMacRoman[c - 0x80]);
  return out;
}

std::string psText(ByteView body) {
  Bytes raw;
  raw.reserve(body.size());
  Cursor c(body, kDamaged);
  while (!c.atEnd()) {
    const std::uint8_t byte = c.u8();
    if (byte != '\\' || c.atEnd()) {
      raw.push_back(byte);
      continue;
    }
    const ByteView next = c.rest();
    if (next.size() >= 3 && isOctal(next[0]) && isOctal(next[1]) && isOctal(next[2])) {
      // "\216" gives 2*64 + 1*8 + 6 = 142, byte 0x8E; the mask wraps values above "\377", so
      // "\400" becomes 0.
      const int value = (next[0] - '0') * 64 + (next[1] - '0') * 8 + (next[2] - '0');
      raw.push_back(static_cast<std::uint8_t>(value & 0xFF));
      c.skip(3);
    } else {
      // With fewer than three octal digits only the backslash goes: "\12" yields "12", and "\n"
      // yields the letter n.
      raw.push_back(c.u8());
    }
  }
  // Validity is judged on the whole unescaped text, so characters escaped byte by byte are joined
  // first, and one invalid byte turns everything to Mac OS Roman.
  std::string decoded = asText(raw);
  if (text::isValidUtf8(decoded)) return decoded;
  return macRoman(raw);
}

std::string psEscaped(std::string_view input) {
  const std::string decomposed = text::nfd(input);
  std::string out;
  out.reserve(decomposed.size() + 8);
  // Going byte by byte is enough, since UTF-8 multi-byte sequences hold no byte below 0x80.
  for (const char c : decomposed) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string asciiOnly(std::string_view input) {
  std::string out;
  for (const char c : text::nfd(input)) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be kept without the
    // cast.
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

}  // namespace vantrel::Illustrator
