#pragma once

#include <optional>
#include <string>

namespace vantrel {

// Where the application keeps a secret (the Dropbox refresh token): one item per service
// and account. Calls may block on the system's keyring, so they are made from background
// jobs, never on the main thread; an implementation is safe to call from any thread, one
// call at a time. Secrets never reach a log or a message from here.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // The secret kept for the pair, or nothing (none kept, or no keyring to ask).
  virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
  // Keeps `secret` for the pair, in place of any kept before; false when no keyring
  // took it (nothing is written anywhere else).
  virtual bool store(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Forgets the pair's secret; nothing when none is kept or no keyring answers.
  virtual void remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace vantrel
