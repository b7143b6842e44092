#pragma once

#include <exception>

namespace vantrel::Zstd {

// Any malformed, unsupported or truncated input, with the check that refused it. It
// never leaves the formats layer: the readers that decode Zstandard turn it into their
// own ReadError.
struct Bad : std::exception {
  enum class Reason {
    cutShort,   // the frame ends before its last block
    header,     // not a frame, a reserved bit or block type, or a window above 256 MiB
    tooLarge,   // a block, its literals or its output above 131072 bytes
    section,    // a part of a compressed block runs past it or leaves bytes over
    table,      // a Huffman or FSE table description that is invalid or missing
    bitstream,  // a bit stream that is empty, ends in a zero byte, runs out or has bits over
    sequence,   // a sequence reaching past the literals or before the history
  };

  explicit Bad(Reason why) : reason(why) {}
  const char* what() const noexcept override { return "damaged Zstandard frame"; }

  Reason reason;
};

}  // namespace vantrel::Zstd
