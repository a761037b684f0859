// Choosing the keys to check a download with, and turning the outcome into the
// engine's error.

#include <string>

#include "keys/keys.h"
#include "verify/verify.h"

namespace pello::verify {

// The kinds that carry a `text` append it after a colon; the others have fixed sentences and
// ignore whatever `text` holds.
std::string VerifyError::message() const {
  switch (kind) {
    case Case::NoPinnedKey:
      return "no update key is pinned for this product";
    case Case::KeyMalformed:
      return "the public key is malformed: " + text;
    case Case::SignatureMalformed:
      return "the signature is malformed: " + text;
    case Case::OtherKey:
      return "the signature was made with another key";
    case Case::FileMismatch:
      return "the signature doesn't match the file";
    case Case::CommentMismatch:
      return "the trusted comment's signature doesn't match";
    case Case::ReadFailed:
      return "couldn't read the file: " + text;
  }
  // Reached only by a value outside the enum. With no `default` label, a compiler can still point
  // out a case that is added to the enum but not handled here.
  return {};
}

std::expected<void, PelloError> verify_download(std::string_view productId, std::string_view version,
                                                std::string_view signatureValue, SignatureScheme scheme,
                                                const std::filesystem::path& file,
                                                const std::vector<UpdateKey>& keys,
                                                const std::optional<std::string>& prehash) {
  // Stays as it is when no candidate key exists for the product and scheme, so an empty key list
  // is refused rather than let through.
  VerifyError last{VerifyError::Case::NoPinnedKey, {}};
  for (const UpdateKey& key : keys::candidate_keys(keys, productId, scheme)) {
    if (scheme == SignatureScheme::ed25519) {
      // `prehash` plays no part here: a bare Ed25519 signature covers the file's own bytes, not
      // their digest, so the file is passed again for each key tried.
      auto checked = verify_ed25519(key, signatureValue, file);
      if (checked) return {};
      last = std::move(checked.error());
      continue;
    }
    auto comment = verify_minisign(key, signatureValue, file, prehash);
    if (!comment) {
      last = std::move(comment.error());
      continue;
    }
    // The key vouched for the file; a signature for another version is a wrong release,
    // which no other key can make right.
    if (comment->version == version) return {};
    // A trusted comment without a version ends here too: an empty optional never equals `version`,
    // so the text reads "for version unknown, not 1.2.0".
    return std::unexpected(PelloError::verification("the signature is for version " +
                                                    comment->version.value_or("unknown") + ", not " +
                                                    std::string(version)));
  }
  return std::unexpected(PelloError::verification(last.message()));
}

}  // namespace pello::verify
