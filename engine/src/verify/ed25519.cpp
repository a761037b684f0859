// The Ed25519 check of a whole file with one bare key, and the primitives shared with
// the Minisign check.
//
// A file is checked as it is read, never held whole: pure Ed25519 touches the message
// only inside SHA-512(R || A || M), so the hash is fed block by block and the equation
// is checked at the end with libsodium's point operations. The acceptance is exactly
// libsodium's own strict verification (crypto_sign_verify_detached): S below the group
// order, R and A not of small order, A canonical and on the curve (but not necessarily
// in the prime-order subgroup), and the encoding of [S]B - [h]A equal to R byte for byte.

#include <sodium.h>

#include <cstring>
#include <string>

#include "verify/signature.h"
#include "verify/verify.h"

namespace pello::verify {
namespace {

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr std::size_t kPointBytes = crypto_core_ed25519_BYTES;
constexpr std::size_t kScalarBytes = crypto_core_ed25519_SCALARBYTES;

// The neutral element, (0, 1).
constexpr unsigned char kNeutral[kPointBytes] = {1};

// Whether a little-endian scalar is below the group order L = 2^252 + 27742317777372353535851937790883648493.
bool scalar_below_order(const unsigned char* scalar) {
  static constexpr unsigned char order[kScalarBytes] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                   0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                   0,    0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0x10};
  for (std::size_t i = kScalarBytes; i-- > 0;) {
    if (scalar[i] != order[i]) return scalar[i] < order[i];
  }
  return false;
}

// Whether the y coordinate (the encoding without its sign bit) is below p = 2^255 - 19.
bool point_is_canonical(const unsigned char* point) {
  if ((point[31] & 0x7f) != 0x7f) return true;
  for (std::size_t i = 30; i > 0; --i)
    if (point[i] != 0xff) return true;
  return point[0] < 0xed;
}

// Whether the encoding is one of a point of order 1, 2, 4 or 8, also in its
// non-canonical forms (y = p and y = p + 1) and whatever its sign bit says.
bool point_has_small_order(const unsigned char* point) {
  static constexpr unsigned char small[][kPointBytes] = {
      // y = 0: the two points of order 4
      {0},
      // y = 1: the neutral element
      {1},
      // the points of order 8
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
      // y = p - 1: the point of order 2
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      // y = p and y = p + 1: 0 and 1 written non-canonically
      {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
  };
  for (const auto& entry : small) {
    if (std::memcmp(point, entry, kPointBytes - 1) == 0 && (point[kPointBytes - 1] & 0x7f) == entry[kPointBytes - 1]) return true;
  }
  return false;
}

// [n]P of public values. libsodium's multiplication refuses points outside the
// prime-order subgroup, which strict verification still accepts as keys: those are
// multiplied by double-and-add, whose additions only need points of the curve.
bool point_times(unsigned char* out, const unsigned char* scalar, const unsigned char* point) {
  if (sodium_is_zero(scalar, kScalarBytes)) {
    std::memcpy(out, kNeutral, kPointBytes);
    return true;
  }
  if (crypto_scalarmult_ed25519_noclamp(out, scalar, point) == 0) return true;
  unsigned char sum[kPointBytes];
  std::memcpy(sum, kNeutral, kPointBytes);
  for (std::size_t bit = kScalarBytes * 8; bit-- > 0;) {
    if (crypto_core_ed25519_add(sum, sum, sum) != 0) return false;
    if ((scalar[bit / 8] >> (bit % 8)) & 1) {
      if (crypto_core_ed25519_add(sum, sum, point) != 0) return false;
    }
  }
  std::memcpy(out, sum, kPointBytes);
  return true;
}

// [S]B; libsodium reports S = 0 as a failure, whose product is the neutral element.
void base_times(unsigned char* out, const unsigned char* scalar) {
  if (sodium_is_zero(scalar, kScalarBytes)) {
    std::memcpy(out, kNeutral, kPointBytes);
    return;
  }
  (void)crypto_scalarmult_ed25519_base_noclamp(out, scalar);  // S < L: never the neutral element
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

Ed25519Check::Ed25519Check(std::string_view signature, std::string_view key) {
  ensure_sodium();
  // What makes a signature fail whatever the message is found before any of it is hashed.
  possible_ = signature.size() == crypto_sign_BYTES && key.size() == crypto_sign_PUBLICKEYBYTES;
  if (!possible_) return;
  std::memcpy(signature_, signature.data(), sizeof signature_);
  std::memcpy(key_, key.data(), sizeof key_);
  possible_ = scalar_below_order(signature_ + kPointBytes) && !point_has_small_order(signature_) && point_is_canonical(key_) &&
              !point_has_small_order(key_) && is_curve_point(key);
  if (!possible_) return;
  crypto_hash_sha512_init(&hash_);
  crypto_hash_sha512_update(&hash_, signature_, kPointBytes);
  crypto_hash_sha512_update(&hash_, key_, kPointBytes);
}

void Ed25519Check::update(std::string_view piece) {
  if (possible_) crypto_hash_sha512_update(&hash_, bytes_of(piece), piece.size());
}

bool Ed25519Check::verifies() {
  if (!possible_) return false;
  possible_ = false;  // the hash is finished: one answer per check
  unsigned char digest[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_final(&hash_, digest);
  unsigned char h[kScalarBytes];
  crypto_core_ed25519_scalar_reduce(h, digest);

  unsigned char h_key[kPointBytes], s_base[kPointBytes], r_check[kPointBytes];
  if (!point_times(h_key, h, key_)) return false;
  base_times(s_base, signature_ + kPointBytes);
  if (crypto_core_ed25519_sub(r_check, s_base, h_key) != 0) return false;
  return crypto_verify_32(r_check, signature_) == 0;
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

  Ed25519Check check(*signature, *public_key);
  auto read = read_file(file, [&](std::string_view block) { check.update(block); }, Reading::ahead);
  if (!read) return std::unexpected(read.error());
  if (!check.verifies()) return failure(VerifyError::Case::FileMismatch);
  return {};
}

}  // namespace pello::verify
