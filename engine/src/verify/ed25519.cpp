// The Ed25519 check of a whole file with one bare key, and the primitives shared with
// the Minisign check.

#include <sodium.h>

#include <string>

#include "verify/signature.h"
#include "verify/verify.h"

namespace pello::verify {
namespace {

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

void ensure_sodium() {
  // Verification needs no random source, so a failed initialisation (which only
  // concerns that) leaves the portable code paths, still correct.
  [[maybe_unused]] static const int initialised = sodium_init();
}

bool is_curve_point(std::string_view key) {
  if (key.size() != crypto_core_ed25519_BYTES) return false;
  // Adding the base point decodes both operands and fails only when one is no point.
  // crypto_core_ed25519_is_valid_point would also refuse small-order points, which are
  // points: those keys must fail as a mismatch, not as a malformed key.
  unsigned char base[crypto_core_ed25519_BYTES] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                   0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                   0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                                   0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
  unsigned char sum[crypto_core_ed25519_BYTES];
  return crypto_core_ed25519_add(sum, bytes_of(key), base) == 0;
}

bool ed25519_verifies(std::string_view signature, std::string_view message, std::string_view key) {
  if (signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(bytes_of(signature), bytes_of(message), message.size(), bytes_of(key)) ==
         0;
}

std::expected<void, VerifyError> verify_ed25519(const UpdateKey& key, std::string_view signatureValue,
                                                const std::filesystem::path& file) {
  ensure_sodium();
  auto public_key = decode(key.publicKey, "key");
  if (!public_key) return failure(VerifyError::Case::KeyMalformed, public_key.error());
  if (public_key->size() != crypto_sign_PUBLICKEYBYTES)
    return failure(VerifyError::Case::KeyMalformed, "not 32 bytes");
  if (!is_curve_point(*public_key)) return failure(VerifyError::Case::KeyMalformed, "signature error");

  auto signature = decode(signatureValue, "signature");
  if (!signature) return failure(VerifyError::Case::SignatureMalformed, signature.error());
  if (signature->size() != crypto_sign_BYTES)
    return failure(VerifyError::Case::SignatureMalformed, "not 64 bytes");

  auto contents = read_file(file);
  if (!contents) return std::unexpected(contents.error());
  if (!ed25519_verifies(*signature, contents->bytes(), *public_key)) return failure(VerifyError::Case::FileMismatch);
  return {};
}

}  // namespace pello::verify
