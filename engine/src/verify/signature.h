#pragma once
// The Ed25519 primitives both schemes share.

#include <string>
#include <string_view>
#include <utility>

#include "verify/verify.h"

namespace pello::verify {

// Initialises libsodium once per process (it then picks its fastest code paths).
void ensure_sodium();

inline std::unexpected<VerifyError> failure(VerifyError::Case kind, std::string text = {}) {
  return std::unexpected(VerifyError{kind, std::move(text)});
}

// Whether 32 bytes are a point of the curve in compressed Edwards form. Small-order
// points count as points: strict verification refuses them later as a mismatch.
bool is_curve_point(std::string_view key);

// Strict Ed25519 (RFC 8032): a non-reduced scalar, a small-order R or key, or a
// non-canonical encoding is refused. `signature` 64 bytes, `key` 32 bytes.
bool ed25519_verifies(std::string_view signature, std::string_view message, std::string_view key);

// The same verification of a message fed in pieces, so that a file is checked as it is
// read and never held whole. A signature or key of the wrong size never verifies.
class Ed25519Check {
 public:
  Ed25519Check(std::string_view signature, std::string_view key);
  void update(std::string_view piece);
  // Whether the signature holds for everything fed; asked once, at the end.
  bool verifies();

 private:
  bool possible_ = false;  // false once the signature or key can't verify any message
  unsigned char signature_[crypto_sign_BYTES] = {};
  unsigned char key_[crypto_sign_PUBLICKEYBYTES] = {};
  crypto_hash_sha512_state hash_ = {};
};

}  // namespace pello::verify
