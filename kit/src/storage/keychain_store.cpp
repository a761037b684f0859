#include "zembrot/kit/configuration.h"
#include "zembrot/kit/log.h"
#include "zembrot/kit/secure_store.h"

namespace zembrot::kit {

KeychainError::KeychainError(std::int32_t status, std::optional<std::string> systemMessage)
    : status_(status),
      description_("Keychain error " + std::to_string(status) + ": " +
                   (systemMessage ? *systemMessage : std::string("unknown error"))) {}

KeychainStore::KeychainStore(std::string service, std::optional<std::string> accessGroup)
    : KeychainStore(std::move(service), std::move(accessGroup), secretServiceBackend(),
                    secretServiceBackend()) {}

KeychainStore::KeychainStore(const ZembrotConfiguration& configuration)
    : KeychainStore(configuration.keychainService, configuration.keychainAccessGroup) {}

KeychainStore::KeychainStore(std::string service, std::optional<std::string> accessGroup,
                             std::shared_ptr<KeychainBackend> dataProtectionKeychain,
                             std::shared_ptr<KeychainBackend> loginKeychain)
    : service_(std::move(service)),
      accessGroup_(std::move(accessGroup)),
      dataProtectionKeychain_(std::move(dataProtectionKeychain)),
      loginKeychain_(std::move(loginKeychain)) {}

bool KeychainStore::useLegacyKeychain() const {
  std::lock_guard guard(lock_);
  return useLegacyKeychain_;
}

// Runs `body` in the data-protection keychain until that keychain refuses this process
// for lack of entitlement; from then on, for the rest of the store's life, in the login
// keychain. Each operation tries each keychain at most once. The lock is never held
// across a keychain call, so two operations racing on a fresh store may both meet the
// refusal and both log it.
template <class Body>
auto KeychainStore::perform(Body&& body) {
  if (!useLegacyKeychain()) {
    auto result = body(*dataProtectionKeychain_);
    if (result || result.error().status() != KeychainError::missingEntitlement) return result;
    {
      std::lock_guard guard(lock_);
      useLegacyKeychain_ = true;
    }
    Logger::zembrot().log(
        "Not entitled to the data protection keychain; using the login keychain (unsigned or "
        "ad-hoc build).");
  }
  return body(*loginKeychain_);
}

std::optional<Bytes> KeychainStore::data(std::string_view key) {
  KeychainItem item{service_, std::string(key)};
  auto result = perform([&](KeychainBackend& keychain) { return keychain.copy(item); });
  if (!result) throw result.error();
  return std::move(*result);
}

void KeychainStore::setData(std::span<const std::uint8_t> bytes, std::string_view key) {
  KeychainItem item{service_, std::string(key)};
  auto result = perform([&](KeychainBackend& keychain) { return keychain.store(item, bytes); });
  if (!result) throw result.error();
}

void KeychainStore::removeData(std::string_view key) {
  KeychainItem item{service_, std::string(key)};
  auto result = perform([&](KeychainBackend& keychain) { return keychain.remove(item); });
  if (!result) throw result.error();
}

}  // namespace zembrot::kit
