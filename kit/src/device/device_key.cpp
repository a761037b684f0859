/*
 * Creates, imports and uses P-256 device keys on top of OpenSSL, and describes their public half
 * as a JWK. Every route to a key pair goes through Material::fromScalar, which checks the scalar,
 * computes the point and builds the OpenSSL key; signing, verification and export then read that
 * one Material. Signatures cross this interface as 64 raw bytes, r then s, and are converted to
 * and from the DER form OpenSSL works with. An unusable scalar gives an empty result, a failed
 * generation or signing throws SigningError, and a failed verification is just false.
 */
#include "zembrot/kit/device_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include "zembrot/kit/base64url.h"
#include "zembrot/thumbprint.h"

namespace zembrot::kit {

namespace {

// The free function is a template argument, so the deleter has no state and each unique_ptr below
// stays the size of a plain pointer. BIGNUMs use the clearing variant because some of them hold
// private scalars.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using BNContext = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using EcSignature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// The width of x, y, the private scalar, r and s alike: P-256 has a 256-bit field and a 256-bit
// order.
constexpr std::size_t coordinateSize = 32;

// Reads big-endian bytes of any length; leading zeros don't matter here, unlike in toBytes.
BigNum fromBytes(std::span<const std::uint8_t> bytes) {
  return BigNum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Pads on the left to exactly 32 bytes, so the value 1 becomes 31 zero bytes and then 01. Without
// padding, a number with a zero top byte would come out short and shift whatever follows it. False
// when the number needs more than 32 bytes.
bool toBytes(const BIGNUM* n, std::uint8_t* out) {
  return BN_bn2binpad(n, out, coordinateSize) == static_cast<int>(coordinateSize);
}

Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

}  // namespace

// The key pair as OpenSSL holds it, with its scalar and its point written out once.
class DeviceKey::Material {
 public:
  PKey pkey;
  Bytes scalar;  // 32 bytes, big-endian
  Bytes point;   // x then y, 32 bytes each

  ~Material() { OPENSSL_cleanse(scalar.data(), scalar.size()); }

  // The pair for scalar d, with Q = d·G computed here: OpenSSL 3.0 does not derive the
  // public point of a key made from its private part.
  static std::shared_ptr<Material> fromScalar(std::span<const std::uint8_t> bytes) {
    // An exact length is required, so a short scalar is refused rather than read as a smaller
    // number.
    if (bytes.size() != coordinateSize) return nullptr;
    Group group = p256();
    BNContext ctx(BN_CTX_new());
    BigNum d = fromBytes(bytes);
    if (!group || !ctx || !d) return nullptr;
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    // A private scalar must lie in 1 to n − 1: zero gives the point at infinity, and values from n
    // up repeat smaller ones. The order is borrowed from the group and must not be freed.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0) return nullptr;

    Point q(EC_POINT_new(group.get()));
    if (!q || !EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()))
      return nullptr;
    // The uncompressed form takes 65 bytes: the marker byte 04, then x, then y.
    std::uint8_t encoded[1 + 2 * coordinateSize];
    if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, encoded,
                           sizeof encoded, ctx.get()) != sizeof encoded) {
      return nullptr;
    }

