#pragma once

#include <array>
#include <filesystem>

#include "updater/update/Updater.h"

namespace vantrel::update {

// Checks a downloaded archive against its feed item, in this order: its size, its SHA-256,
// then its Ed25519 signature by `publicKey` over the whole file. Nothing reads the archive
// for its contents before all three pass. Throws Refused (wrongSize, wrongSha256,
// badSignature, fileError). Thread-safe.
void checkArchive(const std::filesystem::path& archive, const Item& item,
                  const std::array<unsigned char, 32>& publicKey);

}  // namespace vantrel::update
