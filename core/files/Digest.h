#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/platform/Bytes.h"

struct evp_md_ctx_st;

namespace vantrel {

using Digest = std::array<std::uint8_t, 32>;

// One SHA-256 digest fed piece by piece. One owner.
class Sha256 {
 public:
  Sha256();
  void add(ByteView bytes);
  Digest finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// 64 lowercase hexadecimal digits, two per byte in byte order (0x0A 0xFF → "0aff…").
std::string sha256Hex(const Digest& digest);
Digest sha256(ByteView bytes);

}  // namespace vantrel
