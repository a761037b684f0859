// The Minisign check with one key: the public-key file, the four-line signature file,
// the key ids, the file signature (over the file or its BLAKE2b-512 digest) and the
// global signature that binds the trusted comment to it.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "verify/verify.h"
#include "verify/signature.h"
#include "zembrot/text.h"

namespace pello::verify {
namespace {

using Case = VerifyError::Case;

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t key_id_size = 8;
// Comes to 2 + 8 + 32 = 42 bytes, and a signature line to 2 + 8 + 64 = 74; the leading 2 are the
// algorithm letters. These are sizes after Base64 decoding, not lengths of the text lines.
constexpr std::size_t key_line_size = 2 + key_id_size + 32;
constexpr std::size_t signature_line_size = 2 + key_id_size + 64;

// Lines split at line feeds, a carriage return before the feed dropped; a final line
// feed ends the last line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // On the last line without a feed, `end` is npos and substr takes all that remains. Empty
    // lines in the middle are kept, so "a\r\n\nb\n" gives "a", "", "b", and callers that index the
    // result count them.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool blank(std::string_view line) { return zembrot::trim_white_space(line).empty(); }

struct PublicKey {
  std::string key_id;
  std::string key;  // 32 bytes
};

// The first line that is neither blank nor an untrusted comment decides the outcome: it yields the
// key or a KeyMalformed error, and lines after it are not looked at.
std::expected<PublicKey, VerifyError> read_public_key(std::string_view value) {
  auto box = minisign_box(value, "key");
  if (!box) return failure(Case::KeyMalformed, box.error());
  for (std::string_view line : split_lines(*box)) {
    if (line.starts_with(untrusted_prefix) || blank(line)) continue;
    auto bytes = decode(line, "key");
    if (!bytes) return failure(Case::KeyMalformed, bytes.error());
    // The size is compared first, so the cuts below stay in range: bytes 0-1 are the letters, 2-9
    // the key id and 10-41 the key.
    if (bytes->size() != key_line_size || !bytes->starts_with("Ed"))
      return failure(Case::KeyMalformed, "not an Ed25519 minisign key");
    PublicKey key{bytes->substr(2, key_id_size), bytes->substr(2 + key_id_size)};
    if (!is_curve_point(key.key)) return failure(Case::KeyMalformed, "signature error");
    return key;
  }
  return failure(Case::KeyMalformed, "no key line");
}

struct SignatureFile {
  bool prehashed = false;
  std::string key_id;
  std::string signature;         // 64 bytes
  std::string trusted_comment;   // after "trusted comment: "
  std::string_view global_line;  // still Base64, decoded after the key ids compare
};

// `box` must outlive the result (the global line points into it).
std::expected<SignatureFile, VerifyError> read_signature_file(const std::string& box) {
  // These are views into `box`. The fields built from them are copied into strings, except the
  // global line, which stays a view.
  auto lines = split_lines(box);
  // Lines are taken by position, so a blank line between them shifts the rest and fails a check
  // below. Lines after the fourth are ignored.
  if (lines.size() < 4) return failure(Case::SignatureMalformed, "expected four lines");
  if (!lines[0].starts_with(untrusted_prefix))
    return failure(Case::SignatureMalformed, "no untrusted comment");
  if (!lines[2].starts_with(trusted_prefix)) return failure(Case::SignatureMalformed, "no trusted comment");
  auto line = decode(lines[1], "signature");
  if (!line) return failure(Case::SignatureMalformed, line.error());
  if (line->size() != signature_line_size)
    return failure(Case::SignatureMalformed, "signature isn't 74 bytes");
  std::string_view algorithm = std::string_view(*line).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return failure(Case::SignatureMalformed, "unknown signature algorithm");
  // "ED" marks a signature over the BLAKE2b-512 digest, "Ed" one over the file's own bytes. Of the
  // 74 bytes, 2-9 are the key id and 10-73 the signature.
  return SignatureFile{algorithm == "ED", line->substr(2, key_id_size), line->substr(2 + key_id_size),
                       std::string(lines[2].substr(trusted_prefix.size())), lines[3]};
}

// BLAKE2b-512 of the file, streamed through one buffer so that large artifacts are
// never held whole.
std::expected<std::string, VerifyError> blake2b_of_file(const std::filesystem::path& path) {
  crypto_generichash_state state;
  // Unkeyed, with a 64-byte output. The length given here must equal the one passed to the final
  // call, since BLAKE2b mixes it into the hash.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_file(path, [&](std::string_view block) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(block.data()), block.size());
  });
  if (!read) return std::unexpected(read.error());
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

}  // namespace

