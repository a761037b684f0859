/*
 * Builds DPoP proofs: signed tokens that tie one HTTP request to a device key. proof normalises
 * the address with targetURI, fills a header and a payload, and signs their two encoded parts
 * joined by a dot. The access token enters only as its SHA-256 hash, and the public key travels in
 * the header.
 */
#include "zembrot/kit/dpop.h"

#include <sodium.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "zembrot/kit/base64url.h"
#include "zembrot/text.h"

namespace zembrot::kit {

namespace {

// Whole seconds since 1970, rounded down; times beyond the 64-bit range are held at its
// ends rather than wrapping.
std::int64_t issuedAtSeconds(Date date) {
  // Rounds towards the past, so −0.5 becomes −1 and not 0.
  double seconds = std::floor(date.time_since_epoch().count());
  if (std::isnan(seconds)) return 0;
  if (seconds <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
    return std::numeric_limits<std::int64_t>::min();
  // The largest 64-bit integer has no exact double and rounds up to 2^63, which is already out of
  // range; hence >= here, as casting that value would be undefined.
  if (seconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

// Joins scheme, host, port and path, with scheme and host in lower case. A port is dropped only
// when it is the scheme's default: 0443 disappears under https but stays as :443 under http. An
// empty path becomes a single slash, and a missing scheme or host gives no result.
std::optional<std::string> DPoP::targetURI(const URL& url) {
  auto scheme = url.scheme();
  auto host = url.host();
  if (!scheme || !host || host->empty()) return std::nullopt;
  std::string target = ascii_lower(*scheme);
  std::string portPart;
  if (auto port = url.port(); port && !port->empty()) {
    // The parser admits digits only; leading zeros are dropped by writing it in decimal.
    std::string_view digits = *port;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    bool isDefault = (target == "http" && digits == "80") || (target == "https" && digits == "443");
    if (!isDefault) portPart = ":" + std::string(digits);
  }
  target += "://";
  target += ascii_lower(*host);
  target += portPart;
  std::string_view path = url.path();
  target += path.empty() ? std::string_view("/") : path;
  return target;
}

std::string DPoP::accessTokenHash(std::string_view accessToken) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(accessToken.data()),
                     accessToken.size());
  return Base64URL::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

std::string DPoP::proof(std::string_view method, const URL& url,
                        const std::optional<std::string>& accessToken,
                        const std::optional<std::string>& nonce, const DeviceKey& key,
                        Date issuedAt, const std::optional<std::string>& jti) {
  auto htu = targetURI(url);
  if (!htu) throw DPoPError::invalidURL();

  // nlohmann::json keeps object members in byte order at every level and never escapes
  // "/", which is the serialisation the service checks the signature against.
  nlohmann::json header = {
      {"typ", type},
      {"alg", algorithm},
      {"jwk", key.publicJWK().members()},
  };
  // Upper-cases ASCII letters only, so the outcome doesn't depend on the locale.
  std::string htm(method);
  for (char& c : htm)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  nlohmann::json payload = {
      {"htm", htm},
      {"htu", *htu},
      {"iat", issuedAtSeconds(issuedAt)},
      {"jti", jti ? *jti : Base64URL::random(16)},
  };
  // Both claims are left out when not given, rather than sent as null.
  if (accessToken) payload["ath"] = accessTokenHash(*accessToken);
  if (nonce) payload["nonce"] = *nonce;

  // The signature covers exactly these characters, so the same string must be signed and sent;
  // serialising again for the output would risk a difference. dump throws on text that isn't valid
  // UTF-8, in which case nothing is signed.
  std::string signingInput = Base64URL::encode(header.dump()) + "." + Base64URL::encode(payload.dump());
  Bytes signature = key.sign(signingInput);
  return signingInput + "." + Base64URL::encode(signature);
}

}  // namespace zembrot::kit
