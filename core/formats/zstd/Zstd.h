#pragma once

#include <functional>
#include <vector>

#include "core/formats/zstd/ZstdBad.h"
#include "core/platform/Bytes.h"

// A Zstandard frame decoder (RFC 8878) that works in bounded memory. The decoded bytes are
// handed to the caller where they lie, in the decoder's history or in the input, so that
// none is copied out for a caller that only reads them.
namespace vantrel::Zstd {

// Decodes one frame that may be split across `segments` anywhere (empty segments are
// passed over), calling `consumer` with each block's decoded bytes in order as soon as
// the block is decoded. A view is never empty and lasts only until the call returns.
// Errors thrown by the consumer pass through unchanged.
void decodeFrame(const std::vector<ByteView>& segments, const std::function<void(ByteView)>& consumer);

}  // namespace vantrel::Zstd
