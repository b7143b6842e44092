/*
 * Runs both ends of an OAuth 2.0 authorization-code sign-in with PKCE: the address of the consent
 * page, and the exchange of the code that comes back for a refresh token. page() puts only a hash
 * of the proof in the address, while finish() sends the proof itself, so both must be given the
 * same proof, key and redirect. Neither stores these values, so the caller has to hold on to them
 * in between.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>

#include "core/files/Digest.h"
#include "core/files/ReadError.h"
#include "core/online/Dropbox.h"

namespace vantrel {

namespace {

constexpr std::string_view kAuthorizePage = "https://www.dropbox.com/oauth2/authorize";

// Query values escaped as URL query items are: all but the unreserved characters, and
// ":" and "/" which a query may hold as they are (a space becomes %20, never "+").
std::string queryEscaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // Unsigned, so that a byte above 127 prints as two digits: 0xC3 gives %C3, where a negative
    // char would widen to FFFFFFC3.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/';
    if (plain) {
      out += c;
    } else {
      // Room for the percent sign, two digits and the closing zero.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

std::string Dropbox::secret() {
  // 32 random bytes become 64 characters from 0-9 and A-F, which pass through queryEscaped
  // unchanged.
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw ReadError::unreadable("Vantrel couldn't start the sign-in. Try again.");
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string Dropbox::challenge(std::string_view proof) {
  const Digest digest = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(proof.data()), proof.size()));
  // 32 digest bytes encode to 44 characters, and EVP_EncodeBlock adds a zero byte after them.
  // Dropping the single "=" of padding leaves 43.
  std::array<unsigned char, 64> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
  std::string out(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
  // PKCE asks for the URL-safe Base64 alphabet without padding.
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (out.ends_with('=')) out.pop_back();
  return out;
}

std::string Dropbox::page(const std::string& key, const std::string& proof, const std::string& state,
                          const std::string& redirect) {
  // Sorted by name.
  const std::pair<std::string_view, std::string> fields[] = {
      {"client_id", key},
      {"code_challenge", challenge(proof)},
      {"code_challenge_method", "S256"},
      {"redirect_uri", redirect},
      {"response_type", "code"},
      {"scope", std::string(scopes)},
      {"state", state},
      {"token_access_type", "offline"},
  };
  std::string url(kAuthorizePage);
  char separator = '?';
  for (const auto& [name, value] : fields) {
    url += separator;
    url += name;
    url += '=';
    url += queryEscaped(value);
    separator = '&';
  }
  return url;
}

std::string Dropbox::finish(const std::string& key, const std::string& code, const std::string& proof,
                            const std::string& redirect, const Cancel& cancel) {
  const Json answer = tokenRequest({{"grant_type", "authorization_code"},
                                    {"code", code},
                                    {"client_id", key},
                                    {"code_verifier", proof},
                                    {"redirect_uri", redirect}},
                                   cancel, baseURLs().api);
  // A usable answer can still lack this token, so its presence and type are checked before it is
  // read.
  const auto token = answer.find("refresh_token");
  if (token == answer.end() || !token->is_string()) {
    throw ReadError::unreadable("Dropbox didn't finish the sign-in. Try again.");
  }
  return token->get<std::string>();
}

}  // namespace vantrel
