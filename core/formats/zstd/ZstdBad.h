#pragma once

#include <exception>

namespace vantrel::Zstd {

// Any malformed, unsupported or truncated input. Carries nothing.
struct Bad : std::exception {
  const char* what() const noexcept override { return "damaged Zstandard frame"; }
};

}  // namespace vantrel::Zstd
