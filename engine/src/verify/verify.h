#pragma once
// Checking a downloaded artifact against the product's trusted update keys before
// anything is unpacked. Two schemes: a bare Ed25519 signature of the whole file, and a
// Minisign signature file (legacy: the file itself is signed; prehashed: its BLAKE2b-512
// digest) whose trusted comment must name the release's version.
//
// Every check is blocking (it reads the file) and keeps no state; several may run at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "pello/engine.h"

namespace pello::verify {

// The parts of a Minisign trusted comment the engine reads: tab-separated "key:value"
// items, of which only the last "version" counts.
struct TrustedComment {
  std::optional<std::string> version;

  static TrustedComment parse(std::string_view text);
  bool operator==(const TrustedComment&) const = default;
};

// Why one key did not verify the file.
struct VerifyError {
  enum class Case : std::uint8_t {
    NoPinnedKey,
    KeyMalformed,        // text: what is wrong with the key
    SignatureMalformed,  // text: what is wrong with the signature
    OtherKey,
    FileMismatch,
    CommentMismatch,
    ReadFailed,  // text: the system's error text
  };
  Case kind = Case::NoPinnedKey;
  std::string text;

  std::string message() const;
  bool operator==(const VerifyError&) const = default;
};

// Accepts the file when a trusted key of the product for `scheme` signed it (and, for
// Minisign, signed this `version`). Keys are tried in list order; with none verifying,
// the last one's reason is reported. Failures are `Verification` errors.
// `prehash`, when given, is the BLAKE2b-512 of the file computed as it arrived
// (`Prehash`): a prehashed Minisign signature is then checked against it without reading
// the file again.
std::expected<void, PelloError> verify_download(std::string_view productId, std::string_view version,
                                                std::string_view signatureValue, SignatureScheme scheme,
                                                const std::filesystem::path& file,
                                                const std::vector<UpdateKey>& keys,
                                                const std::optional<std::string>& prehash = std::nullopt);

// BLAKE2b-512 fed piece by piece, as a download arrives. The hashing runs on a thread
// of its own, so the connection delivering the pieces goes on receiving meanwhile: a
// piece is copied and handed over, and `update` waits only while several pieces are
// already waiting to be hashed.
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(const Prehash&) = delete;
  Prehash& operator=(const Prehash&) = delete;
  void update(std::string_view piece);
  // The same for bytes the caller gives up: they are handed over whole rather than
  // copied, and `bytes` is left empty, often with the capacity of a buffer already hashed.
  void take(std::string& bytes);
  // The digest of everything fed so far, once it is all hashed; call once, at the end.
  std::string digest();

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// Whether a Minisign signature value signs the file's BLAKE2b-512 (algorithm "ED"); false
// for a legacy one and for anything that isn't a readable signature.
bool is_prehashed_minisign(std::string_view signatureValue);

// The Ed25519 check of the whole file with one key.
std::expected<void, VerifyError> verify_ed25519(const UpdateKey& key, std::string_view signatureValue,
                                                const std::filesystem::path& file);

// The Minisign check with one key; the version is not compared here.
std::expected<TrustedComment, VerifyError> verify_minisign(const UpdateKey& key,
                                                           std::string_view signatureValue,
                                                           const std::filesystem::path& file,
                                                           const std::optional<std::string>& prehash = std::nullopt);

// A Minisign file given as its own text (returned trimmed) or as the Base64 of that
// text. Failures name the `label` ("key: not text").
std::expected<std::string, std::string> minisign_box(std::string_view value, std::string_view label);

// Standard Base64 with padding and zero unused bits, after every Unicode White_Space
// character has been removed from anywhere in the text. Failures read
// "<label>: <what is wrong>".
std::expected<std::string, std::string> decode(std::string_view text, std::string_view label);

// How `read_file` reads: through one buffer of 65,536 bytes on the calling thread, or
// ahead of the caller on a thread of its own (a few 1 MiB blocks at a time), so that
// copying the file overlaps what the caller does with each block. Without a thread to
// spare, reading ahead reads on the calling thread.
enum class Reading : std::uint8_t { inOneBuffer, ahead };

// The whole file, of any size, handed to `consume` front to back in blocks, with memory
// that doesn't grow with the file. `ReadFailed` with the system's error text when it
// can't be opened or read or isn't a regular file, and with "the file changed while it
// was read" when it ended early or its size, times or identity moved meanwhile: its
// bytes are then not those of any one version.
std::expected<void, VerifyError> read_file(const std::filesystem::path& path,
                                           const std::function<void(std::string_view)>& consume,
                                           Reading reading = Reading::inOneBuffer);

// For tests: `hook` runs with the file's path each time `read_file` has handed on its
// first block, so that a test can change the file in the middle of a check. Set it while
// no check runs; an empty function removes it.
void set_after_first_block(std::function<void(const std::filesystem::path&)> hook);

}  // namespace pello::verify
