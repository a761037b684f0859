#pragma once
// The installer of application bundles (app-zip, app-tar-gz) for the macos platform.

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "install/installer.h"
#include "system/commands.h"

namespace pello::install {

class BundleInstaller final : public Installer {
 public:
  // `roots`: the Applications folders in order of preference. `sandboxed`: the engine
  // runs inside a sandbox folder.
  BundleInstaller(std::vector<std::filesystem::path> roots, CodeSigning code_signing,
                  std::shared_ptr<CommandRunner> commands, InstallLocation location,
                  bool sandboxed);

  const std::vector<std::filesystem::path>& roots() const { return roots_; }
  const CodeSigning& code_signing() const { return code_signing_; }
  const std::shared_ptr<CommandRunner>& commands() const { return commands_; }
  InstallLocation location() const;
  bool sandboxed() const { return sandboxed_; }

  Platform platform() const override;
  bool supports(ArtifactFormat format) const override;
  std::optional<Installation> detect(const catalog::Listing& listing) override;
  std::expected<Staged, PelloError> stage(const std::filesystem::path& download,
                                          ArtifactFormat format, const Expected& expected,
                                          const std::filesystem::path& staging_folder) override;
  std::expected<Applied, PelloError> apply(const Staged& staged, const Expected& expected,
                                           const std::optional<Installation>& previous,
                                           const std::filesystem::path& backup_folder) override;
  std::expected<Applied, PelloError> restore(const std::filesystem::path& kept,
                                             const Expected& expected, const Installation& current,
                                             const std::filesystem::path& folder) override;
  std::expected<void, PelloError> launch(const Installation& installation) override;
  void set_install_location(InstallLocation location) override;

 private:
  const std::vector<std::filesystem::path> roots_;
  const CodeSigning code_signing_;
  const std::shared_ptr<CommandRunner> commands_;
  const bool sandboxed_;
  // The only state that changes: held just to read or write it, so installs of
  // different apps never wait on each other.
  mutable std::mutex location_lock_;
  InstallLocation location_;
};

}  // namespace pello::install
