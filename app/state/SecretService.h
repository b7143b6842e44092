#pragma once

#include "app/state/Keychain.h"

namespace vantrel {

// The keychain of the desktop: the Secret Service on the session bus, through libsecret,
// as a password item in the default collection labelled with the service and carrying
// the service and account as its attributes. Without a Secret Service every call answers
// nothing or false; there is no other place a secret would go. Stateless; any thread.
class SecretService : public Keychain {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override;
  bool store(const std::string& service, const std::string& account, const std::string& secret) override;
  void remove(const std::string& service, const std::string& account) override;
};

}  // namespace vantrel
