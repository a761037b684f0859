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

}  // namespace pello::verify
