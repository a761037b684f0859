#pragma once
// JWK thumbprints (RFC 7638) of device public keys.

#include <cstdint>
#include <string>

namespace zembrot {

// A device's public key in JWK terms. The coordinates are base64url text carried
// unchanged; nothing here checks them.
struct DevicePublicJwk {
  enum class Kind : std::uint8_t { p256 = 1, ed25519 = 2 };
  Kind kind = Kind::ed25519;
  std::string x;
  std::string y;  // p256 only

  static DevicePublicJwk p256(std::string x, std::string y) {
    return {Kind::p256, std::move(x), std::move(y)};
  }
  static DevicePublicJwk ed25519(std::string x) { return {Kind::ed25519, std::move(x), {}}; }
};

// The 43-character unpadded base64url SHA-256 of the key's canonical JSON members
// (crv, kty, x[, y] in that order, no white space).
std::string jwk_thumbprint(const DevicePublicJwk& jwk);

}  // namespace zembrot
