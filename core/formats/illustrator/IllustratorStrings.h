#pragma once

#include <string>
#include <string_view>

#include "core/platform/Bytes.h"

// The PostScript string bodies of an Illustrator private text, and the ASCII folding its
// document-files lists use.
namespace vantrel::Illustrator {

// Undoes PostScript escapes: "\ddd" (three octal digits inside the body) is one byte,
// a backslash before any other byte stands for that byte, a final backslash for itself.
// The bytes read as UTF-8, or as Mac OS Roman when they are not valid UTF-8.
std::string psText(ByteView body);

// Decomposes canonically (NFD) and puts a backslash before "(", ")" and "\"; nothing
// else is escaped.
std::string psEscaped(std::string_view text);

// Decomposes canonically (NFD) and drops every scalar of value 128 or more, so an
// accented letter keeps its base letter.
std::string asciiOnly(std::string_view text);

// Mac OS Roman bytes as UTF-8.
std::string macRoman(ByteView bytes);

}  // namespace vantrel::Illustrator
