// The Secret Service as the kit's keychain.
//
// Items are stored in the default collection under a schema with two string attributes,
// "service" and "account", so `secret-tool lookup service S account K` finds them too.
// Storing replaces an item with the same attributes: one item per (service, account).
// The secret travels as bytes and never passes through a log or a file of ours.

#include <libsecret/secret.h>

#include "zembrot/kit/secure_store.h"

namespace zembrot::kit {

namespace {

const SecretSchema* itemSchema() {
  static const SecretSchema schema = {
      "com.zembrot.kit.Item",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

KeychainError takeError(GError* error) {
  std::optional<std::string> message;
  if (error->message && *error->message) message = error->message;
  KeychainError failure(static_cast<std::int32_t>(error->code), std::move(message));
  g_error_free(error);
  return failure;
}

class SecretServiceBackend final : public KeychainBackend {
 public:
  std::expected<std::optional<Bytes>, KeychainError> copy(const KeychainItem& item) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        itemSchema(), nullptr, &error, "service", item.service.c_str(), "account",
        item.account.c_str(), nullptr);
    if (error) {
      if (value) secret_value_unref(value);
      return std::unexpected(takeError(error));
    }
    if (!value) return std::optional<Bytes>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Bytes copy(bytes, bytes + length);
    secret_value_unref(value);
    return std::optional<Bytes>(std::move(copy));
  }

  std::expected<void, KeychainError> store(const KeychainItem& item,
                                           std::span<const std::uint8_t> bytes) override {
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                          static_cast<gssize>(bytes.size()),
                                          "application/octet-stream");
    std::string label = item.service + " " + item.account;
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(
        itemSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
        "service", item.service.c_str(), "account", item.account.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return std::unexpected(takeError(error));
    if (!stored) return std::unexpected(KeychainError(-1, std::nullopt));
    return {};
  }

  std::expected<void, KeychainError> remove(const KeychainItem& item) override {
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clear_sync(itemSchema(), nullptr, &error, "service", item.service.c_str(),
                               "account", item.account.c_str(), nullptr);
    if (error) return std::unexpected(takeError(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<KeychainBackend> secretServiceBackend() {
  static std::shared_ptr<KeychainBackend> backend = std::make_shared<SecretServiceBackend>();
  return backend;
}

}  // namespace zembrot::kit
