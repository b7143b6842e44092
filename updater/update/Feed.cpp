/*
 * Turns the text of an update feed into checked items and picks the one to install. parseFeed
 * demands the outer shape and throws without it, while readItem judges each entry alone and drops
 * those it cannot use. What passes has a numeric build, an absolute address and a well-formed
 * checksum and signature, which the later download and archive check build on. newestItem then
 * compares builds as numbers, not as texts.
 */
#include "updater/update/Feed.h"

#include <sodium.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "updater/update/Fetch.h"
#include "updater/update/HostInfo.h"
#include "updater/update/Refused.h"

namespace vantrel::update {

namespace {

// True for an empty text as well; readItem checks the length of 64 separately.
bool isLowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Tests the form only: base64 that decodes to exactly 64 bytes. Whether the signature matches the
// archive is decided in checkArchive.
bool isSignature(const std::string& text) {
  unsigned char bytes[crypto_sign_BYTES];
  std::size_t length = 0;
  return sodium_base642bin(bytes, sizeof bytes, text.data(), text.size(), nullptr, &length, nullptr,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         length == sizeof bytes;
}

std::optional<Item> readItem(const nlohmann::json& entry, const std::string& feedAddress) {
  if (!entry.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  Item item;
  const auto version = text("version");
  const auto build = text("build");
  const auto url = text("url");
  const auto sha256 = text("sha256");
  const auto signature = text("signature");
  const auto size = entry.find("size");
  // is_number_unsigned accepts only a non-negative JSON integer, so -1, 12.5 and "12" each drop
  // the item.
  if (!version || !build || !url || !sha256 || !signature || size == entry.end() || !size->is_number_unsigned()) {
    return std::nullopt;
  }
  const auto number = buildNumber(*build);
  const auto address = resolveAddress(feedAddress, *url);
  if (!number || !address || sha256->size() != 64 || !isLowerHex(*sha256) || !isSignature(*signature)) {
    return std::nullopt;
  }
  item.version = *version;
  item.build = *build;
  item.buildNumber = *number;
  item.url = *address;
  item.size = size->get<std::uint64_t>();
  item.sha256 = *sha256;
  item.signature = *signature;
  // A missing channel leaves the text empty, which newestItem takes as the default channel. One of
  // the wrong type drops the item, since ignoring it would offer the item to everybody.
  if (const auto channel = entry.find("channel"); channel != entry.end()) {
    if (!channel->is_string()) return std::nullopt;
    item.channel = channel->get<std::string>();
  }
  item.notes = text("notes").value_or("");
  // A size the transfer's 64-bit signed counters cannot hold is no archive.
  if (item.size == 0 || item.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return item;
}

}  // namespace

std::vector<Item> parseFeed(std::string_view text, const std::string& feedAddress) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is no object and so
  // ends in the badFeed below.
  const auto feed = nlohmann::json::parse(text, nullptr, false);
  const auto items = feed.is_object() ? feed.find("items") : feed.end();
  if (!feed.is_object() || items == feed.end() || !items->is_array()) {
    throw Refused(Refusal::badFeed, "The update feed is not a feed of updates.");
  }
  std::vector<Item> found;
  for (const auto& entry : *items) {
    if (auto item = readItem(entry, feedAddress)) found.push_back(std::move(*item));
  }
  return found;
}

std::optional<Item> newestItem(const std::vector<Item>& items, std::uint64_t installedBuild,
                               const std::set<std::string>& channels) {
  const Item* best = nullptr;
  for (const Item& item : items) {
    // With build 40 installed and items 41, 43 on an unlisted channel, and 42, the loop skips 43,
    // takes 41, then replaces it with 42.
    if (item.buildNumber <= installedBuild) continue;
    if (!item.channel.empty() && !channels.contains(item.channel)) continue;
    if (best == nullptr || item.buildNumber > best->buildNumber) best = &item;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace vantrel::update
