/*
 * Encodes bytes as unpadded URL-safe Base64, makes random text in that form, and derives a PKCE
 * challenge from a verifier. The default PKCE draws its verifier from random and hands it to the
 * other constructor, so both ways of building one compute the challenge in the same place.
 */
#include "zembrot/kit/base64url.h"

#include <sodium.h>

#include <stdexcept>

#include "zembrot/base64url.h"

namespace zembrot::kit {

namespace {

void initialiseSodium() {
  // Thread-safe and idempotent; only a broken system makes it fail, and then no secure
  // random source exists to fall back on.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string Base64URL::encode(std::span<const std::uint8_t> bytes) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length macro counts the NUL that libsodium writes: 32 bytes need 43 characters plus one,
  // so 44 are allocated and the last is cut off.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string Base64URL::encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Bytes> Base64URL::decode(std::string_view text) {
  return zembrot::base64url::decode(text);
}

std::string Base64URL::random(std::size_t byteCount) {
  if (byteCount == 0) return {};
  initialiseSodium();
  Bytes bytes(byteCount);
  randombytes_buf(bytes.data(), bytes.size());
  return encode(bytes);
}

PKCE::PKCE() : PKCE(Base64URL::random(32)) {}

PKCE::PKCE(std::string verifier_) : verifier(std::move(verifier_)) {
  initialiseSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The digest covers the verifier's characters as they stand, not the bytes they encode.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  challenge = Base64URL::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

}  // namespace zembrot::kit

std::size_t std::hash<zembrot::kit::PKCE>::operator()(const zembrot::kit::PKCE& pkce) const noexcept {
  std::size_t verifier = std::hash<std::string>()(pkce.verifier);
  std::size_t challenge = std::hash<std::string>()(pkce.challenge);
  // Shifting the first hash keeps the mix order-dependent, so swapping verifier and challenge
  // normally changes the result.
  return verifier ^ (challenge + 0x9e3779b97f4a7c15ULL + (verifier << 6) + (verifier >> 2));
}
