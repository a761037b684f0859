// The Secret Service as the kit's keychain.
//
// Items are stored in the default collection under a schema with two string attributes,
// "service" and "account", so `secret-tool lookup service S account K` finds them too.
// Storing replaces an item with the same attributes: one item per (service, account).
// The secret travels as bytes and never passes through a log or a file of ours.

#include <libsecret/secret.h>

#include <memory>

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

// An item the keyring keeps locked (its collection wasn't unlocked, and no prompt could
// do it) can't be read or removed: that is a failure, never an absent item.
KeychainError lockedError() {
  return KeychainError(KeychainError::interactionNotAllowed,
                       "the keyring holding the item is locked");
}

struct ServiceRef {
  void operator()(SecretService* service) const { g_object_unref(service); }
};
using ServiceHandle = std::unique_ptr<SecretService, ServiceRef>;

struct ItemList {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemsHandle = std::unique_ptr<GList, ItemList>;

// Every item of the (service, account) pair, locked ones included; locked items are
// offered to the keyring for unlocking first, which may prompt the user.
std::expected<ItemsHandle, KeychainError> findItems(const KeychainItem& item,
                                                   SecretSearchFlags extra) {
  GError* error = nullptr;
  ServiceHandle service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (error) return std::unexpected(takeError(error));
  if (!service) return std::unexpected(KeychainError(-1, std::nullopt));
  GHashTable* attributes = secret_attributes_build(itemSchema(), "service", item.service.c_str(),
                                                   "account", item.account.c_str(), nullptr);
  GList* found = secret_service_search_sync(
      service.get(), itemSchema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra), nullptr,
      &error);
  g_hash_table_unref(attributes);
  ItemsHandle items(found);
  if (error) return std::unexpected(takeError(error));
  for (GList* at = items.get(); at; at = at->next)
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return std::unexpected(lockedError());
  return items;
}

class SecretServiceBackend final : public KeychainBackend {
 public:
  std::expected<std::optional<Bytes>, KeychainError> copy(const KeychainItem& item) override {
    auto items = findItems(item, SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return std::unexpected(std::move(items.error()));
    if (!*items) return std::optional<Bytes>();
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->get()->data));
    // An unlocked item whose secret didn't come back can't be told from an empty one.
    if (!value) return std::unexpected(lockedError());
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
    // Nothing is removed unless every copy can be: a sign-out must not report tokens gone
    // while one stays behind.
    auto items = findItems(item, SECRET_SEARCH_NONE);
    if (!items) return std::unexpected(std::move(items.error()));
    for (GList* at = items->get(); at; at = at->next) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(SECRET_ITEM(at->data), nullptr, &error)) {
        if (error) return std::unexpected(takeError(error));
        return std::unexpected(KeychainError(-1, std::nullopt));
      }
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<KeychainBackend> secretServiceBackend() {
  static std::shared_ptr<KeychainBackend> backend = std::make_shared<SecretServiceBackend>();
  return backend;
}

}  // namespace zembrot::kit
