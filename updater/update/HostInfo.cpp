/*
 * Reads the installed application's Info.json in two steps. readInfoKeys is lenient and returns
 * whatever texts it finds, while readHostInfo insists on the keys an update needs, checks their
 * form and throws Refused at the first that fails. buildNumber is shared with the feed reader, so
 * installed and offered builds follow the same rule and can be compared.
 */
#include "updater/update/HostInfo.h"

#include <sodium.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "updater/update/Fetch.h"
#include "updater/update/Refused.h"

namespace vantrel::update {

InfoKeys readInfoKeys(const std::filesystem::path& folder) {
  InfoKeys keys;
  std::ifstream file(folder / "Info.json", std::ios::binary);
  if (!file) return keys;
  std::ostringstream text;
  text << file.rdbuf();
  // Broken JSON gives a discarded value instead of an exception, so it ends like a missing file,
  // with all keys empty.
  const auto info = nlohmann::json::parse(text.str(), nullptr, false);
  if (!info.is_object()) return keys;
  const auto textOf = [&](const char* key) -> std::optional<std::string> {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  keys.identifier = textOf("identifier");
  keys.version = textOf("version");
  keys.build = textOf("build");
  keys.executable = textOf("executable");
  keys.feed = textOf("feed");
  keys.publicKey = textOf("publicKey");
  return keys;
}

// Eighteen nines stay below 2^63, so the loop needs no overflow check. "205" grows as 2, 20, 205;
// "007" equals 7, and "1.2" or an empty text gives none.
std::optional<std::uint64_t> buildNumber(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

namespace {

[[noreturn]] void missingKey(const char* key) {
  throw Refused(Refusal::noInfo, std::string("This copy's Info.json has no ") + key + ".");
}

}  // namespace

HostInfo readHostInfo(const std::filesystem::path& folder) {
  // Checked here because readInfoKeys returns the same empty keys for an absent file as for an
  // unreadable one.
  if (!std::filesystem::is_regular_file(folder / "Info.json")) {
    throw Refused(Refusal::noInfo, "This copy has no Info.json in " + folder.string() + ".");
  }
  const InfoKeys keys = readInfoKeys(folder);
  HostInfo host;
  if (!keys.identifier || keys.identifier->empty()) missingKey("identifier");
  host.identifier = *keys.identifier;
  // The version is only text, so its absence is tolerated; comparisons use the build number.
  host.version = keys.version.value_or("?");
  if (!keys.build) missingKey("build number");
  const auto number = buildNumber(*keys.build);
  if (!number) throw Refused(Refusal::noInfo, "This copy's build number \"" + *keys.build + "\" is not a number.");
  host.build = *keys.build;
  host.buildNumber = *number;
  // A slash is refused so that the value stays a plain file name and cannot point into another
  // folder.
  if (!keys.executable || keys.executable->empty() || keys.executable->find('/') != std::string::npos) {
    missingKey("program name");
  }
  host.executable = *keys.executable;
  if (!keys.feed) missingKey("update feed");
  if (!allowedProtocol(*keys.feed)) {
    throw Refused(Refusal::badFeedAddress, "The update feed's address must be an HTTPS address.");
  }
  host.feed = *keys.feed;
  if (!keys.publicKey) missingKey("update key");
  std::size_t length = 0;
  // Decodes straight into the 32-byte array. A shorter key would decode without error and leave
  // zeros at the end, hence the length comparison.
  if (sodium_init() < 0 ||
      sodium_base642bin(host.publicKey.data(), host.publicKey.size(), keys.publicKey->data(), keys.publicKey->size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != host.publicKey.size()) {
    throw Refused(Refusal::badPublicKey, "This copy's update key is not an Ed25519 public key.");
  }
  return host;
}

}  // namespace vantrel::update
