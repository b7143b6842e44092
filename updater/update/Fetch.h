#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::update {

// The HTTP of the layer, through libcurl: HTTPS with the peer verified, or plain HTTP to
// 127.0.0.1 only (the loopback feed a test starts); no redirects, no proxy for loopback.
// Safe from any thread; each call blocks until done. A set `stop` cuts a transfer short.

// "https" or "http" when `address` may be fetched, none otherwise.
std::optional<std::string> allowedProtocol(const std::string& address);

// `reference` (absolute, or relative to `base`) as an absolute address; none when either is
// not an address.
std::optional<std::string> resolveAddress(const std::string& base, const std::string& reference);

// The body of a 200 answer, at most `cap` bytes. Throws Refused(feedUnreachable).
std::string fetchText(const std::string& address, std::size_t cap, const std::atomic<bool>& stop);

// Writes the body of a 200 answer into the new file `to`, refusing to write more than `cap`
// bytes. Throws Refused: downloadFailed, or wrongSize when the body is longer than `cap`.
void fetchFile(const std::string& address, const std::filesystem::path& to, std::uint64_t cap,
               const std::atomic<bool>& stop);

}  // namespace vantrel::update
