#include "core/files/Digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace vantrel {

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available.");
  }
}

void Sha256::add(ByteView bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

Digest Sha256::finish() {
  Digest out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), out.data(), &length);
  return out;
}

std::string sha256Hex(const Digest& digest) {
  std::string out;
  out.reserve(digest.size() * 2);
  char pair[3];
  for (const auto byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

Digest sha256(ByteView bytes) {
  Sha256 hasher;
  hasher.add(bytes);
  return hasher.finish();
}

}  // namespace vantrel
