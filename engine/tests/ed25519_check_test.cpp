// The Ed25519 check that hashes a file as it is read must accept exactly what
// libsodium's own strict verification accepts: every row is judged by both, and each
// row's verdict is the one its construction calls for.

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "verify/signature.h"

namespace pello::verify {
namespace {

std::string from_hex(std::string_view hex) {
  std::string bytes(hex.size() / 2, '\0');
  EXPECT_EQ(sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(),
                           nullptr, nullptr, nullptr),
            0)
      << hex;
  return bytes;
}

const unsigned char* u(const std::string& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }
unsigned char* u(std::string& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }

std::string random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

std::string random_scalar() {
  std::string scalar(32, '\0');
  crypto_core_ed25519_scalar_random(u(scalar));
  return scalar;
}

std::string base_times(const std::string& scalar) {
  std::string point(32, '\0');
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(u(point), u(scalar)), 0);
  return point;
}

std::string add(const std::string& p, const std::string& q) {
  std::string sum(32, '\0');
  EXPECT_EQ(crypto_core_ed25519_add(u(sum), u(p), u(q)), 0);
  return sum;
}

std::string with_bit_flipped(std::string bytes, std::size_t bit) {
  bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
  return bytes;
}

std::size_t random_below(std::size_t bound) { return randombytes_uniform(static_cast<std::uint32_t>(bound)); }

// h = SHA-512(R || A || M) reduced modulo the group order.
std::string challenge(const std::string& r, const std::string& key, const std::string& message) {
  std::string digest(64, '\0');
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, u(r), r.size());
  crypto_hash_sha512_update(&state, u(key), key.size());
  crypto_hash_sha512_update(&state, u(message), message.size());
  crypto_hash_sha512_final(&state, u(digest));
  std::string h(32, '\0');
  crypto_core_ed25519_scalar_reduce(u(h), u(digest));
  return h;
}

// S = r + h·a with R = [r]B, retried with a fresh r until `wanted(h)`: a signature by
// the secret scalar `a` under the key bytes `key`, which may be [a]B plus a point of
// small order, so that [h] of that point vanishes (or doesn't) as the row needs.
std::string sign_as(const std::string& a, const std::string& key, const std::string& message,
                    const std::function<bool(const std::string& h)>& wanted) {
  for (;;) {
    const std::string r = random_scalar();
    const std::string big_r = base_times(r);
    const std::string h = challenge(big_r, key, message);
    if (!wanted(h)) continue;
    std::string ha(32, '\0'), s(32, '\0');
    crypto_core_ed25519_scalar_mul(u(ha), u(h), u(a));
    crypto_core_ed25519_scalar_add(u(s), u(r), u(ha));
    return big_r + s;
  }
}

bool any_h(const std::string&) { return true; }
std::function<bool(const std::string&)> h_divisible_by(unsigned order, bool divisible) {
  return [=](const std::string& h) { return (static_cast<unsigned char>(h[0]) % order == 0) == divisible; };
}

// [8]P is the neutral element.
bool of_small_order(const std::string& point) {
  std::string p = point;
  for (int i = 0; i < 3; ++i) p = add(p, p);
  return p == from_hex("0100000000000000000000000000000000000000000000000000000000000000");
}

// The encodings of the points of order 1, 2, 4 and 8, with the non-canonical forms of
// 0 and 1 (y = p, y = p + 1), each with either sign bit.
std::vector<std::string> small_order_encodings() {
  const char* bases[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",  // y = 0, order 4
      "0100000000000000000000000000000000000000000000000000000000000000",  // y = 1, the neutral element
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p - 1, order 2
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p, 0 written again
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1, 1 written again
  };
  std::vector<std::string> encodings;
  for (const char* base : bases) {
    std::string point = from_hex(base);
    encodings.push_back(point);
    point[31] = static_cast<char>(point[31] | 0x80);
    encodings.push_back(point);
  }
  return encodings;
}

struct Row {
  std::string what;
  std::string signature;
  std::string key;
  std::string message;
  bool valid;  // what the row is built to be
};

