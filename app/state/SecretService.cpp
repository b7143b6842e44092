#include "app/state/SecretService.h"

#include <libsecret/secret.h>

namespace vantrel {
namespace {

// The attributes that name an item; the schema's name keeps our items apart from other
// programs' items with the same attribute names.
const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema made{};
    made.name = "app.vantrel.Vantrel.Password";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &kSchema;
}

// The error's text may name the bus or the keyring, never the secret: it is only dropped.
void dropError(GError* error) {
  if (error != nullptr) g_error_free(error);
}

}  // namespace

std::optional<std::string> SecretService::read(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  dropError(error);
  if (found == nullptr) return std::nullopt;
  std::string secret(found);
  secret_password_free(found);
  return secret;
}

bool SecretService::store(const std::string& service, const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, service.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  dropError(error);
  return stored != FALSE;
}

void SecretService::remove(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  dropError(error);
}

}  // namespace vantrel