// Splits at tabs, then each item at its first colon: "timestamp:1\tversion:2:b" sets the version
// to "2:b". Items without a colon or with another name are skipped, a repeated version replaces
// the earlier one, and none at all leaves the field as constructed.
TrustedComment TrustedComment::parse(std::string_view text) {
  TrustedComment comment;
  for (;;) {
    std::size_t end = text.find('\t');
    std::string_view item = text.substr(0, end);
    if (std::size_t colon = item.find(':'); colon != std::string_view::npos && item.substr(0, colon) == "version")
      comment.version = std::string(item.substr(colon + 1));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return comment;
}

// Accepts the text itself or a Base64 wrapping of it, told apart by the untrusted comment at the
// start. Only decoded text is checked for UTF-8. `label` names the value in error messages.
std::expected<std::string, std::string> minisign_box(std::string_view value, std::string_view label) {
  std::expected<std::string, std::string> text = zembrot::trim_white_space(value);
  if (text->starts_with(untrusted_prefix)) return text;
  text = decode(*text, label);
  if (text && !zembrot::is_valid_utf8(*text)) return std::unexpected(std::string(label) + ": not text");
  return text;
}

// A value that can't be parsed answers false, just as a legacy signature does, so false doesn't
// mean the signature is well formed.
bool is_prehashed_minisign(std::string_view signatureValue) {
  auto box = minisign_box(signatureValue, "signature");
  if (!box) return false;
  auto signature = read_signature_file(*box);
  return signature && signature->prehashed;
}

std::expected<TrustedComment, VerifyError> verify_minisign(const UpdateKey& key,
                                                           std::string_view signatureValue,
                                                           const std::filesystem::path& file,
                                                           const std::optional<std::string>& prehash) {
  ensure_sodium();
  auto public_key = read_public_key(key.publicKey);
  if (!public_key) return std::unexpected(public_key.error());

  // Must stay alive to the end of the function, because `signature->global_line` points into it.
  auto box = minisign_box(signatureValue, "signature");
  if (!box) return failure(Case::SignatureMalformed, box.error());
  auto signature = read_signature_file(*box);
  if (!signature) return std::unexpected(signature.error());
  // Compared before the file is opened, so a signature by another key is reported as OtherKey
  // without reading the artifact.
  if (signature->key_id != public_key->key_id) return failure(Case::OtherKey);

  // Decoded and measured ahead of the file check, so a malformed line fails before a large file is
  // hashed.
  auto global = decode(signature->global_line, "global signature");
  if (!global) return failure(Case::SignatureMalformed, global.error());
  if (global->size() != 64) return failure(Case::SignatureMalformed, "global signature isn't 64 bytes");

  bool matches = false;
  if (signature->prehashed) {
    // A digest passed in is used as it stands and `file` is then not read, so it must be the
    // BLAKE2b-512 of that same file.
    auto digest = prehash ? std::expected<std::string, VerifyError>(*prehash) : blake2b_of_file(file);
    if (!digest) return std::unexpected(digest.error());
    matches = ed25519_verifies(signature->signature, *digest, public_key->key);
  } else {
    Ed25519Check check(signature->signature, public_key->key);
    auto read = read_file(file, [&](std::string_view block) { check.update(block); }, Reading::ahead);
    // Blocks reach `check` before the read is known to have succeeded, so its verdict is asked for
    // only after this test.
    if (!read) return std::unexpected(read.error());
    matches = check.verifies();
  }
  if (!matches) return failure(Case::FileMismatch);

  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix; a 20-byte comment makes an 84-byte message. A comment moved from another signature
  // therefore fails here, and it is parsed only once this has passed.
  std::string signed_comment = signature->signature + signature->trusted_comment;
  if (!ed25519_verifies(*global, signed_comment, public_key->key)) return failure(Case::CommentMismatch);
  return TrustedComment::parse(signature->trusted_comment);
}

}  // namespace pello::verify
