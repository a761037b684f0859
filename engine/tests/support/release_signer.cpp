/*
 * Runs the minisign tool for both steps: the constructor makes the key pair in the folder, and
 * `sign` uses its secret key from there, so the folder must stay in place as long as the signer is
 * used.
 */
#include "release_signer.h"

#include <stdexcept>

#include "system/commands.h"
#include "test_engine.h"

namespace pello::test_support {

ReleaseSigner::ReleaseSigner(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
  install::SystemCommands commands;
  // -W leaves out the password, so no prompt blocks the test; -f replaces a pair already there.
  auto made = commands.run("minisign", {"-G", "-W", "-f", "-p", (folder_ / "k.pub").string(), "-s",
                                        (folder_ / "k.key").string()});
  if (!made || !made->success()) throw std::runtime_error("minisign -G failed");
  public_key_ = testing::read_text(folder_ / "k.pub");
}

std::string ReleaseSigner::sign(const std::filesystem::path& file, const std::string& version) const {
  // Each signature overwrites the last, so calls sharing a folder must not overlap.
  std::filesystem::path signature = folder_ / "last.minisig";
  install::SystemCommands commands;
  auto signed_ = commands.run(
      "minisign", {"-S", "-s", (folder_ / "k.key").string(), "-m", file.string(), "-x", signature.string(),
                   "-t", "timestamp:1\tfile:" + file.filename().string() + "\tversion:" + version});
  if (!signed_ || !signed_->success())
    throw std::runtime_error("minisign -S failed: " + (signed_ ? signed_->err : std::string("not started")));
  return testing::read_text(signature);
}

}  // namespace pello::test_support
