#pragma once

#include <functional>
#include <vector>

#include "core/formats/zstd/ZstdBad.h"
#include "core/platform/Bytes.h"

// A Zstandard frame decoder (RFC 8878) that works in bounded memory: decoded blocks are
// appended to the caller's buffer, and the caller's consumer empties its front whenever
// the buffer has grown past 2 MiB.
namespace vantrel::Zstd {

inline constexpr std::size_t kHandOff = 2'097'152;

// Decodes one frame that may be split across `segments` anywhere (empty segments are
// passed over). After each block, when `output` holds more than kHandOff bytes,
// `consumer(output)` is called once; it removes what it used from the front. The
// consumer is never called for the end: after a normal return the caller finishes
// what is left in `output`. Errors thrown by the consumer pass through unchanged.
void decodeFrame(const std::vector<ByteView>& segments, Bytes& output, const std::function<void(Bytes&)>& consumer);

}  // namespace vantrel::Zstd
