#pragma once
// DPoP proofs (RFC 9449): a small ES256-signed JWT per request that shows the sender holds
// the device key, bound to the request's method, target address and access token.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "zembrot/kit/device_key.h"
#include "zembrot/kit/url.h"
#include "zembrot/kit/values.h"

namespace zembrot::kit {

// The request address has no usable target URI. `what()` is "invalidURL".
class DPoPError : public std::exception {
 public:
  enum class Kind { invalidURL };
  static DPoPError invalidURL() { return DPoPError(); }
  Kind kind() const { return Kind::invalidURL; }
  const char* what() const noexcept override { return "invalidURL"; }
  friend bool operator==(const DPoPError&, const DPoPError&) { return true; }
};

struct DPoP {
  static constexpr std::string_view type = "dpop+jwt";
  static constexpr std::string_view algorithm = "ES256";

  // header.payload.signature, each unpadded base64url. The header is {"alg","jwk","typ"}
  // and the payload {"ath"?,"htm","htu","iat","jti","nonce"?}, both compact with members
  // in byte order. Throws `DPoPError` for an address without a target URI (before
  // anything else), the JSON writer's error, or the key's `SigningError`.
  static std::string proof(std::string_view method, const URL& url,
                           const std::optional<std::string>& accessToken,
                           const std::optional<std::string>& nonce, const DeviceKey& key,
                           Date issuedAt, const std::optional<std::string>& jti);

  // scheme://host[:port]path: scheme and host lower-cased, the port only when written and
  // not the scheme's default (80 for http, 443 for https), the path as written ("" is
  // "/"); no user, query or fragment. IP literals keep their brackets. None without a
  // scheme or a non-empty host.
  static std::optional<std::string> targetURI(const URL& url);

  // Unpadded base64url of SHA-256 of the token: 43 characters.
  static std::string accessTokenHash(std::string_view accessToken);
};

}  // namespace zembrot::kit
