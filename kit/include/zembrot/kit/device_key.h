#pragma once
// The installation's device key: one P-256 signing key, kept as one item of the secure
// store, whose public half identifies this installation to the account service and whose
// signatures (ES256) bind requests to it.
//
// There is no Secure Enclave here: every key is a software key. A stored Secure Enclave
// item (made elsewhere) does not restore and reads as an unreadable key.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zembrot/kit/secure_store.h"
#include "zembrot/kit/values.h"

namespace zembrot::kit {

// A device's public key in JWK terms; the coordinates are unpadded base64url.
struct DevicePublicJWK {
  enum class Kind { p256, ed25519 };
  Kind kind = Kind::p256;
  std::string x;
  std::string y;  // p256 only

  static DevicePublicJWK p256(std::string x, std::string y) {
    return {Kind::p256, std::move(x), std::move(y)};
  }
  static DevicePublicJWK ed25519(std::string x) { return {Kind::ed25519, std::move(x), {}}; }

  // {"kty", "crv", "x"[, "y"]}.
  std::map<std::string, std::string> members() const;
  // The RFC 7638 thumbprint, as the family core computes it.
  std::string thumbprint() const;

  friend bool operator==(const DevicePublicJWK&, const DevicePublicJWK&) = default;
};

// A failure of key handling. It has no text of its own: `what()` is the case name with
// its payload ("unreadableStoredKey", "secureEnclaveUnavailable(<description>)").
class DeviceKeyError : public std::exception {
 public:
  enum class Kind { secureEnclaveUnavailable, unreadableStoredKey };

  static DeviceKeyError secureEnclaveUnavailable(std::optional<std::string> description);
  static DeviceKeyError unreadableStoredKey();

  Kind kind() const { return kind_; }
  const std::optional<std::string>& description() const { return description_; }
  const char* what() const noexcept override { return text_.c_str(); }

  friend bool operator==(const DeviceKeyError& a, const DeviceKeyError& b) {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  DeviceKeyError(Kind kind, std::optional<std::string> description);

  Kind kind_;
  std::optional<std::string> description_;
  std::string text_;
};

// A signing operation the cryptography library refused.
class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DeviceKey {
 public:
  enum class Protection { secureEnclave, software };

  class Material;  // the key as the cryptography library holds it

  // The public half: the point as x then y (32 big-endian bytes each), and the check of
  // a raw ES256 signature.
  class PublicKey {
   public:
    const Bytes& rawRepresentation() const;
    // Whether `signature` (r then s, 64 bytes) signs `data` with this key.
    bool isValidSignature(std::span<const std::uint8_t> signature,
                          std::span<const std::uint8_t> data) const;

   private:
    friend class DeviceKey;
    explicit PublicKey(std::shared_ptr<const Material> material) : material_(std::move(material)) {}
    std::shared_ptr<const Material> material_;
  };

  // Always fails here: no Secure Enclave (`secureEnclaveUnavailable` without a
  // description).
  static DeviceKey secureEnclave();
  // A new software key whose public point has the compact form (y ≤ p − y).
  static DeviceKey software();
  // A software key from its 32-byte big-endian scalar; none unless 1 ≤ d < n.
  static std::optional<DeviceKey> software(std::span<const std::uint8_t> scalar);

  Protection protection() const { return Protection::software; }
  PublicKey publicKey() const { return PublicKey(material_); }
  DevicePublicJWK publicJWK() const;
  std::string thumbprint() const;

  // ECDSA P-256 over SHA-256 of `data`: r then s, 64 bytes. Throws `SigningError`.
  Bytes sign(std::span<const std::uint8_t> data) const;
  Bytes sign(std::string_view data) const;
  // Whether the key still signs what its public key accepts; never throws.
  bool provesPossession() const;

  // The private scalar, for the store's item only. Never log it.
  Bytes rawRepresentation() const;

  // Copies denote the same key.
  friend bool operator==(const DeviceKey& a, const DeviceKey& b) {
    return a.publicKey().rawRepresentation() == b.publicKey().rawRepresentation();
  }

 private:
  explicit DeviceKey(std::shared_ptr<const Material> material) : material_(std::move(material)) {}
  std::shared_ptr<const Material> material_;
};

std::string_view name(DeviceKey::Protection protection);

// The device key as one item of a secure store.
//
// Item: {"protection":"software"|"secureEnclave","key":"<standard Base64>"}. Creating a key
// (`create`, and `loadOrCreate` when it finds none) is serialised per store object and
// account within the process, so that two callers never each store a key of their own.
class DeviceKeyStore {
 public:
  static constexpr std::string_view defaultAccount = "device-key";

  DeviceKeyStore(std::shared_ptr<SecureStore> store, std::string account,
                 bool secureEnclaveAvailable);

  // The stored key; none without an item. Throws the store's errors, `JSONDecodingError`
  // for an item not of the stored form (the item stays), `unreadableStoredKey` for key
  // bytes that make no key.
  std::optional<DeviceKey> load() const;
  // The stored key, or a new stored one when there is none or it is unreadable (logged).
  DeviceKey loadOrCreate() const;
  // A new key, stored over any previous item. Throws the store's error; no key then.
  DeviceKey create() const;
  void remove() const;

  const std::string& account() const { return account_; }

 private:
  DeviceKey createLocked() const;

  std::shared_ptr<SecureStore> store_;
  std::string account_;
  bool secureEnclaveAvailable_;
};

}  // namespace zembrot::kit

template <>
struct std::hash<zembrot::kit::DevicePublicJWK> {
  std::size_t operator()(const zembrot::kit::DevicePublicJWK& jwk) const noexcept;
};

template <>
struct std::hash<zembrot::kit::DeviceKeyError> {
  std::size_t operator()(const zembrot::kit::DeviceKeyError& error) const noexcept;
};