    ParamBuilder builder(OSSL_PARAM_BLD_new());
    // The builder keeps pointers to what is pushed, not copies, so d and encoded must stay alive
    // and unchanged until OSSL_PARAM_BLD_to_param has run.
    if (!builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                         "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded,
                                          sizeof encoded)) {
      return nullptr;
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
      return nullptr;
    }
    auto material = std::make_shared<Material>();
    material->pkey.reset(made);
    material->scalar.assign(bytes.begin(), bytes.end());
    // Drops the marker byte, leaving the 64 bytes that publicJWK splits in half.
    material->point.assign(encoded + 1, encoded + sizeof encoded);
    return material;
  }

  // Whether y is the larger of y and p − y (then n − d gives the same x with the other y).
  bool hasLargeY() const {
    Group group = p256();
    BNContext ctx(BN_CTX_new());
    BigNum p(BN_new());
    if (!group || !ctx || !p ||
        !EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, ctx.get())) {
      return false;
    }
    BigNum y = fromBytes(std::span(point).subspan(coordinateSize));
    BigNum other(BN_new());
    if (!y || !other || !BN_sub(other.get(), p.get(), y.get())) return false;
    return BN_cmp(y.get(), other.get()) > 0;
  }

  // Hashes the data with SHA-256 and signs it, then turns OpenSSL's DER signature into fixed-width
  // r and s. DER integers vary in length, so the result can't be cut out of the DER bytes at fixed
  // offsets.
  Bytes sign(std::span<const std::uint8_t> data) const {
    DigestContext md(EVP_MD_CTX_new());
    std::size_t length = 0;
    // With a null buffer, EVP_DigestSign only reports the largest size the signature may take.
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) <= 0 ||
        EVP_DigestSign(md.get(), nullptr, &length, data.data(), data.size()) <= 0) {
      throw SigningError("ECDSA signing could not start");
    }
    Bytes der(length);
    // The second call sets length to the bytes really written, which can be fewer than der holds;
    // the decoding below must use length, not der.size().
    if (EVP_DigestSign(md.get(), der.data(), &length, data.data(), data.size()) <= 0)
      throw SigningError("ECDSA signing failed");
    const unsigned char* cursor = der.data();
    EcSignature signature(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!signature) throw SigningError("ECDSA signature unreadable");
    // r and s are borrowed from the signature object and live only as long as it does.
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    Bytes raw(2 * coordinateSize);
    if (!toBytes(r, raw.data()) || !toBytes(s, raw.data() + coordinateSize))
      throw SigningError("ECDSA signature out of range");
    return raw;
  }

  // The reverse of sign: rebuilds the DER form from r and s and lets OpenSSL check it. A signature
  // of any length but 64 bytes is refused before it is split.
  bool verify(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> data) const {
    if (raw.size() != 2 * coordinateSize) return false;
    EcSignature signature(ECDSA_SIG_new());
    BigNum r = fromBytes(raw.first(coordinateSize));
    BigNum s = fromBytes(raw.subspan(coordinateSize));
    if (!signature || !r || !s || !ECDSA_SIG_set0(signature.get(), r.get(), s.get())) return false;
    // ECDSA_SIG_set0 takes ownership only when it succeeds, so the release has to come after the
    // check above; earlier it would leak both numbers on failure, and without it they would be
    // freed twice.
    r.release();  // owned by the signature now
    s.release();
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself, which is why it is freed
    // with OPENSSL_free below.
    int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(
        der, [](unsigned char* p) { OPENSSL_free(p); });
    DigestContext md(EVP_MD_CTX_new());
    // EVP_DigestVerify answers 0 for a mismatch and may answer a negative number for an error, so
    // only exactly 1 counts as a match.
    return md &&
           EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) > 0 &&
           EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(length), data.data(),
                            data.size()) == 1;
  }
};

// Builds the text once, here. The description appears only for the unavailable kind, in
// parentheses after the name.
DeviceKeyError::DeviceKeyError(Kind kind, std::optional<std::string> description)
    : kind_(kind), description_(std::move(description)) {
  if (kind_ == Kind::unreadableStoredKey) {
    text_ = "unreadableStoredKey";
  } else {
    text_ = "secureEnclaveUnavailable";
    if (description_) text_ += "(" + *description_ + ")";
  }
}

DeviceKeyError DeviceKeyError::secureEnclaveUnavailable(std::optional<std::string> description) {
  return DeviceKeyError(Kind::secureEnclaveUnavailable, std::move(description));
}

DeviceKeyError DeviceKeyError::unreadableStoredKey() {
  return DeviceKeyError(Kind::unreadableStoredKey, std::nullopt);
}

