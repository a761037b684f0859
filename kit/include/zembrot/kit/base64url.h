#pragma once
// Unpadded base64url for the kit's identifiers, and the PKCE pair of the OAuth sign-in
// (method S256).

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zembrot/kit/values.h"

namespace zembrot::kit {

struct Base64URL {
  // Base64url without padding or line breaks: n bytes give ceil(4n/3) characters.
  static std::string encode(std::span<const std::uint8_t> bytes);
  static std::string encode(std::string_view bytes);

  // The bytes of canonical unpadded base64url text; none for any other text (padding,
  // blanks, characters outside "A-Za-z0-9-_", a length of 4k+1, non-zero unused bits).
  // The empty text gives no bytes.
  static std::optional<Bytes> decode(std::string_view text);

  // `byteCount` bytes from the system's secure random source, encoded.
  static std::string random(std::size_t byteCount);
};

struct PKCE {
  static constexpr std::string_view method = "S256";

  std::string verifier;
  std::string challenge;

  // A fresh verifier: 32 random bytes, encoded (43 characters).
  PKCE();
  // The challenge is the encoded SHA-256 of the verifier's UTF-8 bytes. The verifier is
  // kept as given, unchecked.
  explicit PKCE(std::string verifier);

  friend bool operator==(const PKCE&, const PKCE&) = default;
};

}  // namespace zembrot::kit

// Over both strings, as equality compares them.
template <>
struct std::hash<zembrot::kit::PKCE> {
  std::size_t operator()(const zembrot::kit::PKCE& pkce) const noexcept;
};