// Pure Ed25519 with a fresh key pair: the signature over `message`.
struct KeyPair {
  std::string public_key = std::string(crypto_sign_PUBLICKEYBYTES, '\0');
  std::string secret_key = std::string(crypto_sign_SECRETKEYBYTES, '\0');
  KeyPair() { crypto_sign_keypair(u(public_key), u(secret_key)); }
  std::string sign(const std::string& message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(u(signature), nullptr, u(message), message.size(), u(secret_key));
    return signature;
  }
};

std::string s_plus_order(std::string signature) {
  const std::string order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(signature[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return signature;
}

std::vector<Row> rows() {
  std::vector<Row> rows;
  // Random keys and messages: empty, around SHA-512's 128-byte block, and several of
  // the file reader's blocks long.
  for (std::size_t size : {0, 1, 31, 64, 111, 112, 127, 128, 129, 1000, 65536, 200'003}) {
    const KeyPair pair;
    const std::string message = random_bytes(size);
    const std::string signature = pair.sign(message);
    const std::string n = std::to_string(size) + " bytes";
    rows.push_back({n + ", as signed", signature, pair.public_key, message, true});
    rows.push_back({n + ", a bit of R flipped", with_bit_flipped(signature, random_below(256)), pair.public_key,
                    message, false});
    rows.push_back({n + ", a bit of S flipped", with_bit_flipped(signature, 256 + random_below(256)),
                    pair.public_key, message, false});
    rows.push_back({n + ", a bit of A flipped", signature, with_bit_flipped(pair.public_key, random_below(256)),
                    message, false});
    if (size > 0)
      rows.push_back({n + ", a bit of the message flipped", signature, pair.public_key,
                      with_bit_flipped(message, random_below(size * 8)), false});
    rows.push_back({n + ", S + L", s_plus_order(signature), pair.public_key, message, false});
    rows.push_back({n + ", S with the top bits set", with_bit_flipped(signature, 511), pair.public_key, message, false});
    rows.push_back({n + ", another key", signature, KeyPair().public_key, message, false});
  }

  const std::string message = random_bytes(300);
  const std::string a = random_scalar();
  const std::string key = base_times(a);
  rows.push_back({"crafted r + h·a", sign_as(a, key, message, any_h), key, message, true});
  rows.push_back({"S zero", sign_as(a, key, message, any_h).substr(0, 32) + std::string(32, '\0'), key, message,
                  false});

  for (const std::string& point : small_order_encodings()) {
    const std::string hex = [&] {
      std::string text(65, '\0');
      sodium_bin2hex(text.data(), text.size(), u(point), point.size());
      return text.substr(0, 64);
    }();
    // A of small order, with R = [r]B and S = r: the equation holds whenever [h]A
    // vanishes, which h ≡ 0 (mod 8) makes sure of.
    std::string zero(32, '\0');
    rows.push_back({"A of small order " + hex, sign_as(zero, point, message, h_divisible_by(8, true)), point,
                    message, false});
    // R of small order, with S = h·a: the equation holds for R = the neutral element.
    std::string h = challenge(point, key, message);
    std::string s(32, '\0');
    crypto_core_ed25519_scalar_mul(u(s), u(h), u(a));
    rows.push_back({"R of small order " + hex, point + s, key, message, false});
  }

  // A that is no point of the curve, and A written with y >= p.
  rows.push_back({"A not on the curve (y = 2)", sign_as(a, key, message, any_h),
                  from_hex("0200000000000000000000000000000000000000000000000000000000000000"), message, false});
  for (int above = 2; above <= 18; ++above) {
    std::string point = from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    point[0] = static_cast<char>(0xed + above);
    rows.push_back({"A written as p + " + std::to_string(above), sign_as(a, point, message, any_h), point, message,
                    false});
  }

  // A with a component of small order: strict verification takes it as a key and checks
  // the equation without the cofactor, so a signature holds exactly when [h] of that
  // component vanishes.
  struct Torsion {
    const char* what;
    const char* hex;
    unsigned order;
  } torsions[] = {
      {"2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 2},
      {"4", "0000000000000000000000000000000000000000000000000000000000000000", 4},
      {"8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", 8},
  };
  for (const Torsion& t : torsions) {
    const std::string mixed = add(key, from_hex(t.hex));
    const std::string order = std::string(", plus a point of order ") + t.what;
    rows.push_back({"A" + order + ", [h] of it vanishing", sign_as(a, mixed, message, h_divisible_by(t.order, true)),
                    mixed, message, true});
    rows.push_back({"A" + order + ", [h] of it left over", sign_as(a, mixed, message, h_divisible_by(t.order, false)),
                    mixed, message, false});
  }

  // RFC 8032, section 7.1.
  struct Vector {
    const char* what;
    const char* seed;
    const char* key;
    std::string message;
    const char* signature;
  } vectors[] = {
      {"RFC 8032 test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"RFC 8032 test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
       "eeb00d291612bb0c00"},
      {"RFC 8032 test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
       "8dc027beceea1ec40a"},
      {"RFC 8032 test 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
       "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
       "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1e355f6c50544e2"
       "3fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d658675fc6ea534e0810a4432826b"
       "f58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d522c4feba15452f80"
       "288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573c"
       "b116dbefefd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af"
       "2b74ef5c53f1d8ac70bdcb7ed185ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a"
       "2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f27088"
       "d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089beccf80cfe2df16a2"
       "cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128bab27af87a71314f318c782b23ebfe80"
       "8b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969be3ea7082ff7fc9888c144da2af58429ec96031dbcad3"
       "dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb751fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e229"
       "04cc8c42f58c30c04aafdb038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f672451"
       "7b65e614ad6808d6f6ee34dff7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040c"
       "f9bfd4aca7984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e488ac"
       "ba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac0943bf6686b64b257937"
       "6504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5fb93246f6b1116398a346f1a641f3b041"
       "e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a"
       "45a96768d40fd9d03412c091c6315cf4fde7cb68606937380db2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86ab"
       "a41c0618983f8741c5ef68d3a101e8a3b8cac60c905c15fc910840b94c00a0b9d0",
       "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30"
       "a6ac00a9704a188a03"},
      {"RFC 8032 test SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
       "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
       "0e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac1"
       "7ad9bef1177331a704"},
  };
  for (const Vector& v : vectors) {
    const std::string seed = from_hex(v.seed), key = from_hex(v.key), signature = from_hex(v.signature);
    const std::string message = from_hex(v.message);
    // The vector as transcribed: its seed gives its key, and signing gives its signature.
    std::string public_key(crypto_sign_PUBLICKEYBYTES, '\0'), secret_key(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(u(public_key), u(secret_key), u(seed));
    EXPECT_EQ(public_key, key) << v.what;
    std::string signed_now(crypto_sign_BYTES, '\0');
    crypto_sign_detached(u(signed_now), nullptr, u(message), message.size(), u(secret_key));
    EXPECT_EQ(signed_now, signature) << v.what;
    rows.push_back({v.what, signature, key, message, true});
    rows.push_back({std::string(v.what) + ", last bit of the message flipped", signature, key,
                    message.empty() ? std::string(1, '\0') : with_bit_flipped(message, message.size() * 8 - 1),
                    false});
  }
  return rows;
}

TEST(Ed25519Check, AgreesWithLibsodiumRowForRow) {
  ASSERT_GE(sodium_init(), 0);
  // The small-order table is what its comments say.
  for (const std::string& point : small_order_encodings()) {
    std::string canonical = point;
    canonical[31] = static_cast<char>(canonical[31] & 0x7f);
    if (canonical[0] == '\xed' || canonical[0] == '\xee') continue;  // y >= p: no sum takes them
    EXPECT_TRUE(of_small_order(point)) << "not of small order";
  }
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    const bool libsodium = crypto_sign_verify_detached(u(row.signature), u(row.message), row.message.size(),
                                                       u(row.key)) == 0;
    EXPECT_EQ(libsodium, row.valid) << "the row isn't what it is built to be";
    // Fed whole, and in uneven pieces with an empty one among them.
    Ed25519Check whole(row.signature, row.key);
    whole.update(row.message);
    EXPECT_EQ(whole.verifies(), libsodium);
    Ed25519Check pieces(row.signature, row.key);
    const std::size_t first = row.message.size() / 3, second = row.message.size() / 2;
    std::string_view message = row.message;
    pieces.update(message.substr(0, first));
    pieces.update({});
    pieces.update(message.substr(first, second - first));
    pieces.update(message.substr(second));
    EXPECT_EQ(pieces.verifies(), libsodium);
  }
}

}  // namespace
}  // namespace pello::verify
