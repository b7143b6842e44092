#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::update {

// The keys of an application folder's Info.json that the layer reads (Updater.h lists
// them), as texts: none where the file, the key or a text value is missing.
struct InfoKeys {
  std::optional<std::string> identifier, version, build, executable, feed, publicKey;
};
InfoKeys readInfoKeys(const std::filesystem::path& folder);

// A build number: decimal digits only, at most 18 of them (so it fits 64 bits).
std::optional<std::uint64_t> buildNumber(const std::string& text);

// The installed folder's facts, all present and well formed; what `start` reads.
struct HostInfo {
  std::string identifier;
  std::string version;
  std::string build;
  std::uint64_t buildNumber = 0;
  std::string executable;
  std::string feed;
  std::array<unsigned char, 32> publicKey{};
};
// Throws Refused (noInfo, badFeedAddress, badPublicKey).
HostInfo readHostInfo(const std::filesystem::path& folder);

}  // namespace vantrel::update
