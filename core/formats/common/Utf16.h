#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/Bytes.h"

// UTF-16 and ISO Latin 1 as project files store their texts; UTF-8 on our side.
namespace vantrel::utf16 {

enum class Order { bigEndian, littleEndian };

// Nothing for an odd byte count or an unpaired surrogate.
std::optional<std::string> decode(ByteView bytes, Order order);

// Bytes that are not valid UTF-8 are written as U+FFFD.
Bytes encode(std::string_view text, Order order);

// Every byte is the scalar value of the same number.
std::string fromLatin1(ByteView bytes);

// Appends the UTF-8 bytes of one scalar value.
void appendUtf8(std::string& out, char32_t scalar);

}  // namespace vantrel::utf16
