#pragma once
// Where the kit keeps its secrets: small binary items addressed by a string key.
//
// The operations throw: `KeychainError` for a failure of the keychain, and
// `JSONDecodingError` from `value` for an item that is not JSON of the asked type (the
// item stays). Nothing is ever written in the clear as a fallback, and no secret is
// logged.

#include <cstdint>
#include <exception>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "zembrot/kit/json_coding.h"
#include "zembrot/kit/values.h"

namespace zembrot::kit {

struct ZembrotConfiguration;

class SecureStore {
 public:
  virtual ~SecureStore() = default;

  // The bytes stored under the key, or none.
  virtual std::optional<Bytes> data(std::string_view key) = 0;
  // Stores the bytes under the key, replacing what was there.
  virtual void setData(std::span<const std::uint8_t> bytes, std::string_view key) = 0;
  // Forgets the key; forgetting an absent key is no error.
  virtual void removeData(std::string_view key) = 0;

  // The item as a T; none when there is no item (nothing is decoded then).
  template <JSONDecodable T>
  std::optional<T> value(std::string_view key) {
    auto bytes = data(key);
    if (!bytes) return std::nullopt;
    auto decoded = JSONCoding::decode<T>(textOf(*bytes));
    if (!decoded) throw JSONDecodingError(decoded.error());
    return std::move(*decoded);
  }

  // Stores the value as compact JSON.
  template <JSONEncodable T>
  void setValue(const T& value, std::string_view key) {
    std::string text = JSONCoding::encode(value);
    setData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), key);
  }
};

// A failure of the keychain. `status` is the code of the failed call; equal statuses make
// equal errors.
class KeychainError : public std::exception {
 public:
  // The preferred keychain refuses a process that is not entitled to it.
  static constexpr std::int32_t missingEntitlement = -34018;
  // The keychain is locked and can't ask the user to unlock it.
  static constexpr std::int32_t interactionNotAllowed = -25308;

  KeychainError(std::int32_t status, std::optional<std::string> systemMessage);

  std::int32_t status() const { return status_; }
  // "Keychain error <status>: <system message>", or "…: unknown error" without one.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const KeychainError& a, const KeychainError& b) {
    return a.status_ == b.status_;
  }

 private:
  std::int32_t status_;
  std::string description_;
};

// The items an operation addresses: every item of the store carries its service, and
// one item per account.
struct KeychainItem {
  std::string service;
  std::string account;
};

// One keychain the store can work in. Absent items are no failure: `copy` answers none,
// `remove` succeeds.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;
  virtual std::expected<std::optional<Bytes>, KeychainError> copy(const KeychainItem& item) = 0;
  // Replaces the item's bytes, or adds the item.
  virtual std::expected<void, KeychainError> store(const KeychainItem& item,
                                                   std::span<const std::uint8_t> bytes) = 0;
  virtual std::expected<void, KeychainError> remove(const KeychainItem& item) = 0;
};

// The Secret Service (libsecret, default collection).
std::shared_ptr<KeychainBackend> secretServiceBackend();

class KeychainStore final : public SecureStore {
 public:
  // Over the Secret Service. The access group is kept but has no meaning there.
  KeychainStore(std::string service, std::optional<std::string> accessGroup);
  explicit KeychainStore(const ZembrotConfiguration& configuration);
  // Over two given keychains: the data-protection keychain, tried first, and the login
  // keychain, which every operation uses once the first has answered
  // `missingEntitlement`. On Linux both are the Secret Service.
  KeychainStore(std::string service, std::optional<std::string> accessGroup,
                std::shared_ptr<KeychainBackend> dataProtectionKeychain,
                std::shared_ptr<KeychainBackend> loginKeychain);

  const std::string& service() const { return service_; }
  const std::optional<std::string>& accessGroup() const { return accessGroup_; }
  bool useLegacyKeychain() const;

  std::optional<Bytes> data(std::string_view key) override;
  void setData(std::span<const std::uint8_t> bytes, std::string_view key) override;
  void removeData(std::string_view key) override;

 private:
  template <class Body>
  auto perform(Body&& body);

  std::string service_;
  std::optional<std::string> accessGroup_;
  std::shared_ptr<KeychainBackend> dataProtectionKeychain_;
  std::shared_ptr<KeychainBackend> loginKeychain_;
  mutable std::mutex lock_;  // only ever held to read or set the flag
  bool useLegacyKeychain_ = false;
};

class InMemorySecureStore final : public SecureStore {
 public:
  explicit InMemorySecureStore(std::map<std::string, Bytes, std::less<>> items = {});

  std::optional<Bytes> data(std::string_view key) override;
  void setData(std::span<const std::uint8_t> bytes, std::string_view key) override;
  void removeData(std::string_view key) override;

  // The keys stored at the moment of the call.
  std::set<std::string> keys() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Bytes, std::less<>> items_;
};

}  // namespace zembrot::kit

template <>
struct std::hash<zembrot::kit::KeychainError> {
  std::size_t operator()(const zembrot::kit::KeychainError& e) const noexcept {
    return std::hash<std::int32_t>()(e.status());
  }
};
