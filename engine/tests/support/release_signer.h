#pragma once
// A Minisign key pair made by the real minisign tool, for tests that deliver signed
// artifacts end to end.

#include <filesystem>
#include <string>

namespace pello::test_support {

class ReleaseSigner {
 public:
  // Makes a fresh key pair (no password) in `folder`.
  explicit ReleaseSigner(std::filesystem::path folder);

  // The public key file's text, as a trusted key holds it.
  const std::string& public_key() const { return public_key_; }
  // A prehashed signature of `file` whose trusted comment names `version`: the
  // signature file's text.
  std::string sign(const std::filesystem::path& file, const std::string& version) const;

 private:
  std::filesystem::path folder_;
  std::string public_key_;
};

}  // namespace pello::test_support