// An Ed25519 key has a single coordinate, so y is left out there rather than written empty.
// DPoP::proof embeds this map in its header as it stands.
std::map<std::string, std::string> DevicePublicJWK::members() const {
  if (kind == Kind::p256) return {{"kty", "EC"}, {"crv", "P-256"}, {"x", x}, {"y", y}};
  return {{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", x}};
}

// Hands over to DevicePublicJwk, a different type whose name differs from this one only in the
// case of its last letters.
std::string DevicePublicJWK::thumbprint() const {
  return jwk_thumbprint(kind == Kind::p256 ? DevicePublicJwk::p256(x, y)
                                           : DevicePublicJwk::ed25519(x));
}

const Bytes& DeviceKey::PublicKey::rawRepresentation() const { return material_->point; }

bool DeviceKey::PublicKey::isValidSignature(std::span<const std::uint8_t> signature,
                                            std::span<const std::uint8_t> data) const {
  return material_->verify(signature, data);
}

// Throws on every call; DeviceKeyStore::createLocked catches this and falls back to a software
// key.
DeviceKey DeviceKey::secureEnclave() { throw DeviceKeyError::secureEnclaveUnavailable(std::nullopt); }

// Generates a pair, takes only its scalar and rebuilds the pair through fromScalar. When y is the
// larger of the two possible values, the scalar d is replaced by n − d, which mirrors the point to
// (x, p − y). If a step after generation yields no usable pair, the loop starts over with a fresh
// one.
DeviceKey DeviceKey::software() {
  for (;;) {
    PKey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    // Starting from null makes OpenSSL allocate the number; the BigNum below takes ownership of
    // it.
    BIGNUM* d = nullptr;
    if (!generated || !EVP_PKEY_get_bn_param(generated.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d))
      throw SigningError("P-256 key generation failed");
    BigNum scalar(d);
    Bytes bytes(coordinateSize);
    if (!toBytes(scalar.get(), bytes.data())) continue;
    auto material = Material::fromScalar(bytes);
    if (material && material->hasLargeY()) {
      // n − d has the same x and the point's other y.
      Group group = p256();
      BigNum negated(BN_new());
      if (!group || !negated ||
          !BN_sub(negated.get(), EC_GROUP_get0_order(group.get()), scalar.get()) ||
          !toBytes(negated.get(), bytes.data())) {
        continue;
      }
      material = Material::fromScalar(bytes);
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (material) return DeviceKey(std::move(material));
  }
}

// Restores a pair from its 32 scalar bytes, or answers nothing if they are no valid scalar. Unlike
// generation, it keeps d even when y is the larger value, so rawRepresentation gives back the same
// bytes.
std::optional<DeviceKey> DeviceKey::software(std::span<const std::uint8_t> scalar) {
  auto material = Material::fromScalar(scalar);
  if (!material) return std::nullopt;
  return DeviceKey(std::move(material));
}

DevicePublicJWK DeviceKey::publicJWK() const {
  std::span<const std::uint8_t> point = material_->point;
  return DevicePublicJWK::p256(Base64URL::encode(point.first(coordinateSize)),
                               Base64URL::encode(point.subspan(coordinateSize)));
}

std::string DeviceKey::thumbprint() const { return publicJWK().thumbprint(); }

Bytes DeviceKey::sign(std::span<const std::uint8_t> data) const { return material_->sign(data); }

Bytes DeviceKey::sign(std::string_view data) const {
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// Signs a fresh random challenge and checks it against the key's own public half. Exceptions count
// as a failed proof, so callers see only true or false.
bool DeviceKey::provesPossession() const {
  try {
    std::string challenge = Base64URL::random(32);
    Bytes signature = sign(challenge);
    return publicKey().isValidSignature(signature, bytesOf(challenge));
  } catch (...) {
    return false;
  }
}

// Returns a copy of the private scalar. Material wipes only its own bytes when destroyed, so
// wiping this copy is up to the caller.
Bytes DeviceKey::rawRepresentation() const { return material_->scalar; }

// These spellings are also written into the stored item, so they must match the ones
// Stored::decodeJSON accepts.
std::string_view name(DeviceKey::Protection protection) {
  return protection == DeviceKey::Protection::software ? "software" : "secureEnclave";
}

}  // namespace zembrot::kit

std::size_t std::hash<zembrot::kit::DevicePublicJWK>::operator()(
    const zembrot::kit::DevicePublicJWK& jwk) const noexcept {
  std::hash<std::string> h;
  // The factor 31 keeps x and y from being interchangeable: swapping them would otherwise give the
  // same hash.
  return h(jwk.x) ^ (h(jwk.y) * 31) ^ static_cast<std::size_t>(jwk.kind);
}

std::size_t std::hash<zembrot::kit::DeviceKeyError>::operator()(
    const zembrot::kit::DeviceKeyError& error) const noexcept {
  return static_cast<std::size_t>(error.kind()) * 31 +
         std::hash<std::string>()(error.description().value_or(""));
}
