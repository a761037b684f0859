#pragma once
// Minisign's key and signature files, made with libsodium. The secret key lives only in
// this object's memory (wiped when it goes) and is never written anywhere.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace pello::dev_backend {

class MinisignKey {
 public:
  // A fresh Ed25519 key pair and a random 8-byte key id.
  MinisignKey();
  ~MinisignKey();
  MinisignKey(const MinisignKey&) = delete;
  MinisignKey& operator=(const MinisignKey&) = delete;

  // The public key's Base64 ("Ed", key id, key).
  std::string public_key_base64() const;
  // The public key file: an untrusted comment line and the Base64 line.
  std::string public_key_file() const;
  // A prehashed ("ED") signature file of `file` with this trusted comment (one line).
  std::expected<std::string, std::string> sign(const std::filesystem::path& file,
                                               const std::string& trusted_comment) const;

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 32> public_key_{};
  unsigned char* secret_key_ = nullptr;  // sodium_malloc'd, 64 bytes
};

}  // namespace pello::dev_backend
