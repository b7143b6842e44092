#include "core/files/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace vantrel {
namespace {

// The library sets itself up on the process's first thread, before main. Set up on first
// use, it could be on a kept worker thread, and the error state its setup leaves there
// would outlive the library's own cleanup at exit.
[[maybe_unused]] const bool kCryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

}  // namespace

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
