/*
 * Makes minisign's text formats on top of libsodium: a key pair with a random id, the public key
 * file, and signature files. Signing hashes the file in blocks, signs the 64-byte digest, then
 * signs that signature together with the trusted comment. The key id is copied into both the
 * public key and each signature, which is how a verifier pairs them. Failures to set up the key
 * throw, while failures to sign come back as a message.
 */
#include "minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace pello::dev_backend {
namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
  // The length libsodium gives counts the terminating NUL, so the string is cut back afterwards:
  // 42 bytes need 57 characters here and end as 56.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string hex_id(const std::array<unsigned char, 8>& id) {
  // Minisign prints the id as a little-endian number.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first; the test comes before the decrement so the unsigned
  // index can't wrap inside the loop. Bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

// BLAKE2b-512 of the whole file, read in blocks.
std::expected<std::array<unsigned char, 64>, std::string> file_digest(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(file.string() + ": " + std::strerror(errno));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::array<unsigned char, 1 << 16> block;
  for (;;) {
    ssize_t got = ::read(fd, block.data(), block.size());
    // A signal interrupted the read before it got data, so try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The message is built before close(), which may change errno.
      std::string message = file.string() + ": " + std::strerror(errno);
      ::close(fd);
      return std::unexpected(message);
    }
    if (got == 0) break;
    crypto_generichash_update(&state, block.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::array<unsigned char, 64> digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

MinisignKey::MinisignKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  // Guarded memory from libsodium, which must be released with sodium_free(); that also wipes it.
  // Copying is deleted because two owners would free it twice.
  secret_key_ = static_cast<unsigned char*>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
  if (!secret_key_) throw std::runtime_error("no memory for the secret key");
  crypto_sign_keypair(public_key_.data(), secret_key_);
  randombytes_buf(key_id_.data(), key_id_.size());
}

MinisignKey::~MinisignKey() { sodium_free(secret_key_); }

std::string MinisignKey::public_key_base64() const {
  std::array<unsigned char, 2 + 8 + 32> blob;
  // Layout: 2 bytes of algorithm, 8 of key id, 32 of key, 42 in all.
  blob[0] = 'E';
  blob[1] = 'd';
  std::memcpy(blob.data() + 2, key_id_.data(), 8);
  std::memcpy(blob.data() + 10, public_key_.data(), 32);
  return base64(blob.data(), blob.size());
}

std::string MinisignKey::public_key_file() const {
  return "untrusted comment: minisign public key " + hex_id(key_id_) + "\n" + public_key_base64() + "\n";
}

std::expected<std::string, std::string> MinisignKey::sign(const std::filesystem::path& file,
                                                          const std::string& trusted_comment) const {
  // A line break would add lines to the signature file, whose meaning depends on their order.
  if (trusted_comment.find_first_of("\r\n") != std::string::npos)
    return std::unexpected(std::string("a trusted comment is one line"));
  auto digest = file_digest(file);
  if (!digest) return std::unexpected(digest.error());

  std::array<unsigned char, 2 + 8 + 64> signature;
  // Capital "D" says the signature covers the BLAKE2b digest, not the file's bytes; the public key
  // keeps "Ed" in either case.
  signature[0] = 'E';
  signature[1] = 'D';
  std::memcpy(signature.data() + 2, key_id_.data(), 8);
  crypto_sign_detached(signature.data() + 10, nullptr, digest->data(), digest->size(), secret_key_);

  // The global signature covers the file's signature and the trusted comment.
  std::string covered(reinterpret_cast<const char*>(signature.data() + 10), 64);
  // Only the comment's text is covered, without the "trusted comment: " label: 64 bytes of
  // signature followed directly by the text.
  covered += trusted_comment;
  std::array<unsigned char, 64> global;
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(covered.data()),
                       covered.size(), secret_key_);

  return "untrusted comment: signature from pello-dev-backend secret key\n" +
         base64(signature.data(), signature.size()) + "\ntrusted comment: " + trusted_comment + "\n" +
         base64(global.data(), global.size()) + "\n";
}

}  // namespace pello::dev_backend
