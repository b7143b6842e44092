/*
 * Reads the whole downloaded archive into memory once and holds that one copy against the size,
 * checksum and signature its feed item states, turning each mismatch or read failure into a
 * Refused with its own reason.
 */
#include "updater/update/ArchiveCheck.h"

#include <sodium.h>
#include <sys/stat.h>

#include "core/platform/FileError.h"
#include "core/platform/SafeFiles.h"
#include "updater/update/Refused.h"

namespace vantrel::update {

void checkArchive(const std::filesystem::path& archive, const Item& item,
                  const std::array<unsigned char, 32>& publicKey) {
  if (sodium_init() < 0) throw Refused(Refusal::badSignature, "The signature check could not start.");
  FileBytes bytes;
  try {
    bytes = SafeFiles::readWhole(archive.string());
  } catch (const FileError& error) {
    throw Refused(Refusal::fileError, error.what());
  }
  // Comes before the hashing, so a truncated file is reported by its length rather than as a
  // checksum mismatch.
  if (bytes.size() != item.size) {
    throw Refused(Refusal::wrongSize, "The downloaded update is " + std::to_string(bytes.size()) +
                                          " bytes long, not the " + std::to_string(item.size) +
                                          " bytes its feed states.");
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  // sodium_bin2hex writes lower-case digits and the comparison is exact, so this relies on
  // readItem having refused upper-case checksums.
  if (item.sha256 != hex)
    throw Refused(Refusal::wrongSha256, "The downloaded update does not match its SHA-256 checksum.");
  unsigned char signature[crypto_sign_BYTES];
  std::size_t length = 0;
  // A short text also decodes without error, so the length is compared before the verification
  // reads all 64 bytes of `signature`.
  if (sodium_base642bin(signature, sizeof signature, item.signature.data(), item.signature.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != sizeof signature ||
      crypto_sign_verify_detached(signature, bytes.data(), bytes.size(), publicKey.data()) != 0) {
    throw Refused(Refusal::badSignature, "The downloaded update's signature is not valid.");
  }
}

}  // namespace vantrel::update
