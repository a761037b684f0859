#include "zembrot/thumbprint.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "zembrot/base64url.h"

namespace zembrot {
namespace {

// The same minimal escaping as the handshake files. Text that is not UTF-8 cannot come
// from a peer's key; it is hashed with U+FFFD in its place rather than failing.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void member(std::string& out, const char* key, const std::string& value) {
  out += out.size() == 1 ? "" : ",";
  out += json_string(key);
  out += ':';
  out += json_string(value);
}

}  // namespace

std::string jwk_thumbprint(const DevicePublicJwk& jwk) {
  // RFC 7638: only the required members, in lexicographic order, no white space.
  std::string text = "{";
  if (jwk.kind == DevicePublicJwk::Kind::p256) {
    member(text, "crv", "P-256");
    member(text, "kty", "EC");
    member(text, "x", jwk.x);
    member(text, "y", jwk.y);
  } else {
    member(text, "crv", "Ed25519");
    member(text, "kty", "OKP");
    member(text, "x", jwk.x);
  }
  text += '}';
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return base64url::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

}  // namespace zembrot
